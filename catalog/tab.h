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
// order) published through an atomic pointer. Every change to the list moves a version on;
// the first lookup that sees an index older than the version builds a new one under the
// table's index lock. Earlier indexes stay until the table is destroyed, since a lookup on
// another thread may still be reading one; lookups interleaved with appends (a dynamic
// table growing) are the only case that makes more than one.
#ifndef WEBSQL_CATALOG_TAB_H
#define WEBSQL_CATALOG_TAB_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalog/col.h"
#include "foundation/lst.h"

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
  int AppendColumn(WSQL_Column* column);  // at the end
  int InsertColumn(WSQL_Column* column);  // at the front: precedes earlier ones of its name

  // The first column, in list order, whose column name / attribute name equals `name`
  // without regard to case, or null. Columns without an attribute name never match GetAttr.
  WSQL_Column* GetColumn(const char* name);
  WSQL_Column* GetAttr(const char* name);

  void setDynamic(bool flag) { dynamic_.store(flag, std::memory_order_relaxed); }
  bool dynamicAdd() const { return dynamic_.load(std::memory_order_relaxed); }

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

  // The columns in list order as one lookup saw them, made for one version of the list.
  struct ColumnIndex {
    uint64_t version = 0;
    std::vector<WSQL_Column*> columns;
  };
  // The current index: the one published last when it was made for version_, else made
  // anew. Never null on return.
  const ColumnIndex* currentIndex();
  std::atomic<uint64_t> version_{1};            // moved on after every change to columns_
  std::atomic<const ColumnIndex*> index_{nullptr};
  std::mutex indexMutex_;                       // serialises the making of indexes
  std::vector<std::unique_ptr<ColumnIndex>> indexes_;  // every index made; freed with the table
};

#endif
