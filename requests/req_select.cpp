// The SELECT statement of a request record: select list, FROM part with its routing
// (AT clause), history marker, request parameters and filters; and operator names.
//
// Client text never changes what the statement does: column and table names must be
// identifiers (else the request is refused, status 6, with a request error), literal
// values have their quote character doubled, and a value is written without quotes only
// when it is a number (other texts are written as literals). A statement that does not fit the SQL text gives status 7.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "foundation/util.h"
#include "hub/cache.h"
#include "hub/hub.h"
#include "platform/status.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "requests/hub_caches.h"
#include "requests/req_statement.h"
#include "requests/req_select.h"
#include "requests/req_sqltext.h"
#include "requests/req_targets.h"

WGX_TRACE_UNIT("req_select");

namespace {
const char kQuote = '"';
const char* const kAllNodes = "*ALL_QRV";

bool SameNode(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }
}  // namespace

const char* WSQL_StatementBuilder::filterOper(const char* name) {
  static const char* const kNames[][2] = {{"EQ", "="},  {"NE", "<>"},  {"GE", ">="},   {"LE", "<="},  {"LT", "<"},
                                          {"GT", ">"},  {"AND", "AND"}, {"OR", "OR"}, {"LIKE", "LIKE"}};
  if (name == nullptr) return "";
  for (const auto& entry : kNames) {
    if (WSQL_CaseCompare(name, entry[0]) == 0) return entry[1];
  }
  return "";
}

void WSQL_PutFrom(WSQL_SqlText& sql, const char* table, const std::string& node, bool history, bool where) {
  if (!node.empty()) {
    sql.put(" FROM %s AT (", table);
    sql.putQuoted(node.c_str(), kQuote);
    sql.put(") %s %s", history ? "HISTORY()" : "", where ? "WHERE " : "");
  } else {
    sql.put(" FROM %s%s%s ", table, history ? " HISTORY()" : "", where ? " WHERE" : "");
  }
}

void WSQL_PutFromNodes(WSQL_SqlText& sql, const char* table, const std::vector<std::string>& nodes, bool history,
                       bool where) {
  sql.put(" FROM %s", table);
  for (size_t i = 0; i < nodes.size(); ++i) {
    sql.put("%s", i ? "," : " AT (");
    sql.putQuoted(nodes[i].c_str(), kQuote);
  }
  if (!nodes.empty()) sql.put(") ");
  sql.put(" %s %s", history ? "HISTORY()" : "", where ? "WHERE " : "");
}

void WSQL_PutParameters(WSQL_SqlText& sql, const WSQL_Parma_t* parma, int count) {
  for (int i = 0; i < count; ++i) {
    const char* key = parma[i].name ? parma[i].name : "";
    const char* value = parma[i].value ? parma[i].value : "";
    sql.put("%s SYSTEM.PARMA(", i ? " AND" : "");
    sql.putQuoted(key, kQuote);
    sql.put(", ");
    sql.putQuoted(value, kQuote);
    sql.put(", %d)", static_cast<int>(std::strlen(value)));
  }
}

void WSQL_PutFilterValue(WSQL_SqlText& sql, int32_t type, const char* value, bool known, bool action) {
  if (type == WSQL_TYPE_NCHAR) {
    sql.put(" N");
    sql.putQuoted(value, kQuote);
  } else if (type == WSQL_TYPE_CHAR || (type != WSQL_TYPE_INTEGER && action) || !known || !WSQL_IsNumber(value)) {
    // A value written bare must be a number; any other text stays a literal.
    sql.putQuoted(value, kQuote);
  } else {
    sql.put("%s", value);
  }
}

