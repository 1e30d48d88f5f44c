// Databases and their connections. Each database file is opened once per process and
// keeps a pool of connections, one per concurrent user: SQLite connections are used by one
// thread at a time. Every connection runs in WAL mode with a busy time-out, treats a
// double-quoted text as an identifier only (the dialect has already turned literals into
// single-quoted ones), and refuses schema tampering (defensive mode). A connection keeps
// the statements prepared on it (stmtcache.cpp); they are finalized when it is closed.
//
// Each connection also carries the rules of the statements of requests (client mode): an
// authorizer with the allow-list of what they may use, and a progress handler that ends a
// run past its time-out or one in flight when the server stops.
//
// The file under a database may change while the process runs: a connection whose file
// was deleted or replaced, or that failed because SQLite opened the file read-only, is not
// used again. After a replacement the pool opens a connection on the file that stands
// under the name only once every connection to the old file has closed (Database::NoteMoved).
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#include "platform/sqlclient/library.h"
#include "platform/base.h"
#include "platform/sqlclient/internal.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("sqldb");

namespace sqlclient {
namespace {

// Idle connections kept per database (in each of its shards) beyond which released ones
// are closed.
constexpr size_t kMaxIdle = 32;
constexpr size_t kMaxIdlePerShard = kMaxIdle / Database::kIdleShards;
// How long a connection's look at the file under the name stands (see Database::usable).
constexpr std::chrono::milliseconds kMovedCheckInterval{50};
// The size of one region of the shared-memory file: SQLite maps it by whole regions.
constexpr uint64_t kSharedMemoryRegion = 32768;

// The calling thread's home shard: threads are dealt out over the shards in turn.
size_t HomeShard() {
  static std::atomic<size_t> next{0};
  thread_local size_t home = next.fetch_add(1) % Database::kIdleShards;
  return home;
}

std::mutex gRegistryMutex;
std::map<std::string, std::weak_ptr<Database>>* gRegistry = nullptr;  // guarded by gRegistryMutex

// The databases opened last stay open (with their idle connections) when no path uses them
// any more: a validating hub makes a path per request and drops it at the request's end,
// and opening the file again each time (its log files made anew, checkpointed and removed
// at the last close) would cost more than the statement. The most recently opened first.
constexpr size_t kKeptDatabases = 4;
std::vector<std::shared_ptr<Database>>* gKept = nullptr;  // guarded by gRegistryMutex

// Moves on whenever a database joins the kept ones (and so one may leave them).
std::atomic<uint64_t> gKeptChanges{0};

// The database a thread opened last, for its next open of the same file: while no database
// has joined the kept ones since, it is still kept (and open), and the thread takes it
// without the registry's lock, which every request's path would otherwise wait for. Its
// place in the order of the kept ones is renewed at the next change.
struct LastOpened {
  std::string file;
  std::weak_ptr<Database> db;
  uint64_t keptChanges = 0;
};
thread_local LastOpened tLastOpened;

// Keeps `db` among the kept databases, first; the one it pushes out is handed to `evicted`
// (closed by the caller outside the registry's lock).
void Keep(const std::shared_ptr<Database>& db, std::shared_ptr<Database>* evicted) {
  if (gKept == nullptr) gKept = new std::vector<std::shared_ptr<Database>>;
  auto it = std::find(gKept->begin(), gKept->end(), db);
  if (it == gKept->begin() && it != gKept->end()) return;
  if (it != gKept->end()) {
    std::rotate(gKept->begin(), it, it + 1);
    return;
  }
  gKeptChanges.fetch_add(1, std::memory_order_release);
  gKept->insert(gKept->begin(), db);
  if (gKept->size() > kKeptDatabases) {
    *evicted = std::move(gKept->back());
    gKept->pop_back();
  }
}

// Moves on with each SqlInterruptRunning: a step that began under another epoch is ended.
std::atomic<uint64_t> gInterruptEpoch{1};

// How many virtual-machine steps of a statement run between two looks of the progress
// handler at the deadline.
constexpr int kProgressSteps = 1000;

// The functions statements of requests may call: the common scalar, aggregate, text and
// date functions (and last_insert_rowid, which answers a command). Sorted, compared
// without case.
const char* const kAllowedFunctions[] = {
    "abs", "avg", "char", "coalesce", "concat", "concat_ws", "count", "date", "datetime", "format",
    "glob", "group_concat", "hex", "ifnull", "iif", "instr", "julianday", "last_insert_rowid",
    "length", "like", "likely", "lower", "ltrim", "max", "min", "nullif", "octet_length", "printf",
    "quote", "replace", "round", "rtrim", "sign", "strftime", "string_agg", "substr", "substring",
    "sum", "time", "timediff", "total", "trim", "typeof", "unicode", "unixepoch", "unlikely",
    "upper",
};

bool AllowedFunction(const char* name) {
  if (name == nullptr) return false;
  for (const char* allowed : kAllowedFunctions) {
    if (sqlite3_stricmp(name, allowed) == 0) return true;
  }
  return false;
}

// A table of the system's own: stored as "APPL.TABLE", other than the data server's users
// and settings, which only the client's own log-on reads.
bool SystemTable(const char* name) {
  if (name == nullptr) return false;
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr || dot == name || dot[1] == '\0') return false;
  return sqlite3_stricmp(name, "SYSTEM.USERS") != 0 && sqlite3_stricmp(name, "SYSTEM.SETTINGS") != 0;
}

// The authorizer: in client mode only what requests may use; outside it everything (the
// client's own statements). Actions inside a view or trigger of the schema (`inner` set)
// are the schema's own and allowed: only the schema scripts make views and triggers.
int Authorize(void* argument, int action, const char* third, const char* fourth, const char*, const char* inner) {
  Connection* c = static_cast<Connection*>(argument);
  if (!c->clientMode || inner != nullptr) return SQLITE_OK;
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_READ:
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      if (SystemTable(third)) return SQLITE_OK;
      break;
    case SQLITE_FUNCTION:
      if (AllowedFunction(fourth)) return SQLITE_OK;
      break;
    default:
      break;
  }
  WGX_TRACE_AT(TRC_ERROR, "Statement refused: action %d on '%s' '%s'", action, third ? third : "",
               fourth ? fourth : "");
  c->denied = true;
  return SQLITE_DENY;
}

