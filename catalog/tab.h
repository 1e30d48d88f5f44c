// One data-server table of the catalog: its qualified name (the catalog's key), the
// attribute group (object name) clients know it by, the attribute file that described it,
// and its columns in order.
//
// Thread use: the column list has its own lock, so AppendColumn / InsertColumn from one
// request thread and GetColumn / GetAttr or an iterator walk of Columns() on others are
// safe; a walk sees each column at most once and may or may not see one appended during
// it. Columns are never removed from a table that is in the catalog, so a column pointer
// stays valid as long as its table. The dynamic flag is atomic.
//
// GetColumn / GetAttr take no lock: they read an index of the columns (an array in list
// order) published through an atomic pointer. An index is append-only: its slots below
// its published count are never written again, so AppendColumn fills the next slot and
// then publishes the new count. A full index is replaced by one of twice the room;
// InsertColumn (a column at the front) replaces it by a fresh one. A replaced index stays
// until the table is destroyed, since a lookup on another thread may still be reading it;
// doubling keeps the room of all indexes together within about twice the number of columns
// (plus one index per InsertColumn, which only the per-request history copy uses).
#ifndef WEBSQL_CATALOG_TAB_H
#define WEBSQL_CATALOG_TAB_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalog/col.h"
#include "foundation/lst.h"
#include "platform/thread_safety.h"

class WSQL_Table {
 public:
  // Copies the three texts whole (null counts as empty); an empty object name is replaced
  // by the table name. Empty column list, dynamic false.
  WSQL_Table(const char* tableName, const char* objectName, const char* attrFile);
  // Copies table name, object name and the dynamic flag, and makes a deep copy of every
  // column (enumerations included). The copy has its own columns.
  WSQL_Table(const WSQL_Table& other);
  WSQL_Table& operator=(const WSQL_Table&) = delete;
  virtual ~WSQL_Table();  // destroys the columns

  const char* TableName() const { return tableName_.c_str(); }
  const char* ObjectName() const { return objectName_.c_str(); }
  const char* AttributeFilename() const { return attrFile_.c_str(); }
  // The text after the first '.' of the table name, or the whole name without a '.'.
  const char* UnqualifiedTableName() const;

  LinkedList* Columns() { return &columns_; }  // borrowed; the table owns it

  // The table takes ownership of the column. Return the list's status (0, or 2 when no
  // element could be had: the column is then not taken).
  [[nodiscard]] int AppendColumn(WSQL_Column* column);  // at the end
  [[nodiscard]] int InsertColumn(WSQL_Column* column);  // at the front: precedes earlier ones of its name

  // The first column, in list order, whose column name / attribute name equals `name`
  // without regard to case, or null. Columns without an attribute name never match GetAttr.
  WSQL_Column* GetColumn(const char* name);
  WSQL_Column* GetAttr(const char* name);

  void setDynamic(bool flag) { dynamic_.store(flag, std::memory_order_relaxed); }
  bool dynamicAdd() const { return dynamic_.load(std::memory_order_relaxed); }

  // The column slots held by the table's lookup indexes, the current one and earlier ones
  // together (for diagnostics).
  size_t IndexRoom();

  // Trace record "Table: name[object]"; with detail non-zero, each column's Dump follows.
  void Dump(int detail);

  // Destroy function of the column list.
  static void destroyColumn(void* entry);

 private:
  std::string tableName_;   // qualified name, stored whole
  std::string objectName_;  // attribute group
  std::string attrFile_;    // attribute file name, "DynamicObject" for run-time tables
  LinkedList columns_;      // WSQL_Column entries, with its own lock; destroys them
  std::atomic<bool> dynamic_{false};  // unknown columns may be appended at run time

  // The columns in list order: slots [0, count) are set and never change again.
  struct ColumnIndex {
    explicit ColumnIndex(size_t room) : capacity(room), slots(new WSQL_Column*[room]) {}
    const size_t capacity;
    std::atomic<size_t> count{0};
    std::unique_ptr<WSQL_Column*[]> slots;
  };
  // Replaces the index by one made from the column list with room for `room` columns at
  // least. Called with indexMutex_ held.
  void rebuildIndex(size_t room) WSQL_REQUIRES(indexMutex_);
  std::atomic<const ColumnIndex*> index_{nullptr};  // never null after construction
  WSQL_Mutex indexMutex_;                           // serialises changes to columns and index
  // Every index made; freed with the table.
  std::vector<std::unique_ptr<ColumnIndex>> indexes_ WSQL_GUARDED_BY(indexMutex_);
};

#endif