int WSQL_StatementBuilder::putSelectList(WSQL_Request_t* record, WSQL_SqlText& sql) {
  WGX_TRACE_ENTRY;
  sql.put("SELECT ");
  int written = 0;
  if (record->numColumns > 0) {
    for (uint32_t i = 0; i < record->numColumns && i < WSQL_MAX_COLUMNS; ++i) {
      const char* name = record->columns[i];
      if (name == nullptr) continue;
      if (record->attrColumns == 1) {
        WSQL_Column* column = table_->GetAttr(name);
        if (column == nullptr) {
          WGX_TRACE(TRC_DETAIL, "attribute '%s' not found excluded from select for table '%s'", name,
                    table_->TableName());
          continue;
        }
        name = column->ColName();
      }
      if (!SqlIsIdentifier(name, true)) {
        WGX_TRACE(TRC_ERROR, "Column name refused: %s", name);
        requestError(true, "Invalid column name", name);
        return WSQL_ST_INVALID;
      }
      sql.put("%s%s", written ? "," : "", name);
      ++written;
    }
  } else {
    LinkedListIter walk(table_->Columns());
    while (auto* column = static_cast<WSQL_Column*>(walk.Next())) {
      if (column->Hidden()) continue;
      sql.put("%s%s", written ? "," : "", column->ColName());
      ++written;
    }
  }
  if (written == 0) requestError(true, "No valid attributes found for object", table_->ObjectName());
  return 0;
}

int WSQL_StatementBuilder::routeToManager(WSQL_Request_t* record, std::string* thrunode) {
  WGX_TRACE_ENTRY;
  if (record->target == nullptr || record->target[0] == '\0' || !thrunode->empty()) return 0;
  // The node cache's objects are read under its lock: the hub's one cache lock, shared by
  // every request thread.
  WSQL_CacheGuard cache(hub_);
  Node* managing = WSQL_HubCaches(hub_).lookupCachedNode(record->target);
  if (managing == nullptr) return 0;
  WGX_TRACE(TRC_DETAIL, "thruNode->name     = %s", managing->getName());
  WGX_TRACE(TRC_DETAIL, "thruNode->thrunode = %s", managing->getThrunode());
  if (managing->getThrunode()[0] != '\0' && std::strcmp(managing->getThrunode(), managing->getName()) != 0) {
    (void)WSQL_HubCaches(hub_).refreshCachedNodeStatus(kAllNodes);  // failed: the statuses stay as they were
    std::string via = managing->getThrunode();
    managing = WSQL_HubCaches(hub_).lookupCachedNode(via.c_str());
    if (managing != nullptr) {
      WGX_TRACE(TRC_DETAIL, "thruNode->name     = %s", managing->getName());
      WGX_TRACE(TRC_DETAIL, "thruNode->thrunode = %s", managing->getThrunode());
    }
  }
  if (managing != nullptr && managing->getThrunode()[0] != '\0') {
    *thrunode = managing->getThrunode();
    WGX_TRACE(TRC_DETAIL, "thrunode set to %s", thrunode->c_str());
  }
  if (managing != nullptr && managing->getOnline() == 'N') {
    requestError(false, "Managing system not online", thrunode->c_str());
    return WSQL_ST_NOT_FOUND;
  }
  return 0;
}

std::vector<std::string> WSQL_StatementBuilder::allNodeTargets() {
  WGX_TRACE_ENTRY;
  // The nodes' names come as copies (read under the cache lock, or from this thread's copy
  // while the caches are as they were): a cache may be reloaded once the lock is let go.
  std::vector<std::optional<std::string>> targets;  // empty: this hub itself
  const char* dot = std::strchr(table_->TableName(), '.');
  std::string appl = dot ? std::string(table_->TableName(), static_cast<size_t>(dot - table_->TableName())) : "";
  WSQL_AllTargets(hub_, table_->TableName(), appl, hub_->getNodeID(), &targets);
  std::vector<std::string> nodes;
  for (const auto& target : targets) nodes.push_back(target ? *target : std::string(hubNodeLabel(hub_)));
  return nodes;
}

int WSQL_StatementBuilder::putFrom(WSQL_Request_t* record, WSQL_SqlText& sql) {
  WGX_TRACE_ENTRY;
  const char* name = record->viewAlias ? record->table : table_->TableName();
  if (!SqlIsIdentifier(name, true)) {
    WGX_TRACE(TRC_ERROR, "Table name refused: %s", name ? name : "");
    requestError(true, "Invalid object name", name);
    return WSQL_ST_INVALID;
  }
  const bool where = record->numParma > 0 || record->numFilters > 0;
  const bool history = record->history != 0;
  const char* nodeId = hub_->getNodeID();
  std::string thrunode = record->thrunode ? record->thrunode : "";
  if (std::strncmp(table_->TableName(), "Q7SRV.", 6) == 0) {
    WSQL_PutFrom(sql, name, SameNode(thrunode.c_str(), nodeId) ? std::string() : thrunode, history, where);
  } else if (!(record->flags & WSQL_F_GET_ALL)) {
    int status = routeToManager(record, &thrunode);
    if (status != 0) return status;
    WSQL_PutFrom(sql, name, SameNode(thrunode.c_str(), nodeId) ? std::string() : thrunode, history, where);
  } else {
    WSQL_PutFromNodes(sql, name, allNodeTargets(), history, where);
  }
  if (record->thrunode == nullptr && !thrunode.empty()) {
    // The record keeps borrowed texts: the resolved node stays in the request.
    routedNode_ = thrunode;
    record->thrunode = routedNode_.c_str();
  }
  return 0;
}

