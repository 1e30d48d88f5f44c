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
// The request keeps the phases and what they share; the registry (req_registry.h), the
// statement builder (req_statement.h) and the row writer (req_row_writer.h) do the rest.
//
// Statuses: 0 success; 5 no table / nothing to do / managing system offline / no main
// request; 6 refused by the access lists, malformed input, wrong state; 7 the statement
// does not fit the SQL text, or the request could not be registered; 8 an abnormal end was
// caught; 1009 cancelled; others are the data-server client's.
//
// Locks: the registry lock of a request's shard serialises locateRequest, the expiry scan
// and terminate for that request; within it a request's completion-event mutex, then the
// data-server requests' locks. A request is used by one call at a time (the active bit);
// its fields other than the state bits, the expiry and the server pointer belong to that
// call.
#ifndef WEBSQL_REQUESTS_REQ_H
#define WEBSQL_REQUESTS_REQ_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/lst.h"
#include "platform/sqlclient.h"
#include "requests/prs_record.h"
#include "requests/req_registry.h"
#include "requests/req_row_writer.h"
#include "requests/req_statement.h"
#include "requests/thread_event.h"

class WSQL_Hub;
class WSQL_HttpServer;
class WSQL_Table;
class DS_SQLSelect;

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

// The statuses requests add to the general family (platform/status.h).
enum WSQL_RequestStatus : int {
  WSQL_STATUS_CANCELLED = 1009,  // cancelled by the expiry scan or the stop while waiting
};

class WSQL_Request {
 public:
  enum ResultsType { RESULTS_TEMPLATES = 0, RESULTS_MANAGED_OBJECTS = 1, RESULTS_NODES = 2 };

  // Registry (req_registry.h): initialize creates the registry and starts the expiry
  // thread (0, or the thread creation's status); terminate stops the thread, cancels
  // waiting requests, deletes inactive persisted ones and gives running ones 10 seconds
  // (always 0).
  [[nodiscard]] static int initialize() { return WSQL_RequestRegistry::initialize(); }
  static int terminate() { return WSQL_RequestRegistry::terminate(); }
  // One expiry scan as of `now` (seconds): deletes expired inactive persisted requests and
  // cancels expired asynchronous ones whose thread waits. Returns the number deleted.
  static int scanExpiredRequests(int64_t now) { return WSQL_RequestRegistry::scanExpired(now); }
  // The registered request of `alias` when it was made by the same user (`userId`, a
  // 16-character area) and no other call is using it: marked active, its server replaced.
  // Otherwise null, and nothing changes.
  static WSQL_Request* locateRequest(unsigned int alias, WSQL_HttpServer* server, const char* userId) {
    return WSQL_RequestRegistry::locate(alias, server, userId);
  }
  // Completion routine of asynchronous data-server requests; `request` carries the alias.
  static void Exit(long status, void* request) { WSQL_RequestRegistry::complete(status, request); }
  // Number of registered requests (0 when the registry is not running).
  static uint32_t registeredRequests() { return WSQL_RequestRegistry::registered(); }
  // Number of persisted places held (see reservePersisted).
  static uint32_t persistedRequests() { return WSQL_RequestRegistry::persistedPlaces(); }
  // The expiry interval in seconds.
  static int32_t expiryInterval() { return WSQL_RequestRegistry::expiryInterval(); }

  // A new, active, registered request (InitReq refuses one that could not be registered).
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
  [[nodiscard]] int reservePersisted(const char* userId);
  // An inactive persisted request holds no database connection of its own: park gives the
  // main request's connection back when a call leaves the request, unpark takes one again
  // for the call that resumes it (input values kept). 0, or the data-server status.
  [[nodiscard]] int park();
  [[nodiscard]] int unpark();
  int hasExpired(int64_t now) const { return now >= expiry_.load() ? 1 : 0; }
  int isActive() const { return (state_.load() & WSQL_S_ACTIVE) ? 1 : 0; }
  int isPersisted() const { return (state_.load() & WSQL_S_PERSISTED) ? 1 : 0; }
  void deactiveRequest() { state_.fetch_and(~WSQL_S_ACTIVE); }
  uint32_t getType() const { return type_.load(); }
  uint32_t getState() const { return state_.load(); }
  uint32_t getAlias() const { return alias_; }
  const char* getSQL() const { return statement_.text(); }
  WSQL_Table* getTable() const { return table_; }
  DS_SQLSelect* getMainRequest() const { return main_; }
  DS_SQLSelect* getAuxRequest() const { return aux_; }
  WSQL_Hub* getHub() const { return hub_; }
  WSQL_HttpServer* getServer() const { return server_.load(); }

