// PostgreSQL databases and their connections. Each URI is one database object per process
// with a pool of connections, one per concurrent user; a thread is given back the idle
// connection it released last, so that a server process keeps answering one request
// thread (its cache and core stay warm, as with a connection per thread). A connection is
// made with a connect time-out, UTF-8 texts, the statement time-out WGX_SQL_TIMEOUT_MS and
// the client role; it keeps the statements prepared on it. A connection that failed at the
// connection level, or whose server spoke while it was idle (the server ended it), is
// closed, and so are the idle ones beside it.
#include <poll.h>
#include <strings.h>

#include <cstring>
#include <new>

#include "platform/base.h"
#include "platform/sqlclient/pg_internal.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("sqlpgdb");

namespace sqlclient {
namespace {

constexpr size_t kMaxIdle = 32;  // idle connections kept per database

std::mutex gRegistryMutex;
std::unordered_map<std::string, std::weak_ptr<PgDatabase>>* gRegistry = nullptr;  // guarded by gRegistryMutex

}  // namespace

bool PgIsAddress(const std::string& address) {
  return address.compare(0, 13, "postgresql://") == 0 || address.compare(0, 11, "postgres://") == 0;
}

std::string PgShownAddress(const std::string& uri) {
  size_t scheme = uri.find("://");
  if (scheme == std::string::npos) return uri;
  size_t start = scheme + 3;
  size_t at = uri.find('@', start);
  size_t slash = uri.find('/', start);
  if (at == std::string::npos || (slash != std::string::npos && slash < at)) return uri;
  size_t colon = uri.find(':', start);
  if (colon == std::string::npos || colon > at) return uri;
  return uri.substr(0, colon + 1) + "xxxxxxx" + uri.substr(at);
}

std::string PgAddressOfServerPath(const char* serverPath) {
  if (serverPath == nullptr) return "";
  static const char kSocket[] = "NCS:{SOCKET=";
  if (const char* socket = std::strstr(serverPath, kSocket)) {
    const char* start = socket + sizeof(kSocket) - 1;
    const char* end = std::strchr(start, '}');
    if (end == nullptr) return "";
    std::string address(start, static_cast<size_t>(end - start));
    return PgIsAddress(address) ? address : "";
  }
  if (std::strstr(serverPath, "QW/DS:{") != nullptr) {
    std::string local = BaseGetEnv("WGX_HUB_DB", "data/hub.db");
    return PgIsAddress(local) ? local : "";
  }
  return "";
}

int PgStatus(PGconn* connection, const PGresult* result) {
  if (connection == nullptr || PQstatus(connection) == CONNECTION_BAD) return SQL_ST_CONN_IO;
  if (result == nullptr) return SQL_ST_NO_STORAGE;
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  if (state == nullptr || std::strlen(state) != 5) return SQL_ST_EXECUTE;
  std::string code(state);
  std::string cls = code.substr(0, 2);
  // A value longer than its column is refused like a constraint (as the SQLite schema's checks do).
  if (cls == "23" || code == "22001") return SQL_ST_CONSTRAINT;
  if (cls == "08" || code.compare(0, 4, "57P0") == 0 || cls == "58" || cls == "XX") return SQL_ST_CONN_IO;
  if (code == "57014") return SQL_ST_TIMEOUT;
  if (code == "53100") return SQL_ST_FULL;
  if (code == "53300") return SQL_ST_CONN_OPEN;
  if (cls == "53") return SQL_ST_NO_STORAGE;
  if (cls == "40" || code == "55P03") return SQL_ST_BUSY;
  if (code == "25006") return SQL_ST_READONLY;
  if (code == "42601") return SQL_ST_SYNTAX;
  if (cls == "42") return SQL_ST_UNKNOWN;
  if (cls == "22") return SQL_ST_INPUT;
  return SQL_ST_EXECUTE;
}

std::shared_ptr<PgPrepared> PgConnection::find(const std::string& key) {
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  entries_.splice(entries_.begin(), entries_, it->second);
  return *it->second;
}

void PgConnection::keep(const std::shared_ptr<PgPrepared>& prepared) {
  entries_.push_front(prepared);
  index_[prepared->key] = entries_.begin();
  while (entries_.size() > kCapacity) {
    std::shared_ptr<PgPrepared> last = entries_.back();
    entries_.pop_back();
    index_.erase(last->key);
    deallocate(*last);
  }
}

void PgConnection::forget(const std::shared_ptr<PgPrepared>& prepared) {
  auto it = index_.find(prepared->key);
  if (!prepared->key.empty() && it != index_.end() && *it->second == prepared) {
    entries_.erase(it->second);
    index_.erase(it);
  }
  deallocate(*prepared);
}

void PgConnection::deallocate(const PgPrepared& prepared) {
  for (const std::string* name : {&prepared.name, &prepared.logName}) {
    if (name->empty() || !usable()) continue;
    std::string sql = "DEALLOCATE " + *name;
    PQclear(PQexec(handle, sql.c_str()));
  }
}

bool PgConnection::alive() const {
  if (!usable() || discard) return false;
  pollfd p{PQsocket(handle), POLLIN, 0};
  return p.fd >= 0 && poll(&p, 1, 0) == 0;
}

bool PgConnection::isNational(Oid table, int column) {
  if (!nationalRead_) {
    PGresult* r = PQexec(handle,
                         "SELECT objoid, objsubid FROM pg_description WHERE classoid = 'pg_class'::regclass "
                         "AND objsubid > 0 AND description = 'NCHAR'");
    if (PQresultStatus(r) == PGRES_TUPLES_OK) {
      for (int i = 0; i < PQntuples(r); ++i) {
        national_.emplace(static_cast<Oid>(std::strtoul(PQgetvalue(r, i, 0), nullptr, 10)),
                          static_cast<int>(std::strtol(PQgetvalue(r, i, 1), nullptr, 10)));
      }
      nationalRead_ = true;
    }
    PQclear(r);
  }
  return national_.count({table, column}) != 0;
}

std::shared_ptr<PgDatabase> PgDatabase::Get(const std::string& uri) {
  // Each thread remembers the database it asked for last (every log-on asks), so that the
  // registry and its lock are only looked at for another URI.
  struct Last {
    std::string uri;
    std::weak_ptr<PgDatabase> db;
  };
  thread_local Last last;
  if (last.uri == uri) {
    if (std::shared_ptr<PgDatabase> db = last.db.lock()) return db;
  }
  std::shared_ptr<PgDatabase> db = Registered(uri);
  last.uri = uri;
  last.db = db;
  return db;
}

std::shared_ptr<PgDatabase> PgDatabase::Registered(const std::string& uri) {
  std::lock_guard<std::mutex> guard(gRegistryMutex);
  if (gRegistry == nullptr) gRegistry = new std::unordered_map<std::string, std::weak_ptr<PgDatabase>>;
  std::shared_ptr<PgDatabase> db = (*gRegistry)[uri].lock();
  if (!db) {
    db.reset(new PgDatabase(uri));
    (*gRegistry)[uri] = db;
  }
  return db;
}

int PgDatabase::connect(std::unique_ptr<PgConnection>* connection) {
  WGX_TRACE_ENTRY;
  // The URI's own settings win over these defaults.
  const char* const keys[] = {"connect_timeout", "client_encoding", "application_name", "dbname", nullptr};
  const char* const values[] = {"10", "UTF8", "websql", uri_.c_str(), nullptr};
  PGconn* c = PQconnectdbParams(keys, values, 1);
  if (c == nullptr) return SQL_ST_NO_STORAGE;
  if (PQstatus(c) != CONNECTION_OK) {
    WGX_TRACE_AT(TRC_ERROR, "Database %s cannot be reached: %s", shown_.c_str(), PQerrorMessage(c));
    PQfinish(c);
    return SQL_ST_CONN_OPEN;
  }
  long timeout = BaseGetEnvNumber("WGX_SQL_TIMEOUT_MS", 30000);
  if (timeout < 0) timeout = 0;
  char* role = PQescapeIdentifier(c, kPgClientRole, std::strlen(kPgClientRole));
  std::string setup = "SET statement_timeout = " + std::to_string(timeout) + "; SET ROLE " + (role ? role : "");
  PQfreemem(role);
  PGresult* r = PQexec(c, setup.c_str());
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  if (!ok) WGX_TRACE_AT(TRC_ERROR, "Database %s: the client role is not usable: %s", shown_.c_str(), PQerrorMessage(c));
  PQclear(r);
  if (!ok) {
    PQfinish(c);
    return SQL_ST_CONN_OPEN;
  }
  connection->reset(new (std::nothrow) PgConnection(c));
  if (*connection == nullptr) {
    PQfinish(c);
    return SQL_ST_NO_STORAGE;
  }
  WGX_TRACE_AT(TRC_DETAIL, "Database %s: connection made", shown_.c_str());
  return SQL_ST_OK;
}

int PgDatabase::Acquire(std::unique_ptr<PgConnection>* connection) {
  const std::thread::id me = std::this_thread::get_id();
  for (;;) {
    std::unique_ptr<PgConnection> c;
    {
      WSQL_MutexLock guard(mutex_);
      if (idle_.empty()) break;
      // The connection this thread gave back last, when it is idle: its server process
      // then keeps answering the same thread, as with a connection per thread.
      size_t pick = idle_.size() - 1;
      for (size_t i = idle_.size(); i-- > 0;) {
        if (idle_[i]->lastUser == me) {
          pick = i;
          break;
        }
      }
      c = std::move(idle_[pick]);
      idle_[pick] = std::move(idle_.back());
      idle_.pop_back();
    }
    if (c->alive()) {
      *connection = std::move(c);
      return SQL_ST_OK;
    }
    WGX_TRACE_AT(TRC_STATE, "Database %s: an idle connection was ended by the server", shown_.c_str());
  }
  return connect(connection);
}

void PgDatabase::Release(std::unique_ptr<PgConnection> connection) {
  if (!connection) return;
  if (!connection->usable() || connection->discard || PQtransactionStatus(connection->handle) != PQTRANS_IDLE) {
    return;  // closed here
  }
  connection->lastUser = std::this_thread::get_id();
  WSQL_MutexLock guard(mutex_);
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(connection));
}

