// INSERT, UPDATE and DELETE statements of a request record.
//
// Column and table names must be identifiers (else status 6 with a request error); values
// are written with their quote character doubled; a value written without quotes must be
// a number, other texts are written as literals. Status 7 when the statement does not fit.
#include <cstring>

#include "catalog/catalog.h"
#include "hub/hub.h"
#include "platform/status.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "requests/req_statement.h"
#include "requests/req_sqltext.h"

// Turns one request record into SQL text in the builder's sql_ buffer, one method per kind of
// change. Each method settles how many entries it may read, refuses what it cannot build, appends
// the pieces through WSQL_SqlText and tests for overflow once at the end. Values mostly go through
// QuotingFor, which picks the quoting, and PutValue, which writes it; the filter values of a
// delete are quoted directly. Only a result of 0 means sql_ holds a whole statement, because a bad
// column name is found while the text is already being written.
WGX_TRACE_UNIT("req_change");

namespace {

// Both characters are written even when blank: "12" for an integer column gives a blank prefix, a
// blank, 12 and a blank, while abc for an NCHAR column gives N"abc".
struct Quoting {
  char prefix;  // ' ' or 'N'
  char quote;   // ' ' (none) or '"'
};

// Prefix and quote character by column type; "0" is never quoted.
Quoting QuotingFor(int32_t type, const char* value) {
  Quoting q{' ', '"'};
  switch (SqlBaseType(type)) {
    case SQL_TYPE_SHORT: case SQL_TYPE_DOUBLE: case SQL_TYPE_DECIMAL: case SQL_TYPE_INTEGER: case SQL_TYPE_SMALLINT:
    case SQL_TYPE_FLOAT: case SQL_TYPE_UNSIGNED: case SQL_TYPE_BYTES:
      q.quote = ' ';
      break;
    case SQL_TYPE_NVARCHAR: case SQL_TYPE_NCHAR:
      q.prefix = 'N';
      break;
    default:
      break;
  }
  // The value is looked at after the type has chosen and can overrule it both ways. "0" loses its
  // quotes even for a text column, and abc for an integer column gets them back, so it reaches the
  // statement as a literal and not as bare SQL text.
  if (std::strcmp(value, "0") == 0) q.quote = ' ';
  // Only a number may stand without quotes.
  if (q.quote == ' ' && !WSQL_IsNumber(value)) q.quote = '"';
  return q;
}

// prefix, quote, value, quote (the quote doubled inside when there is one).
void PutValue(WSQL_SqlText& sql, const Quoting& q, const char* value) {
  sql.put("%c", q.prefix);
  // Doubling keeps a quote in the value from ending the literal: a"b is written as "a""b".
  if (q.quote == '"') sql.putQuoted(value, '"');
  else sql.put("%c%s%c", q.quote, value, q.quote);
}

}  // namespace

// The routing node of a change statement: the record's thrunode unless it is the hub.
static const char* ChangeNode(WSQL_Request_t* record, WSQL_Hub* hub) {
  // A null result means the hub itself; insert and delete then write "*HUB", and update leaves the
  // AT clause out. When the hub has no node ID, any non-empty thrunode is taken as a different
  // node.
  const char* node = hub->getNodeID();
  if (record->thrunode != nullptr && record->thrunode[0] != '\0' &&
      (node == nullptr || std::strcmp(record->thrunode, node) != 0)) {
    return record->thrunode;
  }
  return nullptr;
}

// A delete or update changes only the rows its conditions name; without any it is refused
// (a client fault) rather than changing every row of the table.
static const char kNoCondition[] = "A delete or update needs a condition.";

