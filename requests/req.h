// A client request against one hub: the SQL text built for it, the data-server requests
// that run it, the catalog table it addresses, the login it runs under and its place in
// the request registry.
//
// Life: the starter constructs it (registered, active), InitReq builds the statement,
// Start logs on and creates, Fetch / WriteResponse write the answer, then Done and delete.
// A persisted request stays registered, inactive, under its handle (alias); a later call of
// the same user finds it with locateRequest, feeds new input values and fetches again. The
// expiry thread deletes persisted requests left unused for requestExpiry seconds (setting
// WGX_REQUEST_EXPIRY, default 3600) and cancels (status 1009) expired asynchronous ones
// that wait for their completion.
//
// Statuses: 0 success; 5 no table / nothing to do / managing system offline / no main
// request; 6 refused by the access lists, malformed input, wrong state; 7 the statement
// does not fit the SQL text; 8 an abnormal end was caught; 1009 cancelled; others are the
// data-server client's.
//
// Locks: the registry lock of a request's shard (recursive) serialises locateRequest, the
// expiry scan and terminate for that request; within it a request's completion-event
// mutex, then the data-server requests' locks. A request is used by one call at a time
// (the active bit); its fields other than the state bits, the expiry and the server
// pointer belong to that call.
#ifndef WEBSQL_REQUESTS_REQ_H
#define WEBSQL_REQUESTS_REQ_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/lst.h"
#include "platform/sqlclient.h"
#include "requests/prs_record.h"
#include "requests/req_event.h"

class WSQL_Hub;
class WSQL_HttpServer;
class WSQL_Table;
class WSQL_Column;
class DS_SQLSelect;
class WSQL_SqlText;

// Type flags (getType()): the record's flags plus these.
enum : uint32_t {
  WSQL_T_SOAP = 0x80000000u,         // logs on with the caller's own login
  WSQL_T_AUXILIARY = 0x10000000u,    // has an auxiliary request (the record's subSql)
  WSQL_T_SELECT = 0x08000000u,
  WSQL_T_INSERT = 0x04000000u,
  WSQL_T_DELETE = 0x02000000u,
  WSQL_T_UPDATE = 0x01000000u,
  WSQL_T_INPUT = 0x00800000u,        // parameter markers: values set before each run
  WSQL_T_ASYNC = 0x00200000u,        // completes through the exit record and the event
  WSQL_T_PERSIST = 0x00100000u,      // with WSQL_T_ASYNC for persisted requests
};

// State flags.
enum : uint32_t {
  WSQL_S_PERSISTED = 0x80000000u,
  WSQL_S_ACTIVE = 0x40000000u,
  WSQL_S_TERM_WAIT = 0x00000800u,    // terminate waits for this request to end
  WSQL_S_WAITING = 0x00000100u,      // a thread waits on the completion event
};

enum : int {
  WSQL_SQL_TEXT_SIZE = 8096,      // the SQL text, terminator included
  WSQL_STATUS_CANCELLED = 1009,
};

// The element name under which an answer writes a result column or a query key `name`;
// `position` (from 1) names an empty one. A name made of ASCII letters, digits, "_", "-"
// and "." that begins with a letter or "_" stays as it is. Otherwise every run of other
// bytes (blanks, punctuation, bytes of UTF-8 sequences) becomes one "_", and a "_" is put
// before a result that begins with a digit, "-" or "."; the empty name is COLUMN_<position>.
// Examples: "COUNT ( * )" gives COUNT_, "1 < 2" gives _1_2, "Node:name" gives Node_name.
std::string WSQL_ElementName(const std::string& name, int position);

class WSQL_Request {
 public:
  enum ResultsType { RESULTS_TEMPLATES = 0, RESULTS_MANAGED_OBJECTS = 1, RESULTS_NODES = 2 };

  // Registry. initialize creates the registry and starts the expiry thread (0, or the
  // thread creation's status); terminate stops the thread, cancels waiting requests,
  // deletes inactive persisted ones and gives running ones 10 seconds (always 0).
  static int initialize();
  static int terminate();
  // The expiry thread's body: a scan every 60 seconds until the registry timer is posted.
  static void* deleteExpiredRequests(void* list);
  // One expiry scan as of `now` (seconds): deletes expired inactive persisted requests and
  // cancels expired asynchronous ones whose thread waits. Returns the number deleted.
  static int scanExpiredRequests(int64_t now);
  // The registered request of `alias` when it was made by the same user (`userId`, a
  // 16-character area) and no other call is using it: marked active, its server replaced.
  // Otherwise null, and nothing changes.
  static WSQL_Request* locateRequest(unsigned int alias, WSQL_HttpServer* server, const char* userId);
  // Completion routine of asynchronous data-server requests; `request` carries the alias.
  static void Exit(long status, void* request);
  // Number of registered requests (0 when the registry is not running).
  static uint32_t registeredRequests();
  // Number of persisted places held (see reservePersisted).
  static uint32_t persistedRequests();
  // The expiry interval in seconds.
  static int32_t expiryInterval();

