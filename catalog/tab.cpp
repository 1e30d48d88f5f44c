// Catalog tables (WSQL_Table): names and the ordered column list.
#include "catalog/tab.h"

#include <cassert>
#include <cstring>

#include "foundation/util.h"
#include "platform/trace.h"

// Keeps a table's columns in a linked list that owns them and mirrors that list in an array index,
// which name lookups scan without a lock. Changes go to the list first and then to the index,
// under one mutex, and readers see them through release stores paired with acquire loads. The
// constructors build an index before the table can be used, so lookups need no null check for it.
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
  WSQL_MutexLock hold(indexMutex_);
  rebuildIndex(0);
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
  WSQL_MutexLock hold(indexMutex_);
  rebuildIndex(0);
}

WSQL_Table::~WSQL_Table() = default;

// Only the first dot counts: "A.B.C" gives "B.C".
const char* WSQL_Table::UnqualifiedTableName() const {
  const char* dot = std::strchr(tableName_.c_str(), '.');
  return dot != nullptr ? dot + 1 : tableName_.c_str();
}

namespace {
constexpr size_t kFirstRoom = 8;
}  // namespace

void WSQL_Table::rebuildIndex(size_t room) {
  columns_.Lock();
  size_t entries = static_cast<size_t>(columns_.NumEntries());
  if (room < entries) room = entries;
  if (room < kFirstRoom) room = kFirstRoom;
  std::unique_ptr<ColumnIndex> made(new ColumnIndex(room));
  size_t n = 0;
  {
    LinkedListIter it(&columns_);
    while (void* entry = it.Next()) {
      if (n < room) made->slots[n++] = static_cast<WSQL_Column*>(entry);
    }
  }
  columns_.Unlock();
  assert(n == entries);  // the list is held: the walk sees every entry it counted
  made->count.store(n, std::memory_order_relaxed);
  index_.store(made.get(), std::memory_order_release);
  indexes_.push_back(std::move(made));
}

int WSQL_Table::AppendColumn(WSQL_Column* column) {
  WSQL_MutexLock hold(indexMutex_);
  int rc = columns_.AppendEntry(column);
  if (rc != 0) return rc;
  // Only this thread changes the index now: its count is the number of columns before this one.
  auto* index = const_cast<ColumnIndex*>(index_.load(std::memory_order_relaxed));
  size_t n = index->count.load(std::memory_order_relaxed);
  assert(n <= index->capacity);
  if (n < index->capacity) {
    index->slots[n] = column;
    index->count.store(n + 1, std::memory_order_release);
  } else {
    rebuildIndex(2 * index->capacity);
  }
  return rc;
}

int WSQL_Table::InsertColumn(WSQL_Column* column) {
  WSQL_MutexLock hold(indexMutex_);
  int rc = columns_.AddEntry(column);
  if (rc == 0) rebuildIndex(index_.load(std::memory_order_relaxed)->capacity);
  return rc;
}

size_t WSQL_Table::IndexRoom() {
  WSQL_MutexLock hold(indexMutex_);
  size_t room = 0;
  for (const auto& index : indexes_) room += index->capacity;
  return room;
}

namespace {

// The first column whose name, as `nameOf` gives it, equals `name` without regard to case.
template <typename Index, typename NameOf>
WSQL_Column* FindColumn(const Index* index, const char* name, NameOf nameOf) {
  assert(index != nullptr);  // a table has an index from its construction on
  const size_t n = index->count.load(std::memory_order_acquire);
  assert(n <= index->capacity);
  for (size_t i = 0; i < n; ++i) {
    WSQL_Column* column = index->slots[i];
    const char* candidate = nameOf(column);
    if (candidate != nullptr && WSQL_CaseCompare(candidate, name) == 0) return column;
  }
  return nullptr;
}

}  // namespace

WSQL_Column* WSQL_Table::GetColumn(const char* name) {
  if (name == nullptr) return nullptr;
  return FindColumn(index_.load(std::memory_order_acquire), name, [](WSQL_Column* c) { return c->ColName(); });
}

WSQL_Column* WSQL_Table::GetAttr(const char* name) {
  if (name == nullptr) return nullptr;
  return FindColumn(index_.load(std::memory_order_acquire), name, [](WSQL_Column* c) { return c->AttrName(); });
}

void WSQL_Table::Dump(int detail) {
  WGX_TRACE_ENTRY;
  if (!WGX_TRACING(TRC_DUMP)) return;
  TracePrintf(&sTraceUnit, __LINE__, "Table: %s[%s]", TableName(), ObjectName());
  if (detail == 0) return;
  LinkedListIter it(&columns_);
  while (void* entry = it.Next()) static_cast<WSQL_Column*>(entry)->Dump();
}

// The list stores untyped pointers; the cast makes delete run the column's destructor.
void WSQL_Table::destroyColumn(void* entry) { delete static_cast<WSQL_Column*>(entry); }
