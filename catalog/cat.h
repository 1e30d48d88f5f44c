// The attribute catalog: the process's picture of the data server's tables as the attribute
// files describe them, keyed by qualified table name, plus the tables and columns that
// request building and result writing add at run time.
//
// Loading: WSQL_GetCatalog() reads the attribute files once, on first use, under a
// once-control; every later call returns the same catalog, which lives until the process
// ends.
//
// Thread use: the table index is guarded by a reader/writer lock of the catalog. Lookups
// and walks (GetTable, GetUnqualifiedTable, GetTableByObject, ForEachTable, Dump) take it
// shared; AddTable, RemoveTable and RemoveAttributeFile take it exclusively. The lock is
// held only inside these calls. Tables are not removed at run time, so a table pointer returned by a
// lookup stays valid for the process's life (RemoveTable / RemoveAttributeFile are for a
// catalog no other thread uses). Column changes are guarded by the table (catalog/tab.h).
//
// Two threads that both miss a table and both create it: the second AddTable returns 6 and
// leaves the table with its caller, who destroys it and takes the one GetTable now finds.
#ifndef WEBSQL_CATALOG_CAT_H
#define WEBSQL_CATALOG_CAT_H

#include <atomic>
#include <functional>

#include "catalog/tab.h"
#include "platform/base.h"
#include "platform/thread_safety.h"

class HashTable;

class WSQL_Catalog {
 public:
  // Creates the table index; when that fails (error record "Unable to create tree stc=%d")
  // the catalog has no index and every lookup finds nothing.
  WSQL_Catalog();
  WSQL_Catalog(const WSQL_Catalog&) = delete;
  WSQL_Catalog& operator=(const WSQL_Catalog&) = delete;
  virtual ~WSQL_Catalog();  // destroys the index and every table

  // The table whose name equals `name` exactly (case matters), or null.
  WSQL_Table* GetTable(const char* name);
  // The first table, in key order, whose unqualified name equals `name` exactly, or null.
  WSQL_Table* GetUnqualifiedTable(const char* name);
  // The first table, in key order, whose object name equals `name` without regard to case.
  WSQL_Table* GetTableByObject(const char* name);

  // Inserts the table under its table name and takes ownership: 0. Otherwise the table
  // stays with the caller: 6 a table of that name exists, 7 no storage or no index.
  [[nodiscard]] int AddTable(WSQL_Table* table);
  // Removes and destroys the table of that name: 0, 5 when there is none (or no index).
  [[nodiscard]] int RemoveTable(const char* name);
  // Removes every table whose attribute file name equals `file` without regard to case.
  // Returns the status of the last removal, 0 when none matched.
  [[nodiscard]] int RemoveAttributeFile(const char* file);

  // Number of tables.
  size_t NumTables();
  // Whether any table came from an attribute file (the tables that requests add at run
  // time aside): false when the attribute folder held no attribute files, and every
  // request for a table of the data server then answers "Not Found".
  bool HasAttributeTables();

  // Calls visit(table) for each table in key order until it returns false. The lock is
  // held shared meanwhile: `visit` must not add or remove tables.
  void ForEachTable(const std::function<bool(WSQL_Table*)>& visit);

  // Dumps every table in key order (WSQL_Table::Dump(detail)).
  void Dump(int detail);

  // Index callbacks: exact byte comparison of keys, the key of an entry (its table name),
  // and destruction of an entry.
  static int compareTables(const char* a, const char* b);
  static const char* getTableName(void* entry);
  static void destroyTable(void* entry);

 private:
  // The first table in key order whose object name (without case) or unqualified name
  // (exactly) equals `name`.
  WSQL_Table* firstMatch(const char* name, bool byObject);

  WSQL_SharedMutex lock_;  // guards the tables of index_ (shared: lookups, exclusive: changes)
  HashTable* index_ WSQL_PT_GUARDED_BY(lock_) = nullptr;  // owned; null when it could not be created
};

// The process's catalog, null until the loading creates it.
extern std::atomic<WSQL_Catalog*> WSQL_CatalogPtr;
// Once-control of the loading.
extern BaseOnce WSQL_InitOnce;

// The process's catalog, loading it first (once, from the attribute files found through
// QW_ATTRLIB or ATTRLIB) unless that has been done. Every caller waits for the loading to
// finish. Null only when no catalog could be created.
WSQL_Catalog* WSQL_GetCatalog();

// The loading routine run under the once-control: unless the catalog exists, reads every
// attribute file of the default location into a new catalog. The argument is ignored.
void WSQL_InitCatalog(void* unused);

// The process's catalog, created empty when it does not exist yet (no files are read).
// Null only when no catalog could be created. Safe from any thread.
WSQL_Catalog* WSQL_EnsureCatalog();

#endif
