// Request initialisation: the table a record names, the request's copy of the login and
// options, the statement (req_statement.h), and the data-server requests that run it.
#include <cassert>
#include <cstdio>
#include <cstring>

#include "catalog/catalog.h"
#include "foundation/util.h"
#include "hub/hub.h"
#include "platform/fault.h"
#include "platform/status.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "requests/dsr.h"
#include "requests/req.h"
#include "response/http.h"

WGX_TRACE_UNIT("req_init");

void WSQL_Request::requestError(bool client, const char* message, const char* detail) {
  WSQL_HttpServer* server = server_.load();
  if (server != nullptr) server->setRequestError(client, message, detail, 0);
}

namespace {

// The catalog table of a record's name (see InitReq step 1).
WSQL_Table* FindTable(WSQL_Catalog* catalog, WSQL_Request_t* record) {
  WGX_TRACE_ENTRY;
  if (catalog == nullptr || record->table == nullptr) return nullptr;
  if ((record->methods & WSQL_M_GET) && (record->presence & WSQL_P_OBJECT)) {
    return catalog->GetTableByObject(record->table);
  }
  WSQL_Table* table = catalog->GetTable(record->table);
  if (table == nullptr) {
    // APPL.Vtable: the view alias of APPL.table.
    const char* dot = std::strchr(record->table, '.');
    if (dot != nullptr && dot != record->table && dot[1] == 'V' && dot[2] != '\0') {
      std::string base(record->table, static_cast<size_t>(dot - record->table));
      base += '.';
      base += dot + 2;
      table = catalog->GetTable(base.c_str());
      record->viewAlias = 1;
    }
  }
  // Only a name that SQL building would accept becomes a run-time table of the catalog.
  if (table == nullptr && record->numColumns != 0 && SqlIsIdentifier(record->table, true)) {
    auto* made = new WSQL_Table(record->table, record->table, "DynamicObject");
    made->setDynamic(true);
    if (catalog->AddTable(made) != 0) {
      // Another thread added it first (or no storage): use the catalog's.
      delete made;
      table = catalog->GetTable(record->table);
    } else {
      table = made;
    }
  }
  return table;
}

}  // namespace

int WSQL_Request::InitReq(WSQL_Request_t* record, const char* action) {
  WGX_TRACE_ENTRY;
  FaultFrame frame("Abend detected creating Client Request", WSQL_ST_FAULT);
  return frame.run([&]() -> int {
    assert(record != nullptr);
    WGX_TRACE(TRC_DETAIL, "req->methods = %#.08X", record->methods);
    // A request in no shard would never expire nor be waited for at the stop.
    if (alias_ == 0) {
      WGX_TRACE(TRC_ERROR, "Request (%p) not registered: refused", static_cast<void*>(this));
      return WSQL_ST_NO_STORAGE;
    }
    WSQL_Table* table = FindTable(WSQL_GetCatalog(), record);
    record_ = record;
    type_.store(record->flags);
    userLogin_ = &loginCopy_;
    std::memcpy(loginCopy_.userId, record->userid, sizeof(loginCopy_.userId));
    std::memcpy(loginCopy_.password, record->password, sizeof(loginCopy_.password));
    std::memcpy(loginCopy_.client, record->client, sizeof(loginCopy_.client));
    const bool persist = (record->presence & WSQL_P_PERSIST) != 0;
    if (persist) {
      type_.fetch_or(WSQL_T_ASYNC | WSQL_T_PERSIST);
      if (record->numFilters > 0 || record->numValues > 0) type_.fetch_or(WSQL_T_INPUT);
    }
    // A page's limit and offset are bound to markers (the statement refuses paging of a
    // persisted request).
    if (record->limit != nullptr || record->offset != nullptr) type_.fetch_or(WSQL_T_INPUT);
    if (getType() & WSQL_T_ASYNC) {
      exit_.kind = 2;
      exit_.routine = &WSQL_Request::Exit;
      exit_.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(alias_));
    }
    // The persisted bit is published last: the expiry scan reads the table and the login
    // of persisted requests only, and nothing here changes them afterwards.
    struct Publish {
      WSQL_Request* self;
      bool on;
      ~Publish() {
        if (on) self->state_.fetch_or(WSQL_S_PERSISTED);
      }
    } publish{this, persist};
    if (table == nullptr) {
      WGX_TRACE(TRC_ERROR, "Unable to find table/object %s", record->table ? record->table : "");
      requestError(true, "Invalid object name", record->table);
      return WSQL_ST_NOT_FOUND;
    }
    table_ = table;
    if (record->history) {
      ownsTable_ = 1;
      table_ = WSQL_StatementBuilder::CreateHistoricalTable(table);
    }
    WSQL_StatementBuilder::Kind kind = WSQL_StatementBuilder::KIND_SELECT;
    int status = statement_.build(record, action, table_, (getType() & WSQL_T_INPUT) != 0, &kind);
    rows_.setStatement(table_, statement_.clientStatement(), status == WSQL_ST_OK && record->parseResults);
    rows_.setPaging(statement_.paging());
    if (status == WSQL_ST_OK) {
      static const uint32_t kBuilt[] = {WSQL_T_SELECT, WSQL_T_INSERT, WSQL_T_DELETE, WSQL_T_UPDATE};
      type_.fetch_or(kBuilt[kind]);
      main_ = new DS_SQLSelect(hub_, statement_.text());
      if ((getType() & WSQL_T_AUXILIARY) && record->subSql != nullptr) aux_ = new DS_SQLSelect(hub_, record->subSql);
    }
    return status;
  });
}

int WSQL_Request::InitializeAuxReq(const char* sql) {
  WGX_TRACE_ENTRY;
  if (alias_ == 0) return WSQL_ST_NO_STORAGE;  // see InitReq
  delete main_;
  main_ = new DS_SQLSelect(hub_, sql);
  return WSQL_ST_OK;
}

int WSQL_Request::buildInput(WSQL_Request_t* record) {
  const uint32_t type = getType();
  const bool auxFlow = (type & WSQL_T_AUXILIARY) && (type & WSQL_T_INPUT) && aux_ != nullptr;
  return WSQL_StatementBuilder::setInput(main_, auxFlow ? aux_->getOutputSQLDA() : nullptr, record,
                                         (type & WSQL_T_SELECT) != 0, statement_.paging());
}
