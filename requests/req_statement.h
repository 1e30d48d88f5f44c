// The statement builder: the SQL text of a request, made from its record and the catalog
// table it addresses (SELECT with its routing, INSERT, UPDATE, DELETE), and the input
// values that fill its parameter markers before each run.
//
// Client text never changes what a statement does: column and table names must be
// identifiers (else status 6, with a request error recorded on the request's server),
// literal values have their quote character doubled, and a value is written without quotes
// only when it is a number. A statement that does not fit the SQL text gives status 7 and
// is never used (the text is left empty).
//
// Statuses of build: 0; 5 no table of the record, no values to insert or update, or the
// managing system of the target is offline; 6 as above, or an update or delete without a
// condition; 7 the statement does not fit.
//
// One builder belongs to one request and is used by the one call using it.
#ifndef WEBSQL_REQUESTS_REQ_STATEMENT_H
#define WEBSQL_REQUESTS_REQ_STATEMENT_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sqlclient.h"
#include "requests/prs_record.h"

class WSQL_Hub;
class WSQL_HttpServer;
class WSQL_Table;
class WSQL_SqlText;
class DS_SQLSelect;

enum : int {
  WSQL_SQL_TEXT_SIZE = 8096,  // the SQL text, terminator included
};

// The paging of a select: at most `limit` rows after the first `offset` ones.
struct WSQL_Paging {
  bool asked = false;  // the record gave a limit or an offset
  int64_t limit = 0;   // 0: no limit given (only an offset)
  int64_t offset = 0;
};

// The largest limit and offset a record may ask for: a limit past the rows any answer
// holds, an offset that fits the service description's xsd:int.
constexpr int64_t WSQL_MAX_PAGE_LIMIT = 1000000000;
constexpr int64_t WSQL_MAX_PAGE_OFFSET = 2147483647;

// The paging of `record`: its limit (1..WSQL_MAX_PAGE_LIMIT) and offset
// (0..WSQL_MAX_PAGE_OFFSET) as decimal digits. 0, or 6 for a text that is no such number
// (*which then names the element: "limit" or "offset").
[[nodiscard]] int WSQL_ReadPaging(const WSQL_Request_t* record, WSQL_Paging* paging, const char** which);

class WSQL_StatementBuilder {
 public:
  // What build made (the request's type flags take it).
  enum Kind : uint32_t { KIND_SELECT, KIND_INSERT, KIND_DELETE, KIND_UPDATE };

  // `hub` is borrowed; `server` is the request's slot of the server of the call using it
  // (borrowed, read at each request error; a null server records none).
  WSQL_StatementBuilder(WSQL_Hub* hub, const std::atomic<WSQL_HttpServer*>& server);
  virtual ~WSQL_StatementBuilder() = default;
  WSQL_StatementBuilder(const WSQL_StatementBuilder&) = delete;
  WSQL_StatementBuilder& operator=(const WSQL_StatementBuilder&) = delete;

  // The statement of `record` on `table` (not null) by `action` ("insert", "delete",
  // "update" in any case; anything else, null too, a select) into the SQL text; *kind gets
  // what was built. `markers`: values are parameter markers set by setInput before each
  // run. On failure the text is empty.
  [[nodiscard]] int build(WSQL_Request_t* record, const char* action, WSQL_Table* table, bool markers, Kind* kind);
  // The paging of the built select (not asked for any other statement). A select with
  // paging ends with "LIMIT ? OFFSET ?", whose values setInput binds after the filters'
  // (limit + 1 rows, so that the writer can tell whether more rows follow; without a limit
  // every row, LIMIT -1 in SQLite's and ALL in PostgreSQL's sense, written as a marker too).
  const WSQL_Paging& paging() const { return paging_; }
  // The statement, terminated (empty until built).
  const char* text() const { return sql_; }
  // The statement is the record's pre-built SQL (its result columns are the request's
  // own, and the catalog is never changed by them).
  bool clientStatement() const { return clientStatement_; }

  // Sets the input values of `main` from the record's values (or, for a select, its filter
  // values); an empty value takes the column of `auxRow` (the auxiliary row, may be null)
  // at its position; then the markers of `paging` (see paging()). `select`: the statement
  // is a select. 0 or the first failing status.
  [[nodiscard]] static int setInput(DS_SQLSelect* main, SqlDescriptor* auxRow, WSQL_Request_t* record, bool select,
                                    const WSQL_Paging& paging = WSQL_Paging());

  // SQL operator of an operator name (EQ, NE, GE, LE, LT, GT, AND, OR, LIKE, any case);
  // the empty text for anything else.
  static const char* filterOper(const char* name);
  // A copy of `table` with a leading WRITETIME (Write_Time) column; the caller owns it.
  static WSQL_Table* CreateHistoricalTable(WSQL_Table* table);
  // The node label of `hub` itself in an AT list: its node id inside the hub server (START
  // mode, a feature word that is not negative, a node id known), else "*HUB".
  static const char* hubNodeLabel(const WSQL_Hub* hub);

 private:
  // The SELECT of a record: its pre-built SQL, or the select list, the FROM part with its
  // routing, the parameters and the filters (statuses as build).
  [[nodiscard]] int buildSQL(WSQL_Request_t* record);
  [[nodiscard]] int buildInsertSQL(WSQL_Request_t* record);
  [[nodiscard]] int buildUpdateSQL(WSQL_Request_t* record);
  [[nodiscard]] int buildDeleteSQL(WSQL_Request_t* record);
  // The pieces of buildSQL: the select list (6), the FROM part (5, 6), the routing of a
  // target to its managing system (*thrunode; 5 when that system is offline), the nodes of
  // an all-nodes request (copies taken under the cache lock; this hub under its label), the
  // filters (6).
  [[nodiscard]] int putSelectList(WSQL_Request_t* record, WSQL_SqlText& sql);
  [[nodiscard]] int putFrom(WSQL_Request_t* record, WSQL_SqlText& sql);
  [[nodiscard]] int routeToManager(WSQL_Request_t* record, std::string* thrunode);
  std::vector<std::string> allNodeTargets();
  [[nodiscard]] int putFilters(WSQL_Request_t* record, WSQL_SqlText& sql);
  // The record's paging into paging_, refused (6, with a client error) when it is no
  // number or the statement cannot be paged: the client's own SQL, a change, a persisted
  // request or one whose input comes from another statement.
  [[nodiscard]] int readPaging(WSQL_Request_t* record, bool select);
  // Records a request error on the server of the call, when there is one.
  void requestError(bool client, const char* message, const char* detail);

  WSQL_Hub* hub_;                                 // borrowed
  const std::atomic<WSQL_HttpServer*>& server_;   // the request's
  WSQL_Table* table_ = nullptr;                   // of the statement being built, borrowed
  bool markers_ = false;                          // values as parameter markers
  bool clientStatement_ = false;                  // sql_ is the record's pre-built SQL
  std::string routedNode_;                        // the routing node the FROM part resolved
  WSQL_Paging paging_;                            // of the built select
  char sql_[WSQL_SQL_TEXT_SIZE];                  // the statement, terminated
};

#endif
