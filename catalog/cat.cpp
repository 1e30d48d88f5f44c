// The attribute catalog (WSQL_Catalog): the table index, its reader/writer lock, and the
// process's catalog loaded once from the attribute files.
#include "catalog/cat.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "catalog/atrp.h"
#include "foundation/util.h"
#include "platform/fault.h"
#include "platform/hash.h"
#include "platform/status.h"
#include "platform/trace.h"

// Keeps the tables in an index ordered by name, with lookups and walks holding the catalog's lock
// shared and insertions and removals holding it exclusively. A walk hands the index a callback and
// a context, and the callback's result decides whether the walk goes on. The process's catalog is
// published through one atomic pointer, and the once-control lets the first WSQL_GetCatalog call
// fill it through a WSQL_AttrParser.
WGX_TRACE_UNIT("cat");

std::atomic<WSQL_Catalog*> WSQL_CatalogPtr{nullptr};
BaseOnce WSQL_InitOnce;

WSQL_Catalog::WSQL_Catalog() {
  const HashCallbacks callbacks = {compareTables, getTableName, destroyTable};
  // Without storage index_ stays null. The other methods test for that before they lock, so
  // lookups find nothing and AddTable returns 7.
  index_ = new (std::nothrow) HashTable(callbacks);
  if (index_ == nullptr) WGX_TRACE_ERROR("Unable to create tree stc=%d", 7);
}

WSQL_Catalog::~WSQL_Catalog() { delete index_; }

int WSQL_Catalog::compareTables(const char* a, const char* b) { return std::strcmp(a, b); }

const char* WSQL_Catalog::getTableName(void* entry) {
  return static_cast<WSQL_Table*>(entry)->TableName();
}

void WSQL_Catalog::destroyTable(void* entry) { delete static_cast<WSQL_Table*>(entry); }

WSQL_Table* WSQL_Catalog::GetTable(const char* name) {
  if (index_ == nullptr || name == nullptr) return nullptr;
  WSQL_ReaderLock reading(lock_);
  return static_cast<WSQL_Table*>(index_->Find(name));
}

namespace {

// A first-match walk of the index: the name looked for, how tables are matched, the find.
struct TableSearch {
  const char* name;
  bool byObject;  // object name without regard to case; else unqualified name exactly
  WSQL_Table* found;
};

bool matchTable(void* entry, void* context) {
  TableSearch* search = static_cast<TableSearch*>(context);
  WSQL_Table* table = static_cast<WSQL_Table*>(entry);
  const bool match = search->byObject
                         ? WSQL_CaseCompare(table->ObjectName(), search->name) == 0
                         : std::strcmp(table->UnqualifiedTableName(), search->name) == 0;
  if (match) search->found = table;
  // False ends the walk, so the first match in key order wins: with A.T1 and B.T1 present, an
  // unqualified search for T1 yields A.T1.
  return !match;
}

}  // namespace

WSQL_Table* WSQL_Catalog::firstMatch(const char* name, bool byObject) {
  if (index_ == nullptr || name == nullptr) return nullptr;
  TableSearch search = {name, byObject, nullptr};
  WSQL_ReaderLock reading(lock_);
  index_->Walk(matchTable, &search);
  return search.found;
}

WSQL_Table* WSQL_Catalog::GetUnqualifiedTable(const char* name) { return firstMatch(name, false); }

WSQL_Table* WSQL_Catalog::GetTableByObject(const char* name) { return firstMatch(name, true); }

int WSQL_Catalog::AddTable(WSQL_Table* table) {
  if (index_ == nullptr || table == nullptr) return WSQL_ST_NO_STORAGE;
  WSQL_WriterLock writing(lock_);
  return index_->Insert(table);
}

int WSQL_Catalog::RemoveTable(const char* name) {
  if (index_ == nullptr || name == nullptr) return WSQL_ST_NOT_FOUND;
  WSQL_WriterLock writing(lock_);
  return index_->Delete(name);
}