  // A new, active, registered request.
  WSQL_Request(WSQL_Hub* hub, WSQL_HttpServer* server);
  // Unregisters and frees; the data-server requests are destroyed (not closed).
  virtual ~WSQL_Request();
  WSQL_Request(const WSQL_Request&) = delete;
  WSQL_Request& operator=(const WSQL_Request&) = delete;

  // Closes and drops the data-server requests (an open main request is left open after
  // status 1009). Returns 0.
  int Done(int status);
  void setExpiry();
  // Takes one of the places of persisted requests for this request of user `userId` (a
  // 16-character area): 0; 6 when the user holds WGX_MAX_PERSISTED_PER_USER (default 200)
  // already; 7 when WGX_MAX_PERSISTED (default 2000) are held in all. The place is given
  // back when the request is destroyed (expired, ended, or refused).
  int reservePersisted(const char* userId);
  // An inactive persisted request holds no database connection of its own: park gives the
  // main request's connection back when a call leaves the request, unpark takes one again
  // for the call that resumes it (input values kept). 0, or the data-server status.
  int park();
  int unpark();
  int hasExpired(int64_t now) const { return now >= expiry_.load() ? 1 : 0; }
  int isActive() const { return (state_.load() & WSQL_S_ACTIVE) ? 1 : 0; }
  int isPersisted() const { return (state_.load() & WSQL_S_PERSISTED) ? 1 : 0; }
  void deactiveRequest() { state_.fetch_and(~WSQL_S_ACTIVE); }
  uint32_t getType() const { return type_.load(); }
  uint32_t getState() const { return state_.load(); }
  uint32_t getAlias() const { return alias_; }
  const char* getSQL() const { return sql_; }
  WSQL_Table* getTable() const { return table_; }
  DS_SQLSelect* getMainRequest() const { return main_; }
  DS_SQLSelect* getAuxRequest() const { return aux_; }
  WSQL_Hub* getHub() const { return hub_; }
  WSQL_HttpServer* getServer() const { return server_.load(); }

  // Building: InitReq answers 0; 5 no table, or no values to insert or update; 6 a name that is no identifier, or a change
  // without a condition; 7 the statement does not fit; 8 an abnormal end was caught.
  int InitReq(WSQL_Request_t* record, const char* action);
  // Makes a select on `sql` (borrowed; must outlive the request) the main request. 0.
  int InitializeAuxReq(const char* sql);
  // The statement of a record: its pre-built SQL, or a SELECT made of the select list, the
  // FROM part with its routing, the parameters and the filters. 0; 5 the managing system is
  // offline; 6 a column or table name is no identifier (request error recorded); 7 the
  // statement does not fit the SQL text.
  int buildSQL(WSQL_Request_t* record);
  // INSERT, UPDATE, DELETE of a record: 0; 5 no values to write; 6 a name that is no
  // identifier, or an update or delete without a condition; 7 the statement does not fit.
  int buildInsertSQL(WSQL_Request_t* record);
  int buildUpdateSQL(WSQL_Request_t* record);
  int buildDeleteSQL(WSQL_Request_t* record);
  // SQL operator of an operator name (EQ, NE, GE, LE, LT, GT, AND, OR, LIKE, any case);
  // the empty text for anything else.
  static const char* filterOper(const char* name);
  // Sets the main request's input values from the record (or the auxiliary row). 0 or the
  // first failing status.
  int buildInput(WSQL_Request_t* record);
  // A copy of `table` with a leading WRITETIME (Write_Time) column; the caller owns it.
  static WSQL_Table* CreateHistoricalTable(WSQL_Table* table);

