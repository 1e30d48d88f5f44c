// Catalog columns (WSQL_Column): names, type code, scale and enumerated values.
#include "catalog/col.h"

#include "catalog/enum.h"
#include "foundation/util.h"
#include "platform/trace.h"

// Holds one column's names, type and scale, and owns the list of WSQL_Enum pairs that
// GetEnumeration uses to turn a stored value into its display text.
WGX_TRACE_UNIT("col");

WSQL_Column::WSQL_Column(const char* colName, const char* attrName, bool hidden)
    : colName_(colName != nullptr ? colName : ""),
      attrName_(attrName != nullptr ? attrName : ""),
      hasAttr_(attrName != nullptr),
      hidden_(hidden) {}

WSQL_Column::WSQL_Column(const WSQL_Column& other)
    : colName_(other.colName_),
      attrName_(other.attrName_),
      hasAttr_(other.hasAttr_),
      type_(other.GetType()),
      scale_(other.GetScale()),
      hidden_(other.hidden_) {
  if (other.enums_ == nullptr) return;
  // Each column deletes its own list, so the copy needs new entries; sharing the list would
  // destroy it twice.
  enums_ = new LinkedList(destroy_WSQL_Enum);
  LinkedListIter it(other.enums_);
  while (void* entry = it.Next()) {
    WSQL_Enum* copy = new WSQL_Enum(*static_cast<WSQL_Enum*>(entry));
    if (enums_->AppendEntry(copy) != 0) delete copy;
  }
}

WSQL_Column::~WSQL_Column() { delete enums_; }

void WSQL_Column::SetEnums(LinkedList* list) {
  // Setting the list already held must do nothing, or the column would keep a pointer to a deleted
  // list.
  if (list == enums_) return;
  delete enums_;
  enums_ = list;
}

const char* WSQL_Column::GetEnumeration(const char* value) const {
  if (enums_ == nullptr || value == nullptr) return value;
  // A value without a pair is returned as it came: with vali 1 and vale Yes, "1" gives "Yes" and
  // "2" stays "2".
  const char* shown = value;
  LinkedListIter it(enums_);
  while (void* entry = it.Next()) {
    const WSQL_Enum* e = static_cast<const WSQL_Enum*>(entry);
    if (WSQL_CaseCompare(e->Vali(), value) == 0) {
      shown = e->Vale();
      break;
    }
  }
  return shown;
}

void WSQL_Column::Dump() const {
  WGX_TRACE_AT(TRC_DUMP, "--> %s[%s]", ColName(), hasAttr_ ? attrName_.c_str() : "");
}