// The progress handler: ends a step in client mode past its deadline, or one that began
// before the last SqlInterruptRunning.
int Progress(void* argument) {
  Connection* c = static_cast<Connection*>(argument);
  if (!c->clientMode) return 0;
  if (c->interruptEpoch != gInterruptEpoch.load(std::memory_order_relaxed)) {
    c->stopped = Stop::kInterrupted;
    return 1;
  }
  if (c->hasDeadline && std::chrono::steady_clock::now() >= c->deadline) {
    c->stopped = Stop::kTimeout;
    return 1;
  }
  return 0;
}

// True when the last failure of the database file or of its write-ahead log was the
// system error `error` (SQLite keeps it with each file; the connection's own copy is
// often lost by the time the step returns).
bool WriteFailedWith(sqlite3* c, int error) {
  if (sqlite3_system_errno(c) == error) return true;
  int last = 0;
  if (sqlite3_file_control(c, "main", SQLITE_FCNTL_LAST_ERRNO, &last) == SQLITE_OK && last == error) return true;
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(c, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || log == nullptr ||
      log->pMethods == nullptr || log->pMethods->xFileControl == nullptr) {
    return false;
  }
  last = 0;
  return log->pMethods->xFileControl(log, SQLITE_FCNTL_LAST_ERRNO, &last) == SQLITE_OK && last == error;
}

}  // namespace

Connection::Connection(sqlite3* c) : handle(c), cache(c) {
  readOnly = sqlite3_db_readonly(c, "main") == 1;
  sqlite3_set_authorizer(c, &Authorize, this);
  sqlite3_progress_handler(c, kProgressSteps, &Progress, this);
}