int WSQL_StatementBuilder::buildDeleteSQL(WSQL_Request_t* record) {
  WGX_TRACE_ENTRY;
  if (!SqlIsIdentifier(record->table, true)) {
    requestError(true, "Invalid object name", record->table);
    return WSQL_ST_INVALID;
  }
  // The conditions: the filters, then the columns of the record's row (column = value).
  const int filters = record->numFilters < WSQL_MAX_FILTERS ? record->numFilters : WSQL_MAX_FILTERS;
  // Names and values are paired by index, so only indexes present in both arrays may be read: 5
  // values with 3 columns give 3 conditions. A negative count becomes 0, which lets the test below
  // see that there is no condition.
  int items = record->numValues < static_cast<int>(record->numColumns) ? record->numValues
                                                                      : static_cast<int>(record->numColumns);
  if (items < 0) items = 0;
  if (filters <= 0 && items == 0) {
    WGX_TRACE(TRC_ERROR, "Delete from %s without a condition refused", record->table);
    requestError(true, kNoCondition, record->table);
    return WSQL_ST_INVALID;
  }
  WSQL_SqlText sql(sql_, sizeof(sql_));
  const char* node = ChangeNode(record, hub_);
  sql.put("DELETE FROM %s AT (", record->table);
  sql.putQuoted(node ? node : "*HUB", '"');
  sql.put(") WHERE ");
  // Counts conditions across both loops, so the AND is left out only before the very first one.
  // With two filters and one column, the column is reached with written at 2 and gets its AND;
  // with no filters it starts the clause itself.
  int written = 0;
  for (int i = 0; i < filters; ++i, ++written) {
    const WSQL_Filter_t& f = record->filters[i];
    if (!SqlIsIdentifier(f.column, true)) {
      requestError(true, "Invalid column name", f.column);
      return WSQL_ST_INVALID;
    }
    sql.put("%s %s %s ", written ? " AND " : "", f.column, filterOper(f.oper));
    sql.putQuoted(f.value ? f.value : "", '"');
  }
  for (int i = 0; i < items; ++i, ++written) {
    const char* name = record->columns[i];
    const char* value = record->values[i] ? record->values[i] : "";
    if (!SqlIsIdentifier(name, false)) {
      requestError(true, "Invalid column name", name);
      return WSQL_ST_INVALID;
    }
    // A column the catalog lacks is not an error here: type 0 is passed and the statement is still
    // built.
    WSQL_Column* column = table_->GetColumn(name);
    sql.put("%s %s = ", written ? " AND " : "", name);
    PutValue(sql, QuotingFor(column ? column->GetType() : 0, value), value);
  }
  // Overflow is remembered by the text object, so the single test here covers every put above. It
  // must stay ahead of the success return, or a cut-off WHERE clause could be taken for a complete
  // one.
  if (sql.overflow()) return WSQL_ST_NO_STORAGE;
  WGX_TRACE(TRC_DETAIL, "Using SQL: %s", sql_);
  return 0;
}

int WSQL_StatementBuilder::buildInsertSQL(WSQL_Request_t* record) {
  WGX_TRACE_ENTRY;
  // The row's values take precedence; the filters serve as column and value pairs only when there
  // are no values, and their operators are then ignored. Each source has its own upper bound: the
  // number of columns for values, WSQL_MAX_FILTERS for filters.
  const bool fromValues = record->numValues > 0;
  int count = fromValues ? record->numValues : record->numFilters;
  if (fromValues && count > static_cast<int>(record->numColumns)) count = static_cast<int>(record->numColumns);
  if (!fromValues && count > WSQL_MAX_FILTERS) count = WSQL_MAX_FILTERS;
  if (count <= 0) return WSQL_ST_NOT_FOUND;
  if (!SqlIsIdentifier(record->table, true)) {
    requestError(true, "Invalid object name", record->table);
    return WSQL_ST_INVALID;
  }
  // These two hide which source is in use, so the name list and the value list below run over the
  // same indexes and stay in step. A null value becomes an empty text.
  auto nameOf = [&](int i) { return fromValues ? record->columns[i] : record->filters[i].column; };
  auto valueOf = [&](int i) {
    const char* v = fromValues ? record->values[i] : record->filters[i].value;
    return v ? v : "";
  };
  WSQL_SqlText sql(sql_, sizeof(sql_));
  const char* node = ChangeNode(record, hub_);
  sql.put("INSERT INTO %s AT (", record->table);
  sql.putQuoted(node ? node : "*HUB", '"');
  sql.put(") (");
  for (int i = 0; i < count; ++i) {
    const char* name = nameOf(i);
    if (!SqlIsIdentifier(name, false)) {
      requestError(true, "Invalid column name", name);
      return WSQL_ST_INVALID;
    }
    WGX_TRACE(TRC_DETAIL, "Column %d: %p %s", i, static_cast<const void*>(name), name);
    sql.put("%c%s", i ? ',' : ' ', name);
  }
  sql.put(") VALUES(");
  // Affects only the trace level for unknown columns; the statement comes out the same. Reading
  // the name here requires table_ to be set.
  const bool quiet = std::strncmp(table_->TableName(), "Q7SRV.", 6) == 0;
  for (int i = 0; i < count; ++i) {
    char after = i + 1 < count ? ',' : ' ';
    // With markers_ set, no value text enters the statement. Columns A and B give "( A,B) VALUES(
    // ?, ? )", and the values must later be supplied in this same column order.
    if (markers_) {
      sql.put(" ?%c", after);
      continue;
    }
    WSQL_Column* column = table_->GetColumn(nameOf(i));
    if (column == nullptr) {
      if (quiet) {
        WGX_TRACE(TRC_DETAIL, "Table %s Column %d: %p %s not found.  using default datatype.", table_->TableName(), i,
                  static_cast<const void*>(nameOf(i)), nameOf(i));
      } else {
        WGX_TRACE(TRC_ERROR, "Table %s Column %d: %p %s not found.  using default datatype.", table_->TableName(), i,
                  static_cast<const void*>(nameOf(i)), nameOf(i));
      }
    }
    PutValue(sql, QuotingFor(column ? column->GetType() : 0, valueOf(i)), valueOf(i));
    sql.put("%c", after);
  }
  sql.put(")");
  if (sql.overflow()) return WSQL_ST_NO_STORAGE;
  WGX_TRACE(TRC_DETAIL, "Using SQL: %s", sql_);
  return 0;
}

