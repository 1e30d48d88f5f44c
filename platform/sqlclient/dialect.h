// The SQL dialect of the system and its translation into the SQL of a back end: SQLite or
// PostgreSQL (the target; where they differ, the rule names both).
//
// The dialect differs from the back ends' SQL in these points (each statement is
// translated before it is prepared):
// - "text", N"text", N'text' and 'text' are string literals, never identifiers; a doubled
//   quote inside stays one quote. The literal '&QIBUSER' (single quotes, that whole text)
//   is the user placeholder and becomes the path's user id; every other literal is kept
//   as written, also when it holds that text or is it in double quotes.
// - APPL.TABLE names table TABLE of application APPL, stored under the quoted name
//   "APPL.TABLE" in SQLite and as table `table` of schema `appl` in PostgreSQL (lower case;
//   quoted there only when a name holds a character beyond letters, digits and '_').
//   "SYSTEM.USERS" and "SYSTEM.SETTINGS" belong to the data server itself and cannot be
//   named, nor can SQLite's own tables and pragma functions, nor PostgreSQL's catalogs
//   (PG_*, INFORMATION_SCHEMA) and its set_config.
// - AT ("node", ...) after a table name routes the statement; every node's data lives in
//   this database, so the clause is dropped. AT anywhere else is an error.
// - HISTORY() after a table name (or its AT clause) selects the table's history "APPL.TABLE_H"
//   (appl.table_h).
// - SYSTEM.PARMA(name, value, length) is a request parameter: NODELIST restricts a table
//   with an ORIGINNODE column to managed system `value` or the members of list `value`
//   (*ALL and *ALL_QRV: every one); any other parameter is a true predicate (1, or TRUE in
//   PostgreSQL).
// - ? markers stay markers (numbered $1, $2 ... in PostgreSQL); each is matched with the column it is compared with or
//   inserted into, so that its input entry can take the column's type.
// - One statement per text: a final ';' is allowed, anything after it is refused.
// - A SELECT on a command table (Q7SRV.CLACTLCL, Q7SRV.CLACTRMT) is a command: its
//   WHERE must be "column = value" items joined by AND; the command is recorded in the
//   command log "Q7SRV.CMDLOG" and answered by the one logged row.
// - == is = in PostgreSQL.
// Bytes above 127 are allowed inside literals only.
#ifndef WEBSQL_PLATFORM_SQLCLIENT_DIALECT_H
#define WEBSQL_PLATFORM_SQLCLIENT_DIALECT_H

#include <cstddef>
#include <string>
#include <vector>

// What the translator may ask about the database.
class DialectSchema {
 public:
  virtual ~DialectSchema() = default;
  // True when stored table `table` (e.g. "Q7SRV.TNODELST") has a column `column`.
  virtual bool hasColumn(const std::string& table, const std::string& column) = 0;
};

enum class DialectKind { kSelect, kInsert, kUpdate, kDelete };

// The SQL a statement is translated into.
enum class DialectTarget { kSqlite, kPostgres };

struct DialectResult {
  DialectKind kind = DialectKind::kSelect;
  std::string sql;                         // the SQLite text (for a command: the answer query)
  std::string table;                       // the statement's main table as stored ("Q7SRV.TNODELST",
                                           // in PostgreSQL "q7srv.tnodelst")
  std::vector<std::string> markerColumns;  // per ? marker, the column it stands for, or ""
  bool command = false;                    // a select on a command table
  std::string commandInsert;               // for a command: the insert into the command log,
                                           // holding the markers (in markerColumns order)
};

// The longest statement text accepted.
constexpr size_t kDialectMaxLength = 1 << 20;

// Translates `text` (length bytes; it need not be terminated) for user `userId`. `schema`
// may be null (then NODELIST restricts nothing). Returns 0, 200 (SQL_ST_SYNTAX) for a text
// that is not a valid statement of the dialect, 201 (SQL_ST_MULTIPLE) for a second
// statement, 202 (SQL_ST_UNKNOWN) for a table reserved to the data server; *out is then
// unspecified.
// `target` chooses the SQL written; `schema` is asked with the dialect's names
// ("DEMO.DISK") whatever the target.
[[nodiscard]] int DialectTranslate(const char* text, size_t length, const std::string& userId, DialectSchema* schema,
                     DialectResult* out, DialectTarget target = DialectTarget::kSqlite);

#endif