Connection::~Connection() {
  cache.close();
  // A checkpoint at the close would copy the log into the file standing under the name and
  // remove the log by its name: neither belongs to this connection's file any more. Nor
  // is one made while the shared-memory file cannot be written (it writes there).
  if ((database != nullptr && (database->moved() || !database->SharedMemoryUsable(nullptr))) || fileMoved()) {
    sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  sqlite3_close_v2(handle);
  if (database != nullptr) database->ConnectionClosed();
}

bool Connection::fileMoved() {
  bool moved;
  if (fileInode != 0 && database != nullptr) {
    struct stat st;
    moved = stat(database->file().c_str(), &st) != 0 || static_cast<uint64_t>(st.st_dev) != fileDevice ||
            static_cast<uint64_t>(st.st_ino) != fileInode;
  } else {
    // Not known yet (the open): SQLite compares the inode it opened with the name's.
    int found = 0;
    if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_HAS_MOVED, &found) != SQLITE_OK) return false;
    moved = found != 0;
  }
  if (moved && database != nullptr) database->NoteMoved();
  return moved;
}

ClientRun::ClientRun(Connection* c, const std::chrono::steady_clock::time_point* deadline) : c_(c) {
  c->clientMode = true;
  c->denied = false;
  c->stopped = Stop::kNone;
  c->interruptEpoch = gInterruptEpoch.load(std::memory_order_relaxed);
  c->hasDeadline = deadline != nullptr;
  if (deadline != nullptr) c->deadline = *deadline;
}

ClientRun::~ClientRun() {
  c_->clientMode = false;
  c_->hasDeadline = false;
}

std::chrono::nanoseconds StatementTimeout() {
  long ms = BaseGetEnvNumber("WGX_SQL_TIMEOUT_MS", 30000);
  return ms > 0 ? std::chrono::milliseconds(ms) : std::chrono::nanoseconds(0);
}

int FailureStatus(Connection* c, int rc) {
  if ((rc & 0xff) == SQLITE_INTERRUPT && c->stopped != Stop::kNone) {
    return c->stopped == Stop::kTimeout ? SQL_ST_TIMEOUT : SQL_ST_INTERRUPTED;
  }
  // A refusal of the authorizer fails the preparation as an error of its own kind.
  if ((rc & 0xff) == SQLITE_AUTH || c->denied) return SQL_ST_NOT_ALLOWED;
  // A write past the process's file-size limit fails with EFBIG: the database is full.
  if ((rc & 0xff) == SQLITE_IOERR && WriteFailedWith(c->handle, EFBIG)) return SQL_ST_FULL;
  int st = MapSqliteStatus(rc);
  if (st == SQL_ST_READONLY) c->discard = true;
  return st;
}

}  // namespace sqlclient

void SqlInterruptRunning() {
  sqlclient::gInterruptEpoch.fetch_add(1);
  WGX_TRACE_AT(TRC_STATE, "Statements in flight interrupted");
}

namespace sqlclient {

int MapSqliteStatus(int rc) {
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return SQL_ST_OK;
    case SQLITE_CONSTRAINT:
      return SQL_ST_CONSTRAINT;
    case SQLITE_FULL:
      return SQL_ST_FULL;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return SQL_ST_BUSY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return SQL_ST_CONN_CORRUPT;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
      return SQL_ST_CONN_IO;
    case SQLITE_READONLY:
      return SQL_ST_READONLY;
    case SQLITE_NOMEM:
      return SQL_ST_NO_STORAGE;
    case SQLITE_RANGE:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
      return SQL_ST_INPUT;
    case SQLITE_ERROR:
      return SQL_ST_UNKNOWN;
    default:
      return SQL_ST_EXECUTE;
  }
}