  // Running.
  // Records the answer to a refused log-on of `user` (at most 16 characters) at `hub`:
  // "QRV logon validation failed." for the statuses of refused credentials, "HUB Version is
  // incompatible." for 107 at a hub without national-language support, otherwise "Unable
  // to connect to QRV." (client faults).
  static void reportLogOnFailure(WSQL_HttpServer* server, WSQL_Hub* hub, int status, const char* user);
  // Access check, log-on, creation (and the auxiliary runs): 0; 5 nothing to start; 6 the
  // access lists refuse the request ("Hub User Access List Validation Failed."), a protocol
  // error or a request in the wrong state; 8 an abnormal end was caught; otherwise the data
  // server's status (a refused log-on is reported with reportLogOnFailure).
  int Start();
  // 0, or 6 when the hub's access lists refuse the request.
  int verifyUser();
  // What the request changes, as its audit record names it ("insert", "update", "delete",
  // "sql", "command", or the method: "QW_Alert", "QW_WTO", "QW_Thresholds", "QW_Activate"
  // ...), or null for a request that changes nothing. Needs the record (while starting).
  const char* changeKind() const;
  // After a call has run the request: its audit record with the call's status, when Start
  // found it to be a change (req_audit.cpp).
  void recordChange(int status);
  // SOAP answer into the server's buffer; `action` may be null. 7 with the server fault
  // "Unable to build the answer." when the answer cannot be built whole.
  int Fetch(const char* action, bool unused = false);
  int Process(const char* action);
  // Query-string answer document, built whole, then written and sent: 0; 7 when it cannot
  // be built whole (nothing is sent; the server fault "Unable to build the answer." is
  // recorded).
  int WriteResponse();

  // Result rows.
  // Lists one column per result column (resultColumn) for the fetch loop of `list`.
  void cacheAttributes(LinkedList* list, SqlDescriptor* descriptor);
  // 0, or 7 when the row cannot be written whole (answerStatus(), or a column list shorter
  // than the row).
  int writeRow(SqlDescriptor* descriptor, LinkedList* list);
  // Nested result tables of a RESULTS value of `length` bytes (the last one is dropped).
  int writeResultColumn(const char* value, unsigned long length);
  static int getInt(const char* value, int length);
  // 0, or 7 when the answer cannot be written whole (the reading then stops).
  int buildEventsXML();
  // Rows to cache objects (hub/cache.h): a new list without lock and destroy function, or
  // null. For RESULTS_NODES, `buffer` (size + 1 bytes) gets the thrunode of a "V" row.
  LinkedList* GetResults(ResultsType type, char* buffer, int size);

  // The placeholder listed for a result column the table does not know: written under the
  // result column's own name.
  static WSQL_Column _unknownColumn;

 protected:
  // Records a request error on the server of the call, when there is one.
  void requestError(bool client, const char* message, const char* detail);
  // "table user[client] (address) alias" for traces (the calling thread's own request, or a
  // persisted one); "(address) alias" for another thread's request being set up.
  std::string describe() const;
  std::string describeFull() const;
  std::string describeShort() const;
  // The node label of the hub itself in an AT list.
  const char* hubNodeLabel() const;
  // Appends through the server: the server's status (0 without a server, which writes
  // nothing). The response buffer remembers a failed append (foundation/util.h), so the
  // writers check answerStatus() once at the end of a row or of the answer.
  int out(const char* text);
  int outUTF8(const char* text);
  int outText(const char* text);
  int outTextUTF8(const char* text);
  // 0 while the answer in the server's buffer is whole; 7 when an append to it failed or the
  // server has no buffer (0 without a server).
  int answerStatus() const;
  // Records the server fault of an answer that cannot be built ("Unable to build the
  // answer.") and returns 7.
  int answerFailed();
  // Writes the rows of the open main request (DATA, ROW ...); the number written. *status
  // gets 0, 7 when the rows could not be written whole (the fetching then stops), or the
  // data server's status of a fetch that failed before the end of the rows (its fault recorded).
  int writeRows(int* status);
  // The pieces of buildSQL (status 0 or as buildSQL's): the select list (6), the FROM part
  // (5, 6), the routing of a target to its managing system (*thrunode, 5 when that system is
  // offline), the nodes of an all-nodes request (copies taken under the cache lock; this
  // hub under its label), the filters (6).
  int putSelectList(WSQL_Request_t* record, WSQL_SqlText& sql);
  int putFrom(WSQL_Request_t* record, WSQL_SqlText& sql);
  int routeToManager(WSQL_Request_t* record, std::string* thrunode);
  std::vector<std::string> allNodeTargets();
  int putFilters(WSQL_Request_t* record, WSQL_SqlText& sql);
  // The element tags of the result columns of `list` for its fetch loop (rowColumns_).
  void makeRowColumns(SqlDescriptor* descriptor, LinkedList* list);
  // The table rules of a row's character value `name` (*text, changed in place):
  // SYSTEM.SYSTABLES gathers the row's table name (*titled: its catalog table, or null),
  // Q7SRV.INODESTS keeps the row's NODE and names a THRUNODE by its managing system.
  void applyRowRule(const char* name, bool sysTables, bool nodeStatus, std::string* text, WSQL_Table** titled);
  // Records the server fault of a data-server status (cancelled, time-out, stop, or `what`
  // with the status) on the request's server.
  void recordDataServerFault(int status, const char* what);
  // The column listed for result column `name` of data-server type `type`:
  // - a statement built here: the table's column of that name, whose type becomes `type`
  //   (the catalog follows the data server); for a name the table lacks, a new column
  //   appended to a run-time (dynamic) table, else the placeholder _unknownColumn;
  // - the client's own statement (pre-built SQL): the table's column when its type is
  //   `type`, otherwise a copy of it with that type, or a new column of that name; these
  //   belong to the request. The client's statement never changes the catalog.
  // Never null. Columns the request owns live until the next fetch loop's list is made
  // (dropResultColumns) or the request ends.
  WSQL_Column* resultColumn(const std::string& name, int32_t type);
  void dropResultColumns();
  // True when result columns the table does not know are listed under their own names:
  // the statement is the client's own, or the table is a run-time one.
  bool openResultColumns() const;