namespace {

struct FileSearch {
  const char* file;
  std::vector<std::string> names;  // tables of that file, in key order
};

bool collectFileTables(void* entry, void* context) {
  FileSearch* search = static_cast<FileSearch*>(context);
  WSQL_Table* table = static_cast<WSQL_Table*>(entry);
  if (WSQL_CaseCompare(table->AttributeFilename(), search->file) == 0) {
    search->names.emplace_back(table->TableName());
  }
  return true;
}

}  // namespace

int WSQL_Catalog::RemoveAttributeFile(const char* file) {
  if (index_ == nullptr || file == nullptr) return 0;
  FileSearch search = {file, {}};
  WSQL_WriterLock writing(lock_);
  index_->Walk(collectFileTables, &search);
  int rc = 0;
  for (const std::string& name : search.names) rc = index_->Delete(name.c_str());
  return rc;
}

size_t WSQL_Catalog::NumTables() {
  if (index_ == nullptr) return 0;
  WSQL_ReaderLock reading(lock_);
  return index_->Count();
}

bool WSQL_Catalog::HasAttributeTables() {
  bool found = false;
  ForEachTable([&found](WSQL_Table* table) {
    found = strcmp(table->AttributeFilename(), "DynamicObject") != 0;
    return !found;
  });
  return found;
}

namespace {

bool visitTable(void* entry, void* context) {
  const auto& visit = *static_cast<const std::function<bool(WSQL_Table*)>*>(context);
  return visit(static_cast<WSQL_Table*>(entry));
}

}  // namespace

void WSQL_Catalog::ForEachTable(const std::function<bool(WSQL_Table*)>& visit) {
  if (index_ == nullptr) return;
  WSQL_ReaderLock reading(lock_);
  index_->Walk(visitTable, const_cast<std::function<bool(WSQL_Table*)>*>(&visit));
}

namespace {

bool dumpTable(void* entry, void* context) {
  static_cast<WSQL_Table*>(entry)->Dump(*static_cast<int*>(context));
  return true;
}

}  // namespace

void WSQL_Catalog::Dump(int detail) {
  if (index_ == nullptr) return;
  WSQL_ReaderLock reading(lock_);
  index_->Walk(dumpTable, &detail);
}

WSQL_Catalog* WSQL_EnsureCatalog() {
  WSQL_Catalog* catalog = WSQL_CatalogPtr.load(std::memory_order_acquire);
  if (catalog != nullptr) return catalog;
  WSQL_Catalog* made = new (std::nothrow) WSQL_Catalog();
  if (made == nullptr) return nullptr;
  // Another thread may have published its catalog meanwhile; keep that one.
  if (WSQL_CatalogPtr.compare_exchange_strong(catalog, made, std::memory_order_acq_rel)) {
    return made;
  }
  delete made;
  // The failed exchange has stored the other thread's pointer in `catalog`, so both threads return
  // the same object.
  return catalog;
}

void WSQL_InitCatalog(void* /*unused*/) {
  WGX_TRACE_ENTRY;
  if (WSQL_CatalogPtr.load(std::memory_order_acquire) != nullptr) return;
  FaultFrame guard("Abend detected loading attribute files");
  // The parser is given no catalog, so it fills the process's one directly; tables added before an
  // abnormal end therefore remain.
  const int rc = guard.run([] {
    WSQL_AttrParser parser;
    return parser.parseDir(nullptr);
  });
  // A scan that ended abnormally before it made the catalog still leaves an empty one.
  WSQL_EnsureCatalog();
  WGX_TRACE(TRC_STATE, "Attribute catalog loaded, st=%d", rc);
}

WSQL_Catalog* WSQL_GetCatalog() {
  // Tests the once-control, not the pointer: the parser publishes the catalog while files are
  // still being read, so a non-null pointer does not mean the loading has finished.
  if (!BaseOnceDone(&WSQL_InitOnce)) BaseInitializeOnce(&WSQL_InitOnce, WSQL_InitCatalog, nullptr);
  return WSQL_CatalogPtr.load(std::memory_order_acquire);
}
