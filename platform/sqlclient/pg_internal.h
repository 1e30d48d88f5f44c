// Inner workings of the SqlClient's PostgreSQL back end: databases named by a libpq
// connection URI with their connection pools, connections with the statements prepared on
// them, and the states behind paths, statements and requests (derived from the core's,
// core.h); its operations are the table kPgBackend.
//
// A connection runs client statements under the role websql_client (no rights on
// system.users and system.settings) with the statement time-out WGX_SQL_TIMEOUT_MS; the
// log-on reads switch to the owner (the URI's user) for one round trip and back.
// Only platform/sqlclient/ includes this header.
#ifndef WEBSQL_PLATFORM_SQLCLIENT_PG_INTERNAL_H
#define WEBSQL_PLATFORM_SQLCLIENT_PG_INTERNAL_H

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/sqlclient/core.h"

namespace sqlclient {

// The role client statements run under (the schema creates it).
constexpr const char kPgClientRole[] = "websql_client";

// True when `address` is a libpq connection URI (postgresql:// or postgres://).
bool PgIsAddress(const std::string& address);
// `uri` with any password replaced by "xxxxxxx", for traces and messages.
std::string PgShownAddress(const std::string& uri);
// The URI a server path names for this back end, or "" when it names none (then the
// SQLite back end serves it): "NCS:{SOCKET=postgresql://...}", or the local path text when
// WGX_HUB_DB is such a URI.
std::string PgAddressOfServerPath(const char* serverPath);

// The client status of a failed result on `connection` (a null result: no storage or a
// lost connection). Connection-level failures are 152 (lost) and 150 (cannot connect).
[[nodiscard]] int PgStatus(PGconn* connection, const PGresult* result);

// A translated statement prepared on one connection (kept there for the next statement of
// the same user and text).
struct PgPrepared : PreparedShape {
  std::string name;                     // the prepared statement's name on the connection
  std::string logName;                  // a command's insert into the command log, or ""
  int markers = 0;                      // parameters of the statement that takes the input
};

// One connection of a pool, used by one caller at a time.
class PgConnection {
 public:
  static constexpr size_t kCapacity = 64;  // prepared statements kept per connection

  explicit PgConnection(PGconn* c) : handle(c) {}
  virtual ~PgConnection() { PQfinish(handle); }
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // The kept statement of `key`, or null.
  std::shared_ptr<PgPrepared> find(const std::string& key);
  // Keeps a statement; beyond the capacity the least recently used one is deallocated.
  void keep(const std::shared_ptr<PgPrepared>& prepared);
  // Forgets a statement whose plan the server refused (a changed table): it is
  // deallocated and made again next time.
  void forget(const std::shared_ptr<PgPrepared>& prepared);
  // A new statement name on this connection.
  std::string newName() { return "w" + std::to_string(++names_); }
  // True when the column (table oid, column number) is declared NCHAR (its comment).
  bool isNational(Oid table, int column);
  bool usable() const { return PQstatus(handle) == CONNECTION_OK; }
  // True when an idle connection can be used: usable, not discarded, and the server has
  // not spoken on it since its last answer (a server that ends a connection says so and
  // closes it). One poll of the socket.
  bool alive() const;

  PGconn* handle;
  bool discard = false;  // closed instead of going back to the pool (its state is unsure)
  std::thread::id lastUser;  // the thread that gave it back to the pool last

 private:
  void deallocate(const PgPrepared& prepared);
  long names_ = 0;
  std::list<std::shared_ptr<PgPrepared>> entries_;  // most recently used first
  std::unordered_map<std::string, std::list<std::shared_ptr<PgPrepared>>::iterator> index_;
  bool nationalRead_ = false;
  std::set<std::pair<Oid, int>> national_;
};

// One database (one URI) with a pool of connections; shared by every path that names it.
class PgDatabase {
 public:
  // The database of `uri` (one object per URI and process; no connection is made here).
  static std::shared_ptr<PgDatabase> Get(const std::string& uri);
  virtual ~PgDatabase() = default;
  PgDatabase(const PgDatabase&) = delete;
  PgDatabase& operator=(const PgDatabase&) = delete;

  // A connection for the caller's sole use until Release: the idle one this thread released
  // last when there is one, else another idle one, else a new one; an idle one the server
  // ended is closed on the way. Returns 0, 150 (the server cannot be reached or refused the
  // connection), 7.
  [[nodiscard]] int Acquire(std::unique_ptr<PgConnection>* connection);
  // Gives a connection back; a broken one, or one left inside a transaction, is closed.
  void Release(std::unique_ptr<PgConnection> connection);
  // After a connection-level failure: the idle connections are closed (they are as dead
  // as the one that failed), so that the next caller connects anew.
  void Flush();
  // How many times Flush ran: a connection held outside the pool across a flush is as
  // unsure as the ones it closed.
  uint64_t flushes() const { return flushes_.load(std::memory_order_acquire); }
  const std::string& uri() const { return uri_; }
  const std::string& shown() const { return shown_; }