  char sql_[WSQL_SQL_TEXT_SIZE];       // the statement, terminated
  WSQL_Table* table_ = nullptr;        // catalog table (or an owned copy)
  DS_SQLSelect* main_ = nullptr;       // owned
  DS_SQLSelect* aux_ = nullptr;        // owned
  uint8_t nestedResults_ = 0;          // a RESULTS column holds nested tables
  uint8_t ownsTable_ = 0;              // table_ is a copy deleted with the request
  uint8_t clientStatement_ = 0;        // sql_ is the record's pre-built SQL
  std::atomic<uint32_t> type_{0};      // WSQL_T_* and the record's flags
  WSQL_Hub* hub_;                      // borrowed
  SqlLogin* userLogin_ = nullptr;      // null or &loginCopy_
  WSQL_Request_t* record_ = nullptr;   // borrowed while starting
  uint32_t alias_ = 0;                 // handle in the alias registry
  std::atomic<int64_t> expiry_{0};     // seconds after which a persisted request expires
  std::atomic<WSQL_HttpServer*> server_;  // server of the call using the request
  std::atomic<uint32_t> state_{0};     // WSQL_S_* bits
  SqlLogin loginCopy_{};               // user id, password, client address
  const char* changeKind_ = nullptr;   // set by Start: changeKind() of the record (static text)
  std::string persistedUser_;          // the user holding a persisted place ...
  bool holdsPersistedPlace_ = false;   // ... when this is set
  SqlExit exit_{};                     // kind 2, Exit, the alias (asynchronous only)
  WSQL_Event completion_;              // posted by Exit, or with 1009 on cancellation
  std::string sysTableName_;           // SYSTEM.SYSTABLES rule: the row's table name
  std::string inodeNode_;              // Q7SRV.INODESTS rule: the row's NODE value
  std::string routedNode_;             // the routing node SQL building resolved
  // The result columns of the current fetch loop and their element tags, made by
  // cacheAttributes for the list it fills (rowList_) so that rows need no list walk.
  // How a column's values are written on the plain path (writePlainRow).
  enum class PlainForm : uint8_t {
    kNone,      // only the general writer writes it
    kText,      // character text (plain, else the row goes to the general writer)
    kVarying,   // the same, for a varying value that may be longer than its entry
    kNational,  // national character text
    kNationalVarying,  // the same, varying
    kInteger,   // a 32-bit or 16-bit integer in decimal
  };
  struct RowColumn {
    WSQL_Column* column;
    std::string open;   // "<name>" or "<name dt=\"number\">" by the entry's type
    std::string close;  // "</name>\n"
    PlainForm form = PlainForm::kNone;
    size_t tagsAt = 0;  // where open and close stand, one after the other, in plainTags_
  };
  std::vector<RowColumn> rowColumns_;
  // The rows of the current fetch loop are written on the plain path (every column has a
  // plain form and the table has no rule for its values); the bytes of their fixed parts.
  bool plainRows_ = false;
  size_t plainRowBytes_ = 0;
  // Every column's tags, open then close, followed by bytes that block copies may read.
  std::string plainTags_;
  // A row of plain values written straight into the answer: 0, or -1 when a value needs
  // the general writer or the answer's storage has no room for the whole row at once
  // (nothing written then).
  int writePlainRow(SqlDescriptor* descriptor);
  static PlainForm plainFormOf(const SqlVariable* v, const WSQL_Column& column, bool nestedResults);
  const LinkedList* rowList_ = nullptr;
  // The result columns of the current fetch loop that the request owns (resultColumn).
  std::vector<std::unique_ptr<WSQL_Column>> resultColumns_;
};

#endif