void PgDatabase::Flush() {
  std::vector<std::unique_ptr<PgConnection>> closing;
  {
    WSQL_MutexLock guard(mutex_);
    flushes_.fetch_add(1, std::memory_order_acq_rel);
    closing.swap(idle_);
  }
  if (!closing.empty()) WGX_TRACE_AT(TRC_STATE, "Database %s: %zu idle connections closed", shown_.c_str(), closing.size());
}

int PgOwnerRead(PgConnection* connection, const std::string& query, std::vector<std::string>* values,
                std::vector<bool>* nulls) {
  PGconn* c = connection->handle;
  char* role = PQescapeIdentifier(c, kPgClientRole, std::strlen(kPgClientRole));
  std::string text = "RESET ROLE; " + query + "; SET ROLE " + (role ? role : "");
  PQfreemem(role);
  if (!PQsendQuery(c, text.c_str())) {
    connection->discard = true;
    return PgStatus(c, nullptr);
  }
  int st = 0;
  bool row = false;
  int results = 0;
  while (PGresult* r = PQgetResult(c)) {
    ++results;
    ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_TUPLES_OK) {
      if (PQntuples(r) > 0) {
        row = true;
        values->clear();
        nulls->clear();
        for (int i = 0; i < PQnfields(r); ++i) {
          nulls->push_back(PQgetisnull(r, 0, i) != 0);
          values->push_back(PQgetvalue(r, 0, i));
        }
      }
    } else if (status != PGRES_COMMAND_OK && st == 0) {
      st = PgStatus(c, r);
      WGX_TRACE_AT(TRC_ERROR, "Owner read failed (%d): %s", st, PQresultErrorMessage(r));
    }
    PQclear(r);
  }
  // Anything but the three results of a clean run leaves the connection's role unsure.
  if (st != 0 || results != 3) {
    connection->discard = true;
    if (st == 0) st = PgStatus(c, nullptr);
  }
  if (st == 0 && !row) st = SQL_ST_NOT_FOUND;
  return st;
}

}  // namespace sqlclient
