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
#include "platform/trace.h"
#include "requests/req.h"
#include "requests/req_sqltext.h"
#include "requests/req_targets.h"

WGX_TRACE_UNIT("req_select");

namespace {
const char kQuote = '"';
const char* const kAllNodes = "*ALL_QRV";

bool SameNode(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }
}  // namespace

const char* WSQL_Request::filterOper(const char* name) {
  static const char* const kNames[][2] = {{"EQ", "="},  {"NE", "<>"},  {"GE", ">="},   {"LE", "<="},  {"LT", "<"},
                                          {"GT", ">"},  {"AND", "AND"}, {"OR", "OR"}, {"LIKE", "LIKE"}};
  if (name == nullptr) return "";
  for (const auto& entry : kNames) {
    if (WSQL_CaseCompare(name, entry[0]) == 0) return entry[1];
  }
  return "";
}

int WSQL_Request::buildSQL(WSQL_Request_t* record) {
  WGX_TRACE_ENTRY;
  // 1. Pre-built SQL.
  if (record->sql != nullptr) {
    size_t length = std::strlen(record->sql);
    if (length >= WSQL_SQL_TEXT_SIZE) {
      WGX_TRACE(TRC_ERROR, "Error: Pre-built SQL length (%d chars) exceeds maximum of %d", static_cast<int>(length),
                WSQL_SQL_TEXT_SIZE);
      return 7;
    }
    std::memcpy(sql_, record->sql, length + 1);
    // Its result columns are the request's own (resultColumn): the catalog table stays as
    // it is.
    clientStatement_ = 1;
    WGX_TRACE(TRC_DETAIL, "Using pre-built SQL: %s", sql_);
    return 0;
  }
  WSQL_SqlText sql(sql_, sizeof(sql_));
  // 2. The select list.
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
      if (!WSQL_IsIdentifier(name, true)) {
        WGX_TRACE(TRC_ERROR, "Column name refused: %s", name);
        requestError(true, "Invalid column name", name);
        return 6;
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

  // 3. The FROM part.
  const char* name = record->viewAlias ? record->table : table_->TableName();
  if (!WSQL_IsIdentifier(name, true)) {
    WGX_TRACE(TRC_ERROR, "Table name refused: %s", name ? name : "");
    requestError(true, "Invalid object name", name);
    return 6;
  }
  const bool where = record->numParma > 0 || record->numFilters > 0;
  const char* h1 = record->history ? " HISTORY()" : "";
  const char* h2 = record->history ? "HISTORY()" : "";
  const char* w1 = where ? " WHERE" : "";
  const char* w2 = where ? "WHERE " : "";
  const char* nodeId = hub_->getNodeID();
  // The node cache's objects are read under its lock, taken only where a node is read: the
  // lock is the hub's one cache lock, shared by every request thread.
  std::optional<WSQL_CacheGuard> cache;
  std::string thrunode = record->thrunode ? record->thrunode : "";
  auto writeFrom = [&]() {
    if (!thrunode.empty() && !SameNode(thrunode.c_str(), nodeId)) {
      sql.put(" FROM %s AT (", name);
      sql.putQuoted(thrunode.c_str(), kQuote);
      sql.put(") %s %s", h2, w2);
    } else {
      sql.put(" FROM %s%s%s ", name, h1, w1);
    }
  };
  if (std::strncmp(table_->TableName(), "Q7SRV.", 6) == 0) {
    writeFrom();
  } else if (!(record->flags & WSQL_F_GET_ALL)) {
    Node* managing = nullptr;
    if (record->target != nullptr && record->target[0] != '\0' && thrunode.empty()) {
      cache.emplace(hub_);
      managing = hub_->lookupCachedNode(record->target);
      if (managing != nullptr) {
        WGX_TRACE(TRC_DETAIL, "thruNode->name     = %s", managing->getName());
        WGX_TRACE(TRC_DETAIL, "thruNode->thrunode = %s", managing->getThrunode());
        if (managing->getThrunode()[0] != '\0' && std::strcmp(managing->getThrunode(), managing->getName()) != 0) {
          hub_->refreshCachedNodeStatus(kAllNodes);
          std::string via = managing->getThrunode();
          managing = hub_->lookupCachedNode(via.c_str());
          if (managing != nullptr) {
            WGX_TRACE(TRC_DETAIL, "thruNode->name     = %s", managing->getName());
            WGX_TRACE(TRC_DETAIL, "thruNode->thrunode = %s", managing->getThrunode());
          }
        }
        if (managing != nullptr && managing->getThrunode()[0] != '\0') {
          thrunode = managing->getThrunode();
          WGX_TRACE(TRC_DETAIL, "thrunode set to %s", thrunode.c_str());
        }
      }
    }
    if (managing != nullptr && managing->getOnline() == 'N') {
      requestError(false, "Managing system not online", thrunode.c_str());
      return 5;
    }
    writeFrom();
  } else {
    sql.put(" FROM %s", name);
    // The nodes' names are picked under the cache lock and written after it, as copies: a
    // cache may be reloaded as soon as the lock is let go.
    std::vector<std::optional<std::string>> targets;  // empty: this hub itself
    const char* dot = std::strchr(table_->TableName(), '.');
    std::string appl = dot ? std::string(table_->TableName(), static_cast<size_t>(dot - table_->TableName())) : "";
    WSQL_AllTargets(hub_, table_->TableName(), appl, nodeId, &targets);
    cache.reset();
    for (size_t i = 0; i < targets.size(); ++i) {
      sql.put("%s", i ? "," : " AT (");
      sql.putQuoted(targets[i] ? targets[i]->c_str() : hubNodeLabel(), kQuote);
    }
    if (!targets.empty()) sql.put(") ");
    sql.put(" %s %s", h2, w2);
  }
  cache.reset();
  if (record->thrunode == nullptr && !thrunode.empty()) {
    // The record keeps borrowed texts: the resolved node stays in the request.
    routedNode_ = thrunode;
    record->thrunode = routedNode_.c_str();
  }

  // 4. Request parameters.
  for (int i = 0; i < record->numParma && i < WSQL_MAX_PARMA; ++i) {
    const char* key = record->parma[i].name ? record->parma[i].name : "";
    const char* value = record->parma[i].value ? record->parma[i].value : "";
    sql.put("%s SYSTEM.PARMA(", i ? " AND" : "");
    sql.putQuoted(key, kQuote);
    sql.put(", ");
    sql.putQuoted(value, kQuote);
    sql.put(", %d)", static_cast<int>(std::strlen(value)));
  }

  // 5. Filters.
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
    if (!WSQL_IsIdentifier(filter.column, true)) {
      WGX_TRACE(TRC_ERROR, "Filter column name refused: %s", filter.column ? filter.column : "");
      requestError(true, "Invalid column name", filter.column);
      return 6;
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
    if (getType() & WSQL_T_INPUT) {
      sql.put("%s %s %s ?", joiner, filter.column, oper);
      continue;
    }
    int32_t type = column ? column->GetType() : (character ? WSQL_TYPE_CHAR : 0);
    const char* value = filter.value ? filter.value : "";
    sql.put("%s %s %s ", joiner, filter.column, oper);
    if (type == WSQL_TYPE_NCHAR) {
      sql.put(" N");
      sql.putQuoted(value, kQuote);
    } else if (type == WSQL_TYPE_CHAR ||
               (type != WSQL_TYPE_INTEGER && record->numColumns > 0 && (record->methods & WSQL_M_ACTION)) ||
               column == nullptr || !WSQL_IsNumber(value)) {
      // A value written bare must be a number; any other text stays a literal.
      sql.putQuoted(value, kQuote);
    } else {
      sql.put("%s", value);
    }
  }
  if (sql.overflow()) {
    WGX_TRACE(TRC_ERROR, "SQL text exceeds %d characters", WSQL_SQL_TEXT_SIZE - 1);
    return 7;
  }
  WGX_TRACE(TRC_DETAIL, "Using SQL: %s", sql_);
  return 0;
}