int WSQL_StatementBuilder::buildUpdateSQL(WSQL_Request_t* record) {
  WGX_TRACE_ENTRY;
  int count = record->numValues;
  if (count > static_cast<int>(record->numColumns)) count = static_cast<int>(record->numColumns);
  if (count <= 0) return WSQL_ST_NOT_FOUND;
  if (!SqlIsIdentifier(record->table, true)) {
    requestError(true, "Invalid object name", record->table);
    return WSQL_ST_INVALID;
  }
  // Unlike in a delete, the row's columns cannot count as conditions here, since they are what SET
  // assigns. Only filters can limit the rows.
  if (record->numFilters <= 0) {
    WGX_TRACE(TRC_ERROR, "Update of %s without a condition refused", record->table);
    requestError(true, kNoCondition, record->table);
    return WSQL_ST_INVALID;
  }
  const bool quiet = std::strncmp(table_->TableName(), "Q7SRV.", 6) == 0;
  // Shared by the SET list and the WHERE clause, so a column is quoted by the same type in both.
  auto typeOf = [&](const char* name) -> int32_t {
    WSQL_Column* column = table_->GetColumn(name);
    if (column != nullptr) return column->GetType();
    if (quiet) {
      WGX_TRACE(TRC_DETAIL, "Table %s Column %s not found.  using default datatype.", table_->TableName(), name);
    } else {
      WGX_TRACE(TRC_ERROR, "Table %s Column %s not found.  using default datatype.", table_->TableName(), name);
    }
    return 0;
  };
  WSQL_SqlText sql(sql_, sizeof(sql_));
  sql.put("UPDATE %s ", record->table);
  if (const char* node = ChangeNode(record, hub_)) {
    sql.put("AT (");
    sql.putQuoted(node, '"');
    sql.put(") ");
  }
  sql.put("SET ");
  for (int i = 0; i < count; ++i) {
    const char* name = record->columns[i];
    const char* value = record->values[i] ? record->values[i] : "";
    if (!SqlIsIdentifier(name, false)) {
      requestError(true, "Invalid column name", name);
      return WSQL_ST_INVALID;
    }
    sql.put("%s = ", name);
    PutValue(sql, QuotingFor(typeOf(name), value), value);
    sql.put("%c", i + 1 < count ? ',' : ' ');
  }
  sql.put("WHERE ");
  // The test above guarantees at least one filter, so WHERE is never left empty. Filters beyond
  // WSQL_MAX_FILTERS are not read.
  int filters = record->numFilters < WSQL_MAX_FILTERS ? record->numFilters : WSQL_MAX_FILTERS;
  for (int i = 0; i < filters; ++i) {
    const WSQL_Filter_t& f = record->filters[i];
    const char* value = f.value ? f.value : "";
    if (!SqlIsIdentifier(f.column, false)) {
      requestError(true, "Invalid column name", f.column);
      return WSQL_ST_INVALID;
    }
    sql.put("%s %s ", f.column, filterOper(f.oper));
    PutValue(sql, QuotingFor(typeOf(f.column), value), value);
    sql.put(" %s", i + 1 < filters ? "AND " : "");
  }
  if (sql.overflow()) return WSQL_ST_NO_STORAGE;
  WGX_TRACE(TRC_DETAIL, "Using SQL: %s", sql_);
  return 0;
}
