// Request initialisation: the table a record names, the request's copy of the login and
// options, the statement, and the data-server requests that run it. Also the small
// helpers the building, running and writing units share.
#include <cstdio>
#include <cstring>

#include "catalog/catalog.h"
#include "foundation/util.h"
#include "hub/anchor.h"
#include "hub/hub.h"
#include "platform/fault.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "requests/dsr.h"
#include "requests/req.h"
#include "requests/req_sqltext.h"
#include "response/http.h"

WGX_TRACE_UNIT("req_init");

void WSQL_Request::requestError(bool client, const char* message, const char* detail) {
  WSQL_HttpServer* server = server_.load();
  if (server != nullptr) server->setRequestError(client, message, detail, 0);
}

const char* WSQL_Request::hubNodeLabel() const {
  // Inside the hub server (started in START mode, with a feature word that is not negative)
  // the hub answers to its own node id; elsewhere to the label "*HUB". A hub whose node id
  // is not known yet keeps the label.
  const WSQL_Anchor* anchor = gAnchor;
  if (anchor != nullptr && (anchor->flags & ANCHOR_START_MODE) && anchor->localServer != nullptr &&
      anchor->localServer->features >= 0) {
    const char* node = hub_ != nullptr ? hub_->getNodeID() : nullptr;
    if (node != nullptr && node[0] != '\0') return node;
  }
  return "*HUB";
}

int WSQL_Request::out(const char* text) {
  WSQL_HttpServer* s = server_.load();
  return s != nullptr ? s->append(text) : 0;
}
int WSQL_Request::outUTF8(const char* text) {
  WSQL_HttpServer* s = server_.load();
  return s != nullptr ? s->appendUTF8(text) : 0;
}
int WSQL_Request::outText(const char* text) {
  WSQL_HttpServer* s = server_.load();
  return s != nullptr ? s->appendText(text) : 0;
}
int WSQL_Request::outTextUTF8(const char* text) {
  WSQL_HttpServer* s = server_.load();
  return s != nullptr ? s->appendTextUTF8(text) : 0;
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
  FaultFrame frame("Abend detected creating Client Request", 8);
  return frame.run([&]() -> int {
    WGX_TRACE(TRC_DETAIL, "req->methods = %#.08X", record->methods);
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
      return 5;
    }
    table_ = table;
    if (record->history) {
      ownsTable_ = 1;
      table_ = CreateHistoricalTable(table);
    }
    int status;
    uint32_t built;
    if (action != nullptr && WSQL_CaseCompare(action, "insert") == 0) {
      status = buildInsertSQL(record);
      built = WSQL_T_INSERT;
    } else if (action != nullptr && WSQL_CaseCompare(action, "delete") == 0) {
      status = buildDeleteSQL(record);
      built = WSQL_T_DELETE;
    } else if (action != nullptr && WSQL_CaseCompare(action, "update") == 0) {
      status = buildUpdateSQL(record);
      built = WSQL_T_UPDATE;
    } else {
      status = buildSQL(record);
      built = WSQL_T_SELECT;
    }
    if (status == 0) {
      type_.fetch_or(built);
      main_ = new DS_SQLSelect(hub_, sql_);
      nestedResults_ = record->parseResults;
      if ((getType() & WSQL_T_AUXILIARY) && record->subSql != nullptr) aux_ = new DS_SQLSelect(hub_, record->subSql);
    } else {
      sql_[0] = '\0';  // an incomplete statement is never used
    }
    return status;
  });
}

int WSQL_Request::InitializeAuxReq(const char* sql) {
  WGX_TRACE_ENTRY;
  delete main_;
  main_ = new DS_SQLSelect(hub_, sql);
  return 0;
}

WSQL_Table* WSQL_Request::CreateHistoricalTable(WSQL_Table* table) {
  WGX_TRACE_ENTRY;
  auto* copy = new WSQL_Table(*table);
  auto* column = new WSQL_Column("WRITETIME", "Write_Time", false);
  column->SetType(WSQL_TYPE_CHAR);
  if (copy->InsertColumn(column) != 0) delete column;
  return copy;
}
