// Catalog tables (WSQL_Table): names and the ordered column list.
#include "catalog/tab.h"

#include <cstring>

#include "foundation/util.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("tab");

namespace {

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

WSQL_Table::WSQL_Table(const char* tableName, const char* objectName, const char* attrFile)
    : tableName_(orEmpty(tableName)),
      objectName_(orEmpty(objectName)),
      attrFile_(orEmpty(attrFile)),
      columns_(destroyColumn) {
  if (objectName_.empty()) objectName_ = tableName_;
}

WSQL_Table::WSQL_Table(const WSQL_Table& other)
    : tableName_(other.tableName_),
      objectName_(other.objectName_),
      columns_(destroyColumn),
      dynamic_(other.dynamicAdd()) {
  LinkedListIter it(const_cast<LinkedList*>(&other.columns_));
  while (void* entry = it.Next()) {
    WSQL_Column* copy = new WSQL_Column(*static_cast<WSQL_Column*>(entry));
    if (columns_.AppendEntry(copy) != 0) delete copy;
  }
}

WSQL_Table::~WSQL_Table() = default;

const char* WSQL_Table::UnqualifiedTableName() const {
  const char* dot = std::strchr(tableName_.c_str(), '.');
  return dot != nullptr ? dot + 1 : tableName_.c_str();
}

int WSQL_Table::AppendColumn(WSQL_Column* column) { return columns_.AppendEntry(column); }

int WSQL_Table::InsertColumn(WSQL_Column* column) { return columns_.AddEntry(column); }

namespace {

// The first column whose name, as `nameOf` gives it, equals `name` without regard to case.
// The lookup holds the column list's lock once for its whole walk: every request thread
// looks columns up in the same catalog tables, and a lock taken per step (the iterator's
// own) made the threads queue on it.
template <typename NameOf>
WSQL_Column* FindColumn(LinkedList* columns, const char* name, NameOf nameOf) {
  if (name == nullptr) return nullptr;
  WSQL_Column* found = nullptr;
  columns->Lock();
  {
    LinkedListIter it(columns);
    while (void* entry = it.Next()) {
      WSQL_Column* column = static_cast<WSQL_Column*>(entry);
      const char* candidate = nameOf(column);
      if (candidate != nullptr && WSQL_CaseCompare(candidate, name) == 0) {
        found = column;
        break;
      }
    }
  }
  columns->Unlock();
  return found;
}

}  // namespace

WSQL_Column* WSQL_Table::GetColumn(const char* name) {
  return FindColumn(&columns_, name, [](WSQL_Column* c) { return c->ColName(); });
}

WSQL_Column* WSQL_Table::GetAttr(const char* name) {
  return FindColumn(&columns_, name, [](WSQL_Column* c) { return c->AttrName(); });
}

void WSQL_Table::Dump(int detail) {
  WGX_TRACE_ENTRY;
  if (!WGX_TRACING(TRC_DUMP)) return;
  TracePrintf(&sTraceUnit, __LINE__, "Table: %s[%s]", TableName(), ObjectName());
  if (detail == 0) return;
  LinkedListIter it(&columns_);
  while (void* entry = it.Next()) static_cast<WSQL_Column*>(entry)->Dump();
}

void WSQL_Table::destroyColumn(void* entry) { delete static_cast<WSQL_Column*>(entry); }
