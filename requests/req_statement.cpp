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

// Makes the one SQL statement of a request record and keeps it in sql_. build stores the table and
// the marker choice for the builders, reads the paging, then picks a builder by action and empties
// the text if that builder fails. Paging comes first because the select builder reads it to decide
// whether to end with its markers. Refusals are reported through requestError to the server the
// request's slot holds at that moment.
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
  paging_ = WSQL_Paging();
  // An unknown action counts as a select here, matching the last branch of the dispatch below; a
  // new kind of change must be added in both places.
  const bool select = action == nullptr || (WSQL_CaseCompare(action, "insert") != 0 &&
                                            WSQL_CaseCompare(action, "delete") != 0 &&
                                            WSQL_CaseCompare(action, "update") != 0);
  int status = readPaging(record, select);
  if (status != WSQL_ST_OK) {
    // This return skips the clearing at the end, so text left by an earlier build is emptied here.
    sql_[0] = '\0';
    *kind = KIND_SELECT;
    return status;
  }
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
  // A builder can fail midway, for example on a refused filter column after the select list and
  // FROM part are already written.
  if (status != WSQL_ST_OK) sql_[0] = '\0';  // an incomplete statement is never used
  return status;
}

void WSQL_StatementBuilder::requestError(bool client, const char* message, const char* detail) {
  // The slot is atomic and is loaded once, so the null test and the call use the same pointer.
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

namespace {

// A count of rows as decimal digits (at most 16 of them), not above `most`; false otherwise.
bool ReadCount(const char* text, int64_t least, int64_t most, int64_t* count) {
  // Sixteen digits reach at most 9999999999999999, which fits int64_t, so the loop cannot
  // overflow. Leading zeros count towards the sixteen.
  if (text == nullptr || text[0] == '\0' || std::strlen(text) > 16) return false;
  int64_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + (*c - '0');
  }
  if (value < least || value > most) return false;
  *count = value;
  return true;
}

}  // namespace

int WSQL_ReadPaging(const WSQL_Request_t* record, WSQL_Paging* paging, const char** which) {
  *paging = WSQL_Paging();
  // Presence alone counts as asking: an empty limit is asked for and then refused by ReadCount.
  paging->asked = record->limit != nullptr || record->offset != nullptr;
  if (record->limit != nullptr && !ReadCount(record->limit, 1, WSQL_MAX_PAGE_LIMIT, &paging->limit)) {
    *which = "limit";
    return WSQL_ST_INVALID;
  }
  if (record->offset != nullptr && !ReadCount(record->offset, 0, WSQL_MAX_PAGE_OFFSET, &paging->offset)) {
    *which = "offset";
    return WSQL_ST_INVALID;
  }
  return WSQL_ST_OK;
}

int WSQL_StatementBuilder::readPaging(WSQL_Request_t* record, bool select) {
  WGX_TRACE_ENTRY;
  const char* which = nullptr;
  if (WSQL_ReadPaging(record, &paging_, &which) != WSQL_ST_OK) {
    WGX_TRACE(TRC_ERROR, "Paging refused: %s", which);
    requestError(true, which[0] == 'l' ? "Invalid limit: a number of rows from 1 to 1000000000 is expected"
                                       : "Invalid offset: a number of rows from 0 to 2147483647 is expected",
                 which);
    // A failed read can leave half a result: limit "10" with offset "x" has already set asked and
    // a limit of 10.
    paging_ = WSQL_Paging();
    return WSQL_ST_INVALID;
  }
  if (!paging_.asked) return WSQL_ST_OK;
  const char* refusal = nullptr;
  if (!select) {
    refusal = "A change takes no paging.";
  } else if (record->sql != nullptr) {
    // buildSQL copies such a statement unchanged and adds no LIMIT or OFFSET markers, so the page
    // would have no effect.
    refusal = "Paging applies to a table's rows, not to a statement of the client's own.";
  } else if ((record->presence & WSQL_P_PERSIST) != 0 || record->subSql != nullptr) {
    refusal = "Paging cannot be combined with a persisted request.";
  }
  if (refusal != nullptr) {
    requestError(true, refusal, nullptr);
    paging_ = WSQL_Paging();
    return WSQL_ST_INVALID;
  }
  return WSQL_ST_OK;
}

WSQL_Table* WSQL_StatementBuilder::CreateHistoricalTable(WSQL_Table* table) {
  WGX_TRACE_ENTRY;
  auto* copy = new WSQL_Table(*table);
  auto* column = new WSQL_Column("WRITETIME", "Write_Time", false);
  column->SetType(WSQL_TYPE_CHAR);
  // When the insertion fails, the new column still belongs to this function and is deleted; the
  // copy is returned all the same.
  if (copy->InsertColumn(column) != 0) delete column;
  return copy;
}
