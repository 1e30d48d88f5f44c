// Inner workings of the SqlClient shared by its units: client objects with generations,
// databases with their connection pools, and the states behind paths, statements and
// requests. Only platform/sqlclient/ includes this header.
#ifndef WEBSQL_PLATFORM_SQLCLIENT_INTERNAL_H
#define WEBSQL_PLATFORM_SQLCLIENT_INTERNAL_H

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/sqlclient.h"
#include "platform/sqlclient/dialect.h"

namespace sqlclient {

enum class Kind { kFree, kPath, kStatement, kRequest, kResult, kLookup, kPgPath, kPgStatement, kPgRequest, kPgResult };

// The state of an object of the PostgreSQL back end (pg_internal.h).
struct PgObject {
  virtual ~PgObject() = default;
};

struct PathState;
struct StatementState;
struct RequestState;
struct LookupState;

}  // namespace sqlclient

// A client object: a slot whose storage lives as long as the process, reused after release
// with a new generation.
struct SqlObject {
  std::atomic<uint16_t> generation{1};  // current generation; never 0
  std::mutex mutex;                     // guards the state pointers, and kind's changes
  // Changed under the mutex; read without it only to tell the back end a handle belongs to.
  std::atomic<sqlclient::Kind> kind{sqlclient::Kind::kFree};
  std::shared_ptr<sqlclient::PathState> path;
  std::shared_ptr<sqlclient::StatementState> statement;
  std::shared_ptr<sqlclient::RequestState> request;  // request and result objects
  std::shared_ptr<sqlclient::LookupState> lookup;
  std::shared_ptr<sqlclient::PgObject> pg;  // objects of the PostgreSQL back end
};

namespace sqlclient {

// A new object of `kind` holding the given state (set by the caller through the setter
// before the handle is handed out). Returns 7 when no storage could be had.
int NewObject(Kind kind, SqlHandle* handle, const std::function<void(SqlObject*)>& fill);
// Releases the object when the handle is current: the generation moves on and the state
// pointers are dropped. Returns 0 or 2.
int ReleaseObject(const SqlHandle& handle, Kind kind);
// The state behind a current handle of `kind`, or null (stale, null, wrong kind).
std::shared_ptr<PathState> GetPath(const SqlHandle& handle);
std::shared_ptr<StatementState> GetStatement(const SqlHandle& handle);
std::shared_ptr<RequestState> GetRequest(const SqlHandle& handle, Kind kind);
std::shared_ptr<LookupState> GetLookup(const SqlHandle& handle);
std::shared_ptr<PgObject> GetPg(const SqlHandle& handle, Kind kind);

// Maps an SQLite result code to a client status.
int MapSqliteStatus(int rc);

// The declared type of a column turned into a descriptor type and size.
struct ColumnType {
  int16_t type;       // SQL_TYPE_CHAR, VARCHAR, NCHAR, NVARCHAR, INTEGER, SMALLINT, DOUBLE
  int16_t maxLength;  // buffer size
};

// A translated and prepared statement text: what a statement object uses, and what the
// connection's statement cache keeps for the next statement of the same text.
struct Prepared {
  Prepared() = default;
  virtual ~Prepared();
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;
  std::string key;                      // cache key: the user id, a zero byte, the dialect text
  int schemaVersion = -1;               // the schema it was made for; -1: never kept
  DialectResult dialect;                // the translation
  sqlite3_stmt* main = nullptr;         // the statement (a command's answer query)
  sqlite3_stmt* logInsert = nullptr;    // a command's insert into the command log
  std::vector<ColumnType> inputTypes;   // per marker
  std::vector<ColumnType> outputTypes;  // per result column
  std::vector<std::string> outputNames; // per result column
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
  int fixed(const char* text, sqlite3_stmt** out);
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
int FailureStatus(Connection* c, int rc);

// One database file with a pool of connections; shared by every path that names the file.
class Database : public std::enable_shared_from_this<Database> {
 public:
  // The database of `file` (opened once per file and process). Checks that the file is an
  // SQLite database. Returns 0, 150, 151, 152, 7.
  static int Open(const std::string& file, std::shared_ptr<Database>* out);
  virtual ~Database() = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  static constexpr size_t kIdleShards = 8;  // shards of the idle connections