int Database::Open(const std::string& file, std::shared_ptr<Database>* out) {
  WGX_TRACE_ENTRY;
  LastOpened& last = tLastOpened;
  if (last.keptChanges == gKeptChanges.load(std::memory_order_acquire) && last.file == file) {
    *out = last.db.lock();
    if (*out) return SQL_ST_OK;
  }
  std::shared_ptr<Database> evicted;  // closed after the lock is released
  std::lock_guard<std::mutex> guard(gRegistryMutex);
  if (gRegistry == nullptr) gRegistry = new std::map<std::string, std::weak_ptr<Database>>;
  auto it = gRegistry->find(file);
  if (it != gRegistry->end()) {
    *out = it->second.lock();
    if (*out) {
      Keep(*out, &evicted);
      last = LastOpened{file, *out, gKeptChanges.load(std::memory_order_relaxed)};
      return SQL_ST_OK;
    }
  }
  std::shared_ptr<Database> db(new Database(file));
  // The first connection proves the file is a database; it goes to the pool.
  std::unique_ptr<Connection> connection;
  int st = db->openConnection(&connection);
  if (st != 0) return st;
  {
    WSQL_MutexLock shardGuard(db->shards_[0].mutex);  // not shared yet: for the analysis
    db->shards_[0].idle.push_back(std::move(connection));
  }
  (*gRegistry)[file] = db;
  Keep(db, &evicted);
  last = LastOpened{file, db, gKeptChanges.load(std::memory_order_relaxed)};
  *out = db;
  WGX_TRACE(TRC_STATE, "Database %s opened", file.c_str());
  return SQL_ST_OK;
}

void MatchSideFileModes(const std::string& file) {
  // Only a side file that cannot be written is looked at.
  struct stat database;
  for (const char* suffix : {"-wal", "-shm"}) {
    std::string side = file + suffix;
    if (access(side.c_str(), W_OK) == 0 || errno == ENOENT) continue;
    if (stat(file.c_str(), &database) != 0 || access(file.c_str(), W_OK) != 0) return;
    if (chmod(side.c_str(), database.st_mode & 0777) == 0) {
      WGX_TRACE_AT(TRC_STATE, "Database %s is writable: %s made writable too", file.c_str(), suffix);
    }
  }
}

Database::FileId Database::IdOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return FileId{};
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

void Database::NoteMoved() {
  if (moved_.exchange(true, std::memory_order_acq_rel)) return;
  fprintf(stderr,
          "websql: database %s was replaced or deleted while open: no change goes into the old file; "
          "requests fail with a connection fault until every connection to it has ended and the file "
          "under the name is opened afresh (use websql-hub backup/restore to copy or replace a database)\n",
          file_.c_str());
  WGX_TRACE_AT(TRC_ERROR, "Database %s was deleted or replaced while open", file_.c_str());
}

void Database::closeIdle() {
  for (IdleShard& shard : shards_) {
    std::vector<std::unique_ptr<Connection>> closing;
    {
      WSQL_MutexLock guard(shard.mutex);
      closing.swap(shard.idle);
    }
    // Closed here, outside the shard's lock.
  }
}

int Database::reopenAfterMove() {
  closeIdle();
  if (open_.load(std::memory_order_acquire) > 0) return SQL_ST_CONN_MOVED;
  WSQL_MutexLock guard(identity_);
  if (!moved_.load(std::memory_order_acquire)) return SQL_ST_OK;  // another thread reopened it
  if (open_.load(std::memory_order_acquire) > 0) return SQL_ST_CONN_MOVED;
  // The log files standing under the names are the old file's when they are the very
  // files its connections had open: its write-ahead log holds pages of the old file, which
  // the next connection would otherwise take for the new file's. Another process that
  // still uses them (a lock on the shared-memory file) keeps the database closed.
  const std::string shm = file_ + "-shm";
  if (!(shmId_ == FileId{}) && IdOf(shm) == shmId_) {
    int fd = open(shm.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 0;
      lock.l_len = 0;  // any byte: the shared-memory locks
      bool used = fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
      close(fd);
      if (used) {
        WGX_TRACE_AT(TRC_ERROR, "Database %s: process %d still uses the old file's log", file_.c_str(),
                     static_cast<int>(lock.l_pid));
        return SQL_ST_CONN_MOVED;
      }
    }
  }
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string side = file_ + suffix;
    const FileId& known = suffix[1] == 'w' ? walId_ : shmId_;
    if (!(known == FileId{}) && IdOf(side) == known && unlink(side.c_str()) == 0) {
      WGX_TRACE_AT(TRC_STATE, "Database %s: the old file's %s removed", file_.c_str(), suffix);
    }
  }
  fileId_ = walId_ = shmId_ = FileId{};
  moved_.store(false, std::memory_order_release);
  fprintf(stderr, "websql: database %s: every connection to the old file has ended; the file under the name is opened afresh\n",
          file_.c_str());
  return SQL_ST_OK;
}

