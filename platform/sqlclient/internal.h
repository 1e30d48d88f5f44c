// Inner workings of the SqlClient's SQLite back end: databases with their connection
// pools, connections with their statement caches and client mode, and the states behind
// paths, statements and requests (derived from the core's, core.h). Only
// platform/sqlclient/ includes this header.
#ifndef WEBSQL_PLATFORM_SQLCLIENT_INTERNAL_H
#define WEBSQL_PLATFORM_SQLCLIENT_INTERNAL_H

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sqlclient/core.h"

namespace sqlclient {

// Maps an SQLite result code to a client status.
[[nodiscard]] int MapSqliteStatus(int rc);

// A translated and prepared statement text: what a statement object uses, and what the
// connection's statement cache keeps for the next statement of the same text.
struct Prepared : PreparedShape {
  Prepared() = default;
  virtual ~Prepared();
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;
  int schemaVersion = -1;               // the schema it was made for; -1: never kept
  sqlite3_stmt* main = nullptr;         // the statement (a command's answer query)
  sqlite3_stmt* logInsert = nullptr;    // a command's insert into the command log
};


// The prepared statements one connection keeps for reuse, the most recently used first.
// An entry is taken out while a statement uses it and given back when the statement is
// released, so the cache is only ever touched by the connection's one user and needs no
// lock. Every entry is made for one schema version: a changed schema drops them all.
// Entries are statements of requests, prepared in client mode (ClientRun); the client's own
// constant statements (fixed) are kept apart by their text's address and never handed out
// for a request's text, so no statement is used under the other mode's rules.
class StatementCache {
 public:
  static constexpr size_t kCapacity = 32;      // entries kept per connection
  static constexpr size_t kLongestText = 8192;  // longer texts are never kept

