// Databases and their connections. Each database file is opened once per process and
// keeps a pool of connections, one per concurrent user: SQLite connections are used by one
// thread at a time. Every connection runs in WAL mode with a busy time-out, treats a
// double-quoted text as an identifier only (the dialect has already turned literals into
// single-quoted ones), and refuses schema tampering (defensive mode). A connection keeps
// the statements prepared on it (stmtcache.cpp); they are finalized when it is closed.
#include <atomic>
#include <cctype>
#include <cstdlib>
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

// The calling thread's home shard: threads are dealt out over the shards in turn.
size_t HomeShard() {
  static std::atomic<size_t> next{0};
  thread_local size_t home = next.fetch_add(1) % Database::kIdleShards;
  return home;
}

std::mutex gRegistryMutex;
std::map<std::string, std::weak_ptr<Database>>* gRegistry = nullptr;  // guarded by gRegistryMutex

}  // namespace

int MapSqliteStatus(int rc) {
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return 0;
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
  std::lock_guard<std::mutex> guard(gRegistryMutex);
  if (gRegistry == nullptr) gRegistry = new std::map<std::string, std::weak_ptr<Database>>;
  auto it = gRegistry->find(file);
  if (it != gRegistry->end()) {
    *out = it->second.lock();
    if (*out) return 0;
  }
  std::shared_ptr<Database> db(new Database(file));
  // The first connection proves the file is a database; it goes to the pool.
  std::unique_ptr<Connection> connection;
  int st = db->openConnection(&connection);
  if (st != 0) return st;
  db->shards_[0].idle.push_back(std::move(connection));
  (*gRegistry)[file] = db;
  *out = db;
  WGX_TRACE(TRC_STATE, "Database %s opened", file.c_str());
  return 0;
}

int Database::openConnection(std::unique_ptr<Connection>* connection) {
  WGX_TRACE_ENTRY;
  sqlite3* c = nullptr;
  sqlclient::ConfigureLibrary();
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
  return 0;
}

int Database::Acquire(std::unique_ptr<Connection>* connection) {
  size_t home = HomeShard();
  // The home shard, then the others as far as their locks are free, then all of them
  // waiting for their locks: a new connection is opened only when none is idle.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < kIdleShards; ++i) {
      IdleShard& shard = shards_[(home + i) % kIdleShards];
      std::unique_lock<std::mutex> guard(shard.mutex, std::defer_lock);
      if (pass == 0 && i != 0) {
        if (!guard.try_lock()) continue;
      } else {
        guard.lock();
      }
      if (!shard.idle.empty()) {
        *connection = std::move(shard.idle.back());
        shard.idle.pop_back();
        return 0;
      }
    }
  }
  return openConnection(connection);
}

void Database::Release(std::unique_ptr<Connection> connection) {
  if (connection == nullptr) return;
  size_t home = HomeShard();
  for (size_t i = 0; i < kIdleShards; ++i) {
    IdleShard& shard = shards_[(home + i) % kIdleShards];
    std::lock_guard<std::mutex> guard(shard.mutex);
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
  if (base == "CHAR" || base == "CHARACTER") return {452, n};
  if (base == "NCHAR") return {1022, n};
  if (base == "VARCHAR") return {448, n};
  if (base == "NVARCHAR") return {1018, n};
  if (base == "INTEGER" || base == "INT") return {496, 4};
  if (base == "SMALLINT") return {500, 2};
  if (base == "DOUBLE" || base == "REAL" || base == "FLOAT") return {480, 8};
  // Expressions and undeclared columns: a varying text of ample size.
  return {448, 4096};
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