int WSQL_StatementBuilder::putFilters(WSQL_Request_t* record, WSQL_SqlText& sql) {
  WGX_TRACE_ENTRY;
  for (int i = 0; i < record->numFilters && i < WSQL_MAX_FILTERS; ++i) {
    WSQL_Filter_t& filter = record->filters[i];
    WSQL_Column* column = nullptr;
    if (filter.attribute) {
      column = table_->GetAttr(filter.column);
      if (column != nullptr) {
        filter.column = column->ColName();
        filter.attribute = 0;
      }
    } else {
      column = table_->GetColumn(filter.column);
    }
    if (!SqlIsIdentifier(filter.column, true)) {
      WGX_TRACE(TRC_ERROR, "Filter column name refused: %s", filter.column ? filter.column : "");
      requestError(true, "Invalid column name", filter.column);
      return WSQL_ST_INVALID;
    }
    // A filter column the table lacks is taken as a character column for this statement
    // only: the catalog table is not changed by a name a client chose.
    bool character = false;
    if (record->numColumns == 0 && column == nullptr) {
      WGX_TRACE(TRC_DETAIL, "Warning: Filter column %s not found in atr files.", filter.column);
      character = true;
    }
    if (i == 0 && record->numParma > 0) sql.put(" AND ");
    const char* joiner = i == 0 ? "" : (record->orFilters ? " OR" : " AND");
    const char* oper = filterOper(filter.oper);
    if (markers_) {
      sql.put("%s %s %s ?", joiner, filter.column, oper);
      continue;
    }
    int32_t type = column ? column->GetType() : (character ? WSQL_TYPE_CHAR : WSQL_TYPE_NONE);
    sql.put("%s %s %s ", joiner, filter.column, oper);
    WSQL_PutFilterValue(sql, type, filter.value ? filter.value : "", column != nullptr,
                        record->numColumns > 0 && (record->methods & WSQL_M_ACTION));
  }
  return 0;
}

int WSQL_StatementBuilder::buildSQL(WSQL_Request_t* record) {
  WGX_TRACE_ENTRY;
  // A pre-built statement is used as it is.
  if (record->sql != nullptr) {
    size_t length = std::strlen(record->sql);
    if (length >= WSQL_SQL_TEXT_SIZE) {
      WGX_TRACE(TRC_ERROR, "Error: Pre-built SQL length (%d chars) exceeds maximum of %d", static_cast<int>(length),
                WSQL_SQL_TEXT_SIZE);
      return WSQL_ST_NO_STORAGE;
    }
    std::memcpy(sql_, record->sql, length + 1);
    // Its result columns are the request's own (resultColumn): the catalog table stays as
    // it is.
    clientStatement_ = true;
    WGX_TRACE(TRC_DETAIL, "Using pre-built SQL: %s", sql_);
    return 0;
  }
  WSQL_SqlText sql(sql_, sizeof(sql_));
  int status = putSelectList(record, sql);
  if (status == 0) status = putFrom(record, sql);
  if (status == 0) WSQL_PutParameters(sql, record->parma, record->numParma < WSQL_MAX_PARMA ? record->numParma : WSQL_MAX_PARMA);
  if (status == 0) status = putFilters(record, sql);
  if (status != 0) return status;
  // The page's values are bound (setInput), never written into the text.
  if (paging_.asked) sql.put(" LIMIT ? OFFSET ?");
  if (sql.overflow()) {
    WGX_TRACE(TRC_ERROR, "SQL text exceeds %d characters", WSQL_SQL_TEXT_SIZE - 1);
    return WSQL_ST_NO_STORAGE;
  }
  WGX_TRACE(TRC_DETAIL, "Using SQL: %s", sql_);
  return 0;
}