  explicit StatementCache(sqlite3* connection) : connection_(connection) {}
  virtual ~StatementCache() { close(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The database's schema version as of now, or -1 when it cannot be read.
  int schemaVersion();
  // Makes the connection's own copy of the schema current as of `version` (just read with
  // schemaVersion()) before a statement is prepared: SQLite prepares from the copy it
  // loaded last and checks it against the database only when a statement runs, so a
  // schema changed by another connection would otherwise give the old column types.
  void refreshSchema(int version);
  // The entry of `key` made for schema `version`, taken out of the cache, or null. Entries
  // of another version are finalized first.
  std::unique_ptr<Prepared> take(const std::string& key, int version);
  // Keeps an entry whose statements are reset and unbound; the least recently used one
  // beyond the capacity is finalized.
  void put(std::unique_ptr<Prepared> entry);
  size_t size() const { return entries_.size(); }
  // The statement of `text`, one of the client's own constant texts (the log-on checks;
  // kept by the text's address), prepared on first use and kept until close. Returns the
  // SQLite result code of the preparation (*out is null unless SQLITE_OK). The caller resets it and clears its
  // bindings after each use. SQLite prepares it again by itself when the schema changes.
  [[nodiscard]] int fixed(const char* text, sqlite3_stmt** out);
  // Finalizes every statement (before the connection closes).
  void close();

 private:
  sqlite3* connection_;
  sqlite3_stmt* version_ = nullptr;  // PRAGMA schema_version, prepared once
  sqlite3_stmt* refresh_ = nullptr;  // a read of the schema table, prepared once
  int refreshedAt_ = -1;             // the connection's schema is current as of this version
  int versionOfEntries_ = -1;        // the schema version of every entry
  std::list<std::unique_ptr<Prepared>> entries_;
  std::unordered_map<std::string, std::list<std::unique_ptr<Prepared>>::iterator> index_;
  // By the text's address: the texts are the client's own constants, so a call site
  // always passes the same one.
  std::unordered_map<const char*, sqlite3_stmt*> fixed_;
};

// Why a run inside the database was ended by the progress handler.
enum class Stop { kNone, kTimeout, kInterrupted };

// A pooled connection with its statement cache.
//
// The statements of requests run in the connection's client mode (ClientRun): its
// authorizer refuses what they may not use, and its progress handler ends a run past its
// deadline or one that SqlInterruptRunning ended. The client's own statements (log-on
// reads, the schema reads of the translation) run outside it. The mode fields are used by
// the connection's one user thread only.
class Database;

struct Connection {
  explicit Connection(sqlite3* c);
  // Finalizes the cached statements and closes. A connection whose file was deleted or
  // replaced closes without a checkpoint: it would take the write-ahead log that stands
  // under the name now (the new file's) for its own and remove it.
  virtual ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // True when the database file was deleted or replaced since the connection opened it
  // (a look at the file under the name: one stat). A move found is told to the database
  // (Database::NoteMoved), which then hands out no connection until it reopens cleanly.
  bool fileMoved();
  sqlite3* handle;
  // The database the connection belongs to; null for none. It outlives the connection.
  Database* database = nullptr;
  uint64_t fileDevice = 0;  // the device and inode of the file it has open (0: not known)
  uint64_t fileInode = 0;
  std::chrono::steady_clock::time_point checkedAt{};  // when the file was last looked at
  StatementCache cache;
  bool readOnly = false;  // SQLite opened the file read-only (no write permission then)
  bool discard = false;   // not to go back to the pool (read-only failure, file moved)
  bool clientMode = false;
  bool denied = false;  // the authorizer refused something since client mode began
  std::chrono::steady_clock::time_point deadline;  // of the run step now in client mode
  bool hasDeadline = false;
  uint64_t interruptEpoch = 0;  // the interrupt epoch when the step began
  Stop stopped = Stop::kNone;   // set by the progress handler when it ends a step
  // The last log-on read on this connection: the VALIDATE setting and the stored hash it
  // read for `userId`, in a read transaction of the file's `dataVersion`. While a later
  // read transaction sees the same data version, nothing in the file has changed since
  // (SQLite moves it on with every change, by any connection), so the read stands.
  struct LogOnRead {
    bool known = false;
    std::string userId;
    bool validate = true;
    std::string hash;
    unsigned dataVersion = 0;
  } lastLogOn;
};

// Client mode for one piece of work on a connection: statement preparation (the
// authorizer only) or one step of a run (also the run's deadline, fixed when the run
// began; null for none). No clock is read here: the progress handler looks at the clock
// every so many virtual-machine steps, so a row costs no clock read.
class ClientRun {
 public:
  ClientRun(Connection* c, const std::chrono::steady_clock::time_point* deadline);
  virtual ~ClientRun();
  ClientRun(const ClientRun&) = delete;
  ClientRun& operator=(const ClientRun&) = delete;

 private:
  Connection* c_;
};

// The statement time-out (WGX_SQL_TIMEOUT_MS) as read now; zero for none.
std::chrono::nanoseconds StatementTimeout();

// The status of a failed step or preparation on `c` (SQLite result code `rc`): an ended
// run is 211 or 212, a write refused by the file-size limit is 204, a refusal of the
// authorizer is 210, everything else as MapSqliteStatus says. A read-only refusal marks
// the connection to be given up, so that the next connection opens the file afresh.
[[nodiscard]] int FailureStatus(Connection* c, int rc);

// One database file with a pool of connections; shared by every path that names the file.
class Database : public std::enable_shared_from_this<Database> {
 public:
  // The database of `file` (opened once per file and process). Checks that the file is an
  // SQLite database. Returns 0, 150, 151, 152, 7.
  [[nodiscard]] static int Open(const std::string& file, std::shared_ptr<Database>* out);
  virtual ~Database() = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  static constexpr size_t kIdleShards = 8;  // shards of the idle connections

  // A connection for the caller's sole use until Release. Idle connections to a file that
  // was deleted or replaced, and read-only ones of a file that can be written now, are
  // closed instead of being handed out. Returns 0, 150-152, 7; 154 while the file under
  // the name was replaced and a connection to the old one is still open (see NoteMoved).
  [[nodiscard]] int Acquire(std::unique_ptr<Connection>* connection);
  // Gives a connection back to the pool; one marked `discard`, or any while the file is
  // found replaced, is closed.
  void Release(std::unique_ptr<Connection> connection);
  const std::string& file() const { return file_; }

  // A connection found that the file under the name is no longer the one it has open.
  // From then on no connection is handed out or opened until every connection to the old
  // file has closed (they close without a checkpoint as they come back): a connection to
  // the new file in this process beside them would share the shared-memory file by name
  // with the old file's connections and re-initialise it under them, and the old file's
  // write-ahead log would be taken as the new file's. The old file's log files are then
  // set aside and the file under the name is opened afresh.
  void NoteMoved();
  bool moved() const { return moved_.load(std::memory_order_acquire); }
  // Called by every connection of the database as it closes.
  void ConnectionClosed() { open_.fetch_sub(1, std::memory_order_acq_rel); }

  // Whether the shared-memory file (the log's index, which every connection of the file
  // has mapped) may still be written through its mapping: not immutable or append-only,
  // and not cut shorter than one region while connections are open. A write into a page
  // of a mapping that the file no longer allows ends the process with SIGBUS, so no
  // statement runs while it fails. One statx; `now` is the caller's clock reading: within
  // kSharedMemoryCheckInterval of the last look the last answer stands, a null `now`
  // always looks.
  bool SharedMemoryUsable(const std::chrono::steady_clock::time_point* now);

 private:
  // A file's identity: its device and inode (0, 0 for none).
  struct FileId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
  };
  static FileId IdOf(const std::string& path);

  explicit Database(const std::string& file) : file_(file) {}
  [[nodiscard]] int openConnection(std::unique_ptr<Connection>* connection);
  // May be handed out (see Acquire); `now` is the hand-out's clock reading.
  bool usable(Connection* c, std::chrono::steady_clock::time_point now);
  // After a move, once no connection to the old file is open: removes the old file's log
  // files and lets connections be opened again. Returns 0 or 154 (not yet).
  [[nodiscard]] int reopenAfterMove();
  void closeIdle();  // closes every idle connection

  // Idle connections, spread over shards so that request threads taking and giving back
  // connections at once seldom wait for each other: a thread uses its home shard first.
  struct alignas(64) IdleShard {
    WSQL_Mutex mutex;                                // guards idle
    std::vector<std::unique_ptr<Connection>> idle WSQL_GUARDED_BY(mutex);  // connections not in use
  };
  std::string file_;                                 // the database file as named
  // Declared before the shards: connections closed with them still count themselves out.
  std::atomic<int> open_{0};                         // connections open on the file
  std::atomic<bool> moved_{false};                   // see NoteMoved
  std::atomic<bool> shmUsable_{true};                // see SharedMemoryUsable
  std::atomic<int64_t> shmCheckedAt_{0};             // steady clock, ns; 0: never
  WSQL_Mutex identity_;                              // guards the identities below
  // The open file's and its log files', as last opened.
  FileId fileId_ WSQL_GUARDED_BY(identity_);
  FileId walId_ WSQL_GUARDED_BY(identity_);
  FileId shmId_ WSQL_GUARDED_BY(identity_);
  IdleShard shards_[kIdleShards];
};

// A connection borrowed from a database, given back on destruction.
//
// A lease may hold a read transaction open for the next statement on its connection: a
// statement of the connection's own that stepped onto a row and was not reset (the
// log-on's), so that the statement that follows reads in the same transaction instead of
// beginning one of its own. The statement is reset (and the transaction ends unless
// another statement keeps it) by releaseHeldRead, and before the connection goes back.
class Lease {
 public:
  Lease() = default;
  virtual ~Lease() { reset(); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  [[nodiscard]] int acquire(const std::shared_ptr<Database>& db) {
    reset();
    db_ = db;
    return db_->Acquire(&connection_);
  }
  // Takes over the other lease's connection and its held read (the other is left empty).
  void adopt(Lease* other) {
    reset();
    db_ = std::move(other->db_);
    connection_ = std::move(other->connection_);
    heldRead_ = other->heldRead_;
    other->heldRead_ = nullptr;
  }
  void holdRead(sqlite3_stmt* statement) {
    releaseHeldRead();
    heldRead_ = statement;
  }
  bool holdsRead() const { return heldRead_ != nullptr; }
  void releaseHeldRead() {
    if (heldRead_ == nullptr) return;
    sqlite3_reset(heldRead_);
    sqlite3_clear_bindings(heldRead_);
    heldRead_ = nullptr;
  }
  void reset() {
    releaseHeldRead();
    if (connection_ != nullptr) db_->Release(std::move(connection_));
    connection_.reset();
    db_.reset();
  }
  sqlite3* get() const { return connection_ ? connection_->handle : nullptr; }
  Connection* connection() const { return connection_.get(); }

 private:
  std::shared_ptr<Database> db_;
  std::unique_ptr<Connection> connection_;
  sqlite3_stmt* heldRead_ = nullptr;  // a statement of the connection holding its read open
};

// Before a connection opens `file`: a write-ahead log or shared-memory file beside it
// that cannot be written while the database can is given the database's mode. SQLite
// gives such a file it creates the database's mode, so one made while the database was
// read-only would otherwise keep every later connection read-only.
void MatchSideFileModes(const std::string& file);

// The declared type of `column` in stored table `table` through `connection`
// ("" when the table or column is unknown).
std::string DeclaredType(sqlite3* connection, const std::string& table, const std::string& column);

// The SQLite back end's operations (kSqliteBackend, core.h; the table is in
// sqlite_requests.cpp, the path operations in sqlite_paths.cpp).
[[nodiscard]] int SqliteLogOn(const std::string& file, const SqlLogin* login, std::shared_ptr<PathCore>* path);
void SqliteUnpark(PathCore* path);
[[nodiscard]] int SqliteReadValidate(PathCore* path, int32_t* validate);

// The database file a server path names for this back end ("NCS:{SOCKET=sqlite:FILE}",
// or WGX_HUB_DB for the local path text), or "" when it names none.
std::string SqliteFileOfServerPath(const char* serverPath);

struct PathState : PathCore {
  PathState() : PathCore(&kSqliteBackend) {}
  std::shared_ptr<Database> db;
  // The log-on's connection with its read transaction still open, for the path's first
  // statement when that follows at once (within kParkedMillis); empty otherwise. The
  // schema version was read in that transaction, so the statement needs no read of its own.
  Lease parked WSQL_GUARDED_BY(mutex);
  int parkedSchemaVersion WSQL_GUARDED_BY(mutex) = -1;
};

struct StatementState : StatementCore {
  ~StatementState() override;
  Lease lease;                          // the connection the statement is prepared on
  std::unique_ptr<Prepared> prepared;   // translation and SQLite statements; never null
                                        // once the statement object exists
  const PreparedShape& shape() const override { return *prepared; }
};

struct RequestState : RequestCore {
  ~RequestState() override { join(); }  // the worker uses the fields below
  bool pendingRow = false;  // the run stepped onto a row not fetched yet
  bool done = false;        // the run has no more rows
  bool timed = false;       // the run has a time-out
  std::chrono::steady_clock::time_point deadline;  // when it ends: the run's start + the time-out
};

}  // namespace sqlclient

#endif
