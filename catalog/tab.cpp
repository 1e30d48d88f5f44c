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

// A change moves the version on after the list has it, so an index made from a walk that
// missed the change carries an older version and is replaced by the next lookup.
int WSQL_Table::AppendColumn(WSQL_Column* column) {
  int rc = columns_.AppendEntry(column);
  version_.fetch_add(1, std::memory_order_acq_rel);
  return rc;
}

int WSQL_Table::InsertColumn(WSQL_Column* column) {
  int rc = columns_.AddEntry(column);
  version_.fetch_add(1, std::memory_order_acq_rel);
  return rc;
}

const WSQL_Table::ColumnIndex* WSQL_Table::currentIndex() {
  const ColumnIndex* index = index_.load(std::memory_order_acquire);
  if (index != nullptr && index->version == version_.load(std::memory_order_acquire)) return index;
  std::lock_guard<std::mutex> hold(indexMutex_);
  // The version is read before the walk: a change during the walk leaves the new index
  // older than the list, and the next lookup makes another.
  uint64_t version = version_.load(std::memory_order_acquire);
  index = index_.load(std::memory_order_acquire);
  if (index != nullptr && index->version == version) return index;
  std::unique_ptr<ColumnIndex> made(new ColumnIndex);
  made->version = version;
  made->columns.reserve(columns_.NumEntries());
  columns_.Lock();
  {
    LinkedListIter it(&columns_);
    while (void* entry = it.Next()) made->columns.push_back(static_cast<WSQL_Column*>(entry));
  }
  columns_.Unlock();
  index = made.get();
  indexes_.push_back(std::move(made));
  index_.store(index, std::memory_order_release);
  return index;
}

namespace {

// The first column whose name, as `nameOf` gives it, equals `name` without regard to case.
template <typename NameOf>
WSQL_Column* FindColumn(const std::vector<WSQL_Column*>& columns, const char* name, NameOf nameOf) {
  for (WSQL_Column* column : columns) {
    const char* candidate = nameOf(column);
    if (candidate != nullptr && WSQL_CaseCompare(candidate, name) == 0) return column;
  }
  return nullptr;
}

}  // namespace

WSQL_Column* WSQL_Table::GetColumn(const char* name) {
  if (name == nullptr) return nullptr;
  return FindColumn(currentIndex()->columns, name, [](WSQL_Column* c) { return c->ColName(); });
}

WSQL_Column* WSQL_Table::GetAttr(const char* name) {
  if (name == nullptr) return nullptr;
  return FindColumn(currentIndex()->columns, name, [](WSQL_Column* c) { return c->AttrName(); });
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