 private:
  explicit PgDatabase(const std::string& uri) : uri_(uri), shown_(PgShownAddress(uri)) {}
  // The registry's database of `uri`, made when there is none.
  static std::shared_ptr<PgDatabase> Registered(const std::string& uri);
  [[nodiscard]] int connect(std::unique_ptr<PgConnection>* connection);

  std::string uri_;
  std::string shown_;
  WSQL_Mutex mutex_;                                 // guards idle_
  std::vector<std::unique_ptr<PgConnection>> idle_ WSQL_GUARDED_BY(mutex_);  // connections not in use
  std::atomic<uint64_t> flushes_{0};
};

// A connection borrowed from a database, given back on destruction.
class PgLease {
 public:
  PgLease() = default;
  virtual ~PgLease() { reset(); }
  PgLease(const PgLease&) = delete;
  PgLease& operator=(const PgLease&) = delete;
  [[nodiscard]] int acquire(const std::shared_ptr<PgDatabase>& db) {
    reset();
    db_ = db;
    return db_->Acquire(&connection_);
  }
  void reset() {
    if (connection_) db_->Release(std::move(connection_));
    db_.reset();
  }
  // Takes over the connection of `other` (which is left empty).
  void adopt(PgLease* other) {
    reset();
    db_ = std::move(other->db_);
    connection_ = std::move(other->connection_);
  }
  PgConnection* get() const { return connection_.get(); }
  const std::shared_ptr<PgDatabase>& db() const { return db_; }

 private:
  std::shared_ptr<PgDatabase> db_;
  std::unique_ptr<PgConnection> connection_;
};

// Reads `query` (one select of one row) as the owner on `connection`: the role is reset
// for it and set back in the same round trip. *values gets the row's columns ("" for a
// null; *nulls marks them). Returns 0, 5 when the select gave no row, a client status.
[[nodiscard]] int PgOwnerRead(PgConnection* connection, const std::string& query, std::vector<std::string>* values,
                std::vector<bool>* nulls);

// The PostgreSQL back end's operations (kPgBackend, core.h; the table is in
// pg_requests.cpp, the path operations in pg_paths.cpp).
[[nodiscard]] int PgLogOn(const std::string& uri, const SqlLogin* login, std::shared_ptr<PathCore>* path);
void PgUnpark(PathCore* path);
[[nodiscard]] int PgReadValidate(PathCore* path, int32_t* validate);

struct PgPathState : PathCore {
  PgPathState() : PathCore(&kPgBackend) {}
  std::shared_ptr<PgDatabase> db;
  // The log-on's connection, kept for the path's first statement when it follows within
  // kParkedMillis, no flush of the pool came between and the server has not ended it
  // since (one pool look-up a request instead of two).
  PgLease parked WSQL_GUARDED_BY(mutex);
  uint64_t parkedFlushes WSQL_GUARDED_BY(mutex) = 0;
};

struct PgStatementState : StatementCore {
  ~PgStatementState() override;
  PgLease lease;                          // the connection the statement is prepared on
  std::shared_ptr<PgPrepared> prepared;   // never null once the statement object exists
  const PreparedShape& shape() const override { return *prepared; }
};

// A select's rows stream: the run sends the statement in single-row (or chunked) mode and reads its
// first result; each fetch reads the next row from the connection, so that a large answer
// is never held whole. Until the last result is read the connection serves nothing else
// (its statement's lease keeps it out of the pool); a run ended early (close, drop, new
// bind) cancels the rest on the server and reads what is left, so that the connection is
// idle again for the statement's next run.
struct PgRequestState : RequestCore {
  ~PgRequestState() override;
  PGresult* rows = nullptr;        // the run's rows not yet fetched (a whole result, or one row), owned
  int nextRow = 0;
  bool streaming = false;          // results of the run are still to be read from the connection
  std::vector<std::string> texts;  // the bound input values as texts, per marker
  std::vector<bool> present;       // per marker: false for a null value
  // Ends the run: its rows are freed and a stream still coming is ended (see above).
  void clearRows();
};

// Forgets the log-on reads kept for a moment (after a change of users or settings made by
// this process).
void PgForgetLogOns();

}  // namespace sqlclient

#endif