int Database::openConnection(std::unique_ptr<Connection>* connection) {
  WGX_TRACE_ENTRY;
  sqlite3* c = nullptr;
  if (moved_.load(std::memory_order_acquire)) {
    int st = reopenAfterMove();
    if (st != 0) return st;
  }
  sqlclient::ConfigureLibrary();
  MatchSideFileModes(file_);
  // A connection to another file under the name beside the open ones would share their
  // shared-memory file (see NoteMoved): the file is looked at first (a stat; opens are
  // rare), and again once the new connection has it open.
  if (open_.load(std::memory_order_acquire) > 0) {
    WSQL_MutexLock guard(identity_);
    if (!(fileId_ == FileId{}) && !(IdOf(file_) == fileId_)) {
      NoteMoved();
      return SQL_ST_CONN_MOVED;
    }
  }
  int rc = sqlite3_open_v2(file_.c_str(), &c, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    WGX_TRACE(TRC_ERROR, "Database %s cannot be opened: %s", file_.c_str(), c ? sqlite3_errmsg(c) : "no memory");
    sqlite3_close_v2(c);
    return rc == SQLITE_NOMEM ? SQL_ST_NO_STORAGE : SQL_ST_CONN_OPEN;
  }
  sqlite3_extended_result_codes(c, 1);
  sqlite3_db_config(c, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(c, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  sqlite3_db_config(c, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(c, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(c, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  // No single value of a request may take more memory than this (the default allows 1 GB).
  sqlite3_limit(c, SQLITE_LIMIT_LENGTH, 16 * 1024 * 1024);
  sqlite3_busy_timeout(c, static_cast<int>(BaseGetEnvNumber("WGX_DB_BUSY_TIMEOUT", 10000)));
  // The database file is read through the file interface, never a mapping: a file cut
  // short or locked beside the process then fails a read instead of raising SIGBUS.
  sqlite3_exec(c, "PRAGMA mmap_size=0", nullptr, nullptr, nullptr);
  // Reading the schema proves that the file is a database and is readable.
  char* message = nullptr;
  rc = sqlite3_exec(c, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, &message);
  if (rc == SQLITE_OK) {
    sqlite3_free(message);
    message = nullptr;
    // WAL may be refused on a read-only file; the database is still usable for reading.
    int wal = sqlite3_exec(c, "PRAGMA journal_mode=WAL", nullptr, nullptr, &message);
    if (wal != SQLITE_OK) WGX_TRACE(TRC_ERROR, "Database %s: WAL not set: %s", file_.c_str(), message ? message : "");
    sqlite3_free(message);
    message = nullptr;
    rc = sqlite3_exec(c, "PRAGMA foreign_keys=ON", nullptr, nullptr, &message);
  }
  // WGX_DB_SYNCHRONOUS=NORMAL: a commit is not synced to the disk; the log is synced at its
  // checkpoints. The database stays whole, but the last commits may be lost when the
  // machine (not the process) stops. The default, FULL, syncs every commit.
  if (rc == SQLITE_OK && sqlite3_stricmp(BaseGetEnv("WGX_DB_SYNCHRONOUS", "FULL").c_str(), "NORMAL") == 0) {
    rc = sqlite3_exec(c, "PRAGMA synchronous=NORMAL", nullptr, nullptr, &message);
  }
  if (rc != SQLITE_OK) {
    int st = MapSqliteStatus(rc);
    if (st < 150 || st > 199) st = SQL_ST_CONN_CORRUPT;
    WGX_TRACE(TRC_ERROR, "Database %s is not usable (%d): %s", file_.c_str(), rc, message ? message : "");
    sqlite3_free(message);
    sqlite3_close_v2(c);
    return st;
  }
  connection->reset(new (std::nothrow) Connection(c));
  if (*connection == nullptr) {
    sqlite3_close_v2(c);
    return SQL_ST_NO_STORAGE;
  }
  (*connection)->database = this;
  open_.fetch_add(1, std::memory_order_acq_rel);
  (*connection)->checkedAt = std::chrono::steady_clock::now();
  // The file SQLite opened (its inode) must still be the one under the name; that file's
  // device and inode are what later looks compare with.
  FileId id = IdOf(file_);
  if ((*connection)->fileMoved() || id == FileId{}) {
    NoteMoved();
    connection->reset();  // closes without a checkpoint
    return SQL_ST_CONN_MOVED;
  }
  (*connection)->fileDevice = id.device;
  (*connection)->fileInode = id.inode;
  // The identities of the file and of its log files as they stand now, with this
  // connection open on them: what a move later finds to be the old file's.
  WSQL_MutexLock guard(identity_);
  fileId_ = id;
  FileId wal = IdOf(file_ + "-wal");
  FileId shm = IdOf(file_ + "-shm");
  if (!(wal == FileId{})) walId_ = wal;
  if (!(shm == FileId{})) shmId_ = shm;
  return SQL_ST_OK;
}

int Database::Acquire(std::unique_ptr<Connection>* connection) {
  if (moved_.load(std::memory_order_acquire)) {
    int st = reopenAfterMove();
    if (st != 0) return st;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!SharedMemoryUsable(&now)) return SQL_ST_CONN_IO;
  size_t home = HomeShard();
  // The home shard, then the others as far as their locks are free, then all of them
  // waiting for their locks: a new connection is opened only when none is idle.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < kIdleShards; ++i) {
      IdleShard& shard = shards_[(home + i) % kIdleShards];
      if (pass == 0 && i != 0) {
        if (!shard.mutex.try_lock()) continue;
      } else {
        shard.mutex.lock();
      }
      while (!shard.idle.empty()) {
        std::unique_ptr<Connection> idle = std::move(shard.idle.back());
        shard.idle.pop_back();
        // Looked at and closed outside the shard's lock (an old file's last connections go
        // one by one as they are met).
        shard.mutex.unlock();
        if (usable(idle.get(), now)) {
          *connection = std::move(idle);
          return SQL_ST_OK;
        }
        idle.reset();
        shard.mutex.lock();
      }
      shard.mutex.unlock();
    }
  }
  return openConnection(connection);
}

bool Database::SharedMemoryUsable(const std::chrono::steady_clock::time_point* now) {
  int64_t at = now != nullptr ? std::chrono::duration_cast<std::chrono::nanoseconds>(now->time_since_epoch()).count() : 0;
  int64_t checked = shmCheckedAt_.load(std::memory_order_relaxed);
  if (now != nullptr && checked != 0 && at - checked < std::chrono::nanoseconds(kMovedCheckInterval).count()) {
    return shmUsable_.load(std::memory_order_relaxed);
  }
  struct statx sx;
  bool usable = true;
  const std::string shm = file_ + "-shm";
  if (statx(AT_FDCWD, shm.c_str(), 0, STATX_SIZE, &sx) == 0) {
    const uint64_t locked = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    usable = (sx.stx_attributes_mask & sx.stx_attributes & locked) == 0 &&
             (sx.stx_size >= kSharedMemoryRegion || open_.load(std::memory_order_acquire) == 0);
  }
  if (now != nullptr) shmCheckedAt_.store(at, std::memory_order_relaxed);
  if (shmUsable_.exchange(usable, std::memory_order_relaxed) != usable) {
    if (usable) {
      fprintf(stderr, "websql: database %s: its shared-memory file can be written again; requests are served\n",
              file_.c_str());
    } else {
      fprintf(stderr,
              "websql: database %s: its shared-memory file %s cannot be written (immutable, append-only or cut "
              "short): every request fails with a connection fault until it can\n",
              file_.c_str(), shm.c_str());
    }
  }
  return usable;
}

bool Database::usable(Connection* c, std::chrono::steady_clock::time_point now) {
  // The file under the name is looked at (a stat) at most once per interval per
  // connection, rather than at every hand-out: a file replaced beside the process is
  // found within the interval, a change statement still looks each time before it writes,
  // and a move found by any connection closes every one (Acquire).
  if (moved_.load(std::memory_order_relaxed)) return false;
  if (now - c->checkedAt >= kMovedCheckInterval) {
    if (c->fileMoved()) {
      WGX_TRACE_AT(TRC_ERROR, "Database %s was deleted or replaced: an old connection is closed", file_.c_str());
      return false;
    }
    c->checkedAt = now;
  }
  // Opened read-only while the file could not be written: given up once it can be, so
  // that writes are served again.
  if (c->readOnly && access(file_.c_str(), W_OK) == 0) {
    WGX_TRACE_AT(TRC_STATE, "Database %s is writable again: a read-only connection is closed", file_.c_str());
    return false;
  }
  return true;
}

void Database::Release(std::unique_ptr<Connection> connection) {
  // Closed here: one marked to be given up, and every one of a file that was replaced.
  if (connection == nullptr || connection->discard || moved_.load(std::memory_order_relaxed)) return;
  size_t home = HomeShard();
  for (size_t i = 0; i < kIdleShards; ++i) {
    IdleShard& shard = shards_[(home + i) % kIdleShards];
    WSQL_MutexLock guard(shard.mutex);
    if (shard.idle.size() < kMaxIdlePerShard) {
      shard.idle.push_back(std::move(connection));
      return;
    }
  }
  // Beyond the pool's size: closed here, outside the locks, with its cached statements.
}

ColumnType TypeOfDeclared(const char* declared) {
  std::string d;
  for (const char* p = declared ? declared : ""; *p; ++p) {
    if (*p != ' ') d.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*p))));
  }
  long size = 0;
  size_t paren = d.find('(');
  std::string base = d.substr(0, paren);
  if (paren != std::string::npos) size = std::strtol(d.c_str() + paren + 1, nullptr, 10);
  if (size <= 0) size = 1;
  if (size > 32767) size = 32767;
  int16_t n = static_cast<int16_t>(size);
  if (base == "CHAR" || base == "CHARACTER") return {SQL_TYPE_CHAR, n};
  if (base == "NCHAR") return {SQL_TYPE_NCHAR, n};
  if (base == "VARCHAR") return {SQL_TYPE_VARCHAR, n};
  if (base == "NVARCHAR") return {SQL_TYPE_NVARCHAR, n};
  if (base == "INTEGER" || base == "INT") return {SQL_TYPE_INTEGER, 4};
  if (base == "SMALLINT") return {SQL_TYPE_SMALLINT, 2};
  if (base == "DOUBLE" || base == "REAL" || base == "FLOAT") return {SQL_TYPE_DOUBLE, 8};
  // Expressions and undeclared columns: a varying text of ample size.
  return {SQL_TYPE_VARCHAR, 4096};
}

std::string DeclaredType(sqlite3* connection, const std::string& table, const std::string& column) {
  std::string type;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(connection, "SELECT name, type FROM pragma_table_info(?1)", -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return type;
  }
  sqlite3_bind_text(st, 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  while (sqlite3_step(st) == SQLITE_ROW) {
    const char* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    if (name != nullptr && sqlite3_stricmp(name, column.c_str()) == 0) {
      const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      type = t ? t : "";
      if (type.empty()) type = "VARCHAR(4096)";
      break;
    }
  }
  sqlite3_finalize(st);
  return type;
}

}  // namespace sqlclient
