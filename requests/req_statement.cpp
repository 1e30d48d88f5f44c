// The statement builder's entry: which statement a record's action makes, and what the
// select, change and input units share.
#include "requests/req_statement.h"

#include <cassert>
#include <cstring>

#include "catalog/catalog.h"
#include "foundation/util.h"
#include "hub/anchor.h"
#include "hub/hub.h"
#include "platform/status.h"
#include "platform/trace.h"
#include "response/http.h"

WGX_TRACE_UNIT("req_statement");

WSQL_StatementBuilder::WSQL_StatementBuilder(WSQL_Hub* hub, const std::atomic<WSQL_HttpServer*>& server)
    : hub_(hub), server_(server) {
  sql_[0] = '\0';
}

int WSQL_StatementBuilder::build(WSQL_Request_t* record, const char* action, WSQL_Table* table, bool markers,
                                 Kind* kind) {
  WGX_TRACE_ENTRY;
  assert(table != nullptr && kind != nullptr);
  table_ = table;
  markers_ = markers;
  int status;
  if (action != nullptr && WSQL_CaseCompare(action, "insert") == 0) {
    status = buildInsertSQL(record);
    *kind = KIND_INSERT;
  } else if (action != nullptr && WSQL_CaseCompare(action, "delete") == 0) {
    status = buildDeleteSQL(record);
    *kind = KIND_DELETE;
  } else if (action != nullptr && WSQL_CaseCompare(action, "update") == 0) {
    status = buildUpdateSQL(record);
    *kind = KIND_UPDATE;
  } else {
    status = buildSQL(record);
    *kind = KIND_SELECT;
  }
  if (status != WSQL_ST_OK) sql_[0] = '\0';  // an incomplete statement is never used
  return status;
}

void WSQL_StatementBuilder::requestError(bool client, const char* message, const char* detail) {
  WSQL_HttpServer* server = server_.load();
  if (server != nullptr) server->setRequestError(client, message, detail, 0);
}

const char* WSQL_StatementBuilder::hubNodeLabel(const WSQL_Hub* hub) {
  // Inside the hub server (started in START mode, with a feature word that is not negative)
  // the hub answers to its own node id; elsewhere to the label "*HUB". A hub whose node id
  // is not known yet keeps the label.
  const WSQL_Anchor* anchor = gAnchor;
  if (anchor != nullptr && (anchor->flags & ANCHOR_START_MODE) && anchor->localServer != nullptr &&
      anchor->localServer->features >= 0) {
    const char* node = hub != nullptr ? hub->getNodeID() : nullptr;
    if (node != nullptr && node[0] != '\0') return node;
  }
  return "*HUB";
}

WSQL_Table* WSQL_StatementBuilder::CreateHistoricalTable(WSQL_Table* table) {
  WGX_TRACE_ENTRY;
  auto* copy = new WSQL_Table(*table);
  auto* column = new WSQL_Column("WRITETIME", "Write_Time", false);
  column->SetType(WSQL_TYPE_CHAR);
  if (copy->InsertColumn(column) != 0) delete column;
  return copy;
}