  // A connection for the caller's sole use until Release. Idle connections to a file that
  // was deleted or replaced, and read-only ones of a file that can be written now, are
  // closed instead of being handed out. Returns 0, 150-152, 7; 154 while the file under
  // the name was replaced and a connection to the old one is still open (see NoteMoved).
  int Acquire(std::unique_ptr<Connection>* connection);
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
  int openConnection(std::unique_ptr<Connection>* connection);
  // May be handed out (see Acquire); `now` is the hand-out's clock reading.
  bool usable(Connection* c, std::chrono::steady_clock::time_point now);
  // After a move, once no connection to the old file is open: removes the old file's log
  // files and lets connections be opened again. Returns 0 or 154 (not yet).
  int reopenAfterMove();
  void closeIdle();  // closes every idle connection

  // Idle connections, spread over shards so that request threads taking and giving back
  // connections at once seldom wait for each other: a thread uses its home shard first.
  struct alignas(64) IdleShard {
    std::mutex mutex;                                // guards idle
    std::vector<std::unique_ptr<Connection>> idle;   // connections not in use
  };
  std::string file_;                                 // the database file as named
  // Declared before the shards: connections closed with them still count themselves out.
  std::atomic<int> open_{0};                         // connections open on the file
  std::atomic<bool> moved_{false};                   // see NoteMoved
  std::atomic<bool> shmUsable_{true};                // see SharedMemoryUsable
  std::atomic<int64_t> shmCheckedAt_{0};             // steady clock, ns; 0: never
  std::mutex identity_;                              // guards the identities below
  FileId fileId_, walId_, shmId_;  // the open file's and its log files', as last opened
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
  int acquire(const std::shared_ptr<Database>& db) {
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

ColumnType TypeOfDeclared(const char* declared);

// Value buffers of output entries that outgrew their place in the descriptor's storage,
// one slot per entry (empty until the entry grows), and their bytes together: at most
// kGrownBytesMax for one result, so that a statement of many long columns cannot make one
// request hold more.
struct GrownValues {
  static constexpr size_t kGrownBytesMax = 64u * 1024 * 1024;
  std::vector<std::unique_ptr<char[]>> buffers;
  std::vector<size_t> sizes;  // each buffer's size
  size_t bytes = 0;           // the sizes together
};

// Makes text entry `v` able to hold a value of `n` bytes (and the spare byte): a value
// longer than the entry's buffer gets a larger buffer of its own in (*grown)[index],
// which keeps it for the rows that follow (past 32767 bytes its size is the entry's long
// capacity); `grown` null (a descriptor that is not the result's own) grows nothing.
// False when the value does not fit: longer than SQL_VALUE_MAX (32767 for a fixed text,
// `fixed`), past the result's kGrownBytesMax, no storage, or nothing to grow into.
bool FitValue(SqlVariable* v, int index, int n, bool fixed, GrownValues* grown);
// The length of a fixed text of `n` bytes for a buffer of `capacity`: blanks past the
// capacity are padding (a server that pads to characters pads past the bytes), not value.
inline int FixedLength(const char* text, int n, int capacity) {
  while (n > capacity && text[n - 1] == ' ') --n;
  return n;
}
// The size of entry `v`'s value buffer (without the spare byte).
inline int ValueCapacity(const SqlVariable* v) { return v->longCapacity > 0 ? v->longCapacity : v->maxLength; }
// Fills text entry `v` (its buffer fitted, see FitValue) with the `n` bytes of `text`: a
// fixed text blank padded to the buffer, a varying one terminated, with its length
// (a length past 32767 as the long length).
void FillText(SqlVariable* v, const char* text, int n, bool fixed);
// A fetched text value into output entry `index` (`v`): its buffer fitted (a fixed text
// without the padding past its buffer) and filled. 0, or SQL_ST_TOO_LONG when it did not
// fit (the buffer then holds as much as fits).
int FillTextEntry(SqlVariable* v, int index, const char* text, int n, GrownValues* grown);

// Lays out a descriptor of the given entry types and names in `block`, with the value
// buffers one after another in `storage` (each its maximum length plus a spare byte, which
// keeps a full text terminated). Input entries of varying types start empty.
void LayOutDescriptor(std::vector<uint64_t>* block, std::vector<char>* storage, const std::vector<ColumnType>& types,
                      const std::vector<std::string>& names, bool input);

// The log-on result for a user's stored hash ("" for an unknown user, which costs the same
// effort as a wrong password), for a log-on from `client` ("" when unknown): 0 or 1005.
int CheckPassword(const std::string& userId, const std::string& password, const std::string& hash,
                  const std::string& client);

// Fills the values of a path attribute list (what this data server reports of itself),
// with the VALIDATE setting (1 or 0) and the path's code set.
void FillPathAttributes(int32_t* list, int32_t validate, int32_t codeSet);

// The declared type of `column` in stored table `table` through `connection`
// ("" when the table or column is unknown).
std::string DeclaredType(sqlite3* connection, const std::string& table, const std::string& column);

// How long after its log-on a path's first statement may still read in the log-on's
// read transaction.
constexpr int kParkedReadMillis = 100;

struct PathState {
  std::shared_ptr<Database> db;
  std::string userId;        // the user the path logged on as, trailing zeros removed
  bool trusted = false;      // created with DefaultLogin's record
  int32_t codeSet = 1208;    // attribute 9
  int32_t codeSetExtra = 0;  // attribute 10
  std::mutex mutex;                   // guards requests and the parked read
  // The log-on's connection with its read transaction still open, for the path's first
  // statement when that follows at once (within kParkedReadMillis); empty otherwise. The
  // schema version was read in that transaction, so the statement needs no read of its own.
  Lease parked;
  std::chrono::steady_clock::time_point parkedAt;
  int parkedSchemaVersion = -1;
  std::vector<SqlHandle> requests;    // live requests created over the path
};

struct StatementState {
  virtual ~StatementState();
  std::shared_ptr<PathState> path;
  Lease lease;                          // the connection the statement is prepared on
  std::unique_ptr<Prepared> prepared;   // translation and SQLite statements; never null
                                        // once the statement object exists
  std::atomic<bool> inUse{false};       // a request runs this statement
  std::mutex mutex;                     // guards request
  std::weak_ptr<RequestState> request;  // the request made from the statement
};

struct RequestState {
  virtual ~RequestState();
  std::shared_ptr<PathState> path;
  std::shared_ptr<StatementState> statement;
  SqlHandle self{0, nullptr};
  SqlHandle result{0, nullptr};
  std::mutex mutex;                          // serialises callers of this request
  std::vector<uint64_t> inBlock;             // input descriptor storage
  std::vector<uint64_t> outBlock;            // output descriptor storage
  std::vector<char> inBuffers;               // value buffers of the input entries, one after another
  std::vector<char> outBuffers;              // value buffers of the output entries, one after another
  GrownValues outGrown;                      // output entries' buffers that outgrew outBuffers
  bool open = false;        // a run was started and not closed
  bool pendingRow = false;  // the run stepped onto a row not fetched yet
  bool done = false;        // the run has no more rows
  int runStatus = 0;        // status of the run (asynchronous runs report it at fetch)
  bool timed = false;       // the run has a time-out
  std::chrono::steady_clock::time_point deadline;  // when it ends: the run's start + the time-out
  bool async = false;
  std::atomic<bool> running{false};     // the asynchronous run has not ended yet
  SqlExit exit{};           // copy of the caller's completion record
  std::thread worker;       // the asynchronous run; joined before the state is used again
  SqlDescriptor* input() { return reinterpret_cast<SqlDescriptor*>(inBlock.data()); }
  SqlDescriptor* output() { return reinterpret_cast<SqlDescriptor*>(outBlock.data()); }
  void join() {
    if (worker.joinable()) worker.join();
  }
};

struct LookupState {
  std::string nodeId;
  std::string address;
};

// Drops a request (joins its run, resets its statement, releases its objects).
int DropRequestState(const std::shared_ptr<RequestState>& request);

}  // namespace sqlclient

#endif