  // Building: InitReq answers 0; 5 no table, or no values to insert or update; 6 a name that
  // is no identifier, or a change without a condition; 7 the statement does not fit, or the
  // request is not registered; 8 an abnormal end was caught.
  [[nodiscard]] int InitReq(WSQL_Request_t* record, const char* action);
  // Makes a select on `sql` (borrowed; must outlive the request) the main request. 0, or 7
  // when the request is not registered.
  [[nodiscard]] int InitializeAuxReq(const char* sql);
  // Sets the main request's input values from the record (or the auxiliary row). 0 or the
  // first failing status.
  [[nodiscard]] int buildInput(WSQL_Request_t* record);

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
  [[nodiscard]] int Start();
  // 0, or 6 when the hub's access lists refuse the request.
  [[nodiscard]] int verifyUser();
  // What the request changes, as its audit record names it ("insert", "update", "delete",
  // "sql", "command", or the method: "QW_Alert", "QW_WTO", "QW_Thresholds", "QW_Activate"
  // ...), or null for a request that changes nothing. Needs the record (while starting).
  const char* changeKind() const;
  // After a call has run the request: its audit record with the call's status, when Start
  // found it to be a change (req_audit.cpp).
  void recordChange(int status);
  // SOAP answer into the server's buffer; `action` may be null. 7 with the server fault
  // "Unable to build the answer." when the answer cannot be built whole.
  [[nodiscard]] int Fetch(const char* action, bool unused = false);
  int Process(const char* action);
  // Query-string answer document, built whole, then written and sent: 0; 7 when it cannot
  // be built whole (nothing is sent; the server fault "Unable to build the answer." is
  // recorded).
  [[nodiscard]] int WriteResponse();

  // Result rows (the row writer's, for this request's answer).
  void cacheAttributes(LinkedList* list, SqlDescriptor* descriptor) { rows_.cacheAttributes(list, descriptor); }
  [[nodiscard]] int writeRow(SqlDescriptor* descriptor, LinkedList* list) { return rows_.writeRow(descriptor, list); }
  [[nodiscard]] int writeResultColumn(const char* value, unsigned long length) {
    return rows_.writeResultColumn(value, length);
  }
  [[nodiscard]] int buildEventsXML() { return rows_.buildEventsXML(main_); }
  // Rows to cache objects (hub/cache.h): a new list without lock and destroy function, or
  // null. For RESULTS_NODES, `buffer` (size + 1 bytes) gets the thrunode of a "V" row.
  LinkedList* GetResults(ResultsType type, char* buffer, int size);

  // For traces: "table user[client] (address) alias" (the calling thread's own request, or a
  // persisted one); "(address) alias" for another thread's request being set up.
  std::string describeFull() const;
  std::string describeShort() const;

 protected:
  friend class WSQL_RequestRegistry;

  // Records a request error on the server of the call, when there is one.
  void requestError(bool client, const char* message, const char* detail);
  std::string describe() const { return describeFull(); }
  // Records the server fault of an answer that cannot be built ("Unable to build the
  // answer.") and returns 7.
  int answerFailed();
  // Writes the rows of the open main request (DATA, ROW ...); the number written. *status
  // gets 0, 7 when the rows could not be written whole (the fetching then stops), or the
  // data server's status of a fetch that failed before the end of the rows (its fault recorded).
  int writeRows(int* status);
  // Records the server fault of a data-server status (cancelled, time-out, stop, or `what`
  // with the status) on the request's server.
  void recordDataServerFault(int status, const char* what);
  // The main request's completion, waited for after an asynchronous open: its status.
  int awaitCompletion();

  WSQL_Table* table_ = nullptr;        // catalog table (or an owned copy)
  DS_SQLSelect* main_ = nullptr;       // owned
  DS_SQLSelect* aux_ = nullptr;        // owned
  uint8_t ownsTable_ = 0;              // table_ is a copy deleted with the request
  std::atomic<uint32_t> type_{0};      // WSQL_T_* and the record's flags
  WSQL_Hub* hub_;                      // borrowed
  SqlLogin* userLogin_ = nullptr;      // null or &loginCopy_
  WSQL_Request_t* record_ = nullptr;   // borrowed while starting
  uint32_t alias_ = 0;                 // handle in the alias registry; 0: not registered
  std::atomic<int64_t> expiry_{0};     // seconds after which a persisted request expires
  std::atomic<WSQL_HttpServer*> server_;  // server of the call using the request
  std::atomic<uint32_t> state_{0};     // WSQL_S_* bits
  SqlLogin loginCopy_{};               // user id, password, client address
  const char* changeKind_ = nullptr;   // set by Start: changeKind() of the record (static text)
  std::string persistedUser_;          // the user holding a persisted place ...
  bool holdsPersistedPlace_ = false;   // ... when this is set
  SqlExit exit_{};                     // kind 2, Exit, the alias (asynchronous only)
  WSQL_Event completion_;              // posted by Exit, or with 1009 on cancellation
  WSQL_StatementBuilder statement_;    // the statement and its input values
  WSQL_RowWriter rows_;                // the answer
};

#endif
