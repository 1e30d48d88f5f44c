// Paths of the SQLite back end: the database file a server path names, the log-on's reads
// of the VALIDATE setting and the user's stored hash (in the read transaction the path's
// first statement then uses), and the VALIDATE setting for the path attributes.
#include <cstring>

#include "platform/base.h"
#include "platform/sqlclient/internal.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("sqlpath");

namespace sqlclient {
namespace {

// A fixed statement of a connection in use: reset and unbound when the use ends, so that
// no bound value (a user id) stays with the connection.
class FixedUse {
 public:
  FixedUse(Connection* c, const char* text) : rc_(c->cache.fixed(text, &st_)) {}
  ~FixedUse() {
    if (st_ != nullptr) {
      sqlite3_reset(st_);
      sqlite3_clear_bindings(st_);
    }
  }
  FixedUse(const FixedUse&) = delete;
  FixedUse& operator=(const FixedUse&) = delete;
  int prepared() const { return rc_; }
  // Hands the statement, as it stands (not reset), to the caller.
  sqlite3_stmt* release() {
    sqlite3_stmt* st = st_;
    st_ = nullptr;
    return st;
  }
  sqlite3_stmt* get() const { return st_; }

 private:
  sqlite3_stmt* st_ = nullptr;
  int rc_;
};

// The database's VALIDATE setting: true unless "SYSTEM.SETTINGS" says NO.
bool Validates(Connection* c) {
  FixedUse st(c, "SELECT VALUE FROM \"SYSTEM.SETTINGS\" WHERE NAME = 'VALIDATE'");
  bool validate = true;
  if (st.prepared() == SQLITE_OK && sqlite3_step(st.get()) == SQLITE_ROW) {
    const char* v = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
    validate = !(v != nullptr && sqlite3_stricmp(v, "NO") == 0);
  }
  return validate;
}

// Checks the password of `login` for the path's user against "SYSTEM.USERS". Returns 0,
// 1005, or a connection status.
int VerifyUser(Connection* c, const PathCore& path, const SqlLogin* login) {
  const std::string& userId = path.userId;
  std::string hash;
  int rc;
  {
    FixedUse st(c, "SELECT HASH FROM \"SYSTEM.USERS\" WHERE USERID = ?1");
    rc = st.prepared();
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(st.get(), 1, userId.data(), static_cast<int>(userId.size()), SQLITE_TRANSIENT);
      rc = sqlite3_step(st.get());
      if (rc == SQLITE_ROW) {
        const char* h = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
        if (h != nullptr) hash = h;
        rc = SQLITE_OK;
      } else if (rc == SQLITE_DONE) {
        rc = SQLITE_OK;
      }
    }
  }
  if (rc != SQLITE_OK) {
    int mapped = MapSqliteStatus(rc);
    // A database without the users table validates nobody. Any other failure (busy, read
    // only, no storage) says nothing about the password: the caller gets it as it is.
    return mapped == SQL_ST_UNKNOWN ? SQL_ST_LOGON : mapped;
  }
  return CheckLogOn(path, login, true, hash);
}

// The VALIDATE setting (as Validates reads it) and the user's stored hash (as VerifyUser
// reads it), and the schema version, in one read transaction. The transaction begins with
// the schema version (a read of the file's header); the setting and the hash are read
// with one statement unless the connection read them for the same user in a transaction
// of the same data version of the file (nothing has changed since). On success the
// version's statement is handed to `held` unreset: it keeps that transaction open for the
// path's first statement; *hash is the connection's copy (valid while the connection is
// held). False when a statement fails (a table missing, the database busy): the caller then
// reads them one by one, with their own answers to such faults.
bool ReadLogOn(Connection* c, const std::string& userId, bool* validate, const std::string** hash,
               int* schemaVersion, sqlite3_stmt** held) {
  FixedUse open(c, "PRAGMA schema_version");
  if (open.prepared() != SQLITE_OK || sqlite3_step(open.get()) != SQLITE_ROW) return false;
  const int version = sqlite3_column_int(open.get(), 0);
  unsigned dataVersion = 0;
  const bool versioned =
      sqlite3_file_control(c->handle, "main", SQLITE_FCNTL_DATA_VERSION, &dataVersion) == SQLITE_OK;
  Connection::LogOnRead& last = c->lastLogOn;
  if (!versioned || !last.known || last.dataVersion != dataVersion || last.userId != userId) {
    last.known = false;
    FixedUse st(c,
                "SELECT (SELECT VALUE FROM \"SYSTEM.SETTINGS\" WHERE NAME = 'VALIDATE'), "
                "(SELECT HASH FROM \"SYSTEM.USERS\" WHERE USERID = ?1)");
    if (st.prepared() != SQLITE_OK) return false;
    sqlite3_bind_text(st.get(), 1, userId.data(), static_cast<int>(userId.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st.get()) != SQLITE_ROW) return false;
    const char* v = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
    last.validate = !(v != nullptr && sqlite3_stricmp(v, "NO") == 0);
    const char* h = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
    last.hash.assign(h != nullptr ? h : "");
    last.userId = userId;
    last.dataVersion = dataVersion;
    last.known = versioned;
  }
  *validate = last.validate;
  *hash = &last.hash;  // the connection's, which the caller's lease holds
  *schemaVersion = version < 0 ? -1 : version;
  *held = open.release();
  return true;
}

}  // namespace

std::string SqliteFileOfServerPath(const char* serverPath) {
  static const char kSocket[] = "NCS:{SOCKET=";
  const std::string path(serverPath);
  size_t s = path.find(kSocket);
  if (s != std::string::npos) {
    size_t start = s + sizeof(kSocket) - 1;
    size_t end = path.find('}', start);
    if (end == std::string::npos) return "";
    std::string address = path.substr(start, end - start);
    if (address.compare(0, 7, "sqlite:") != 0 || address.size() == 7) return "";
    return address.substr(7);
  }
  if (path.find("QW/DS:{") != std::string::npos) return BaseGetEnv("WGX_HUB_DB", "data/hub.db");
  return "";
}

int SqliteLogOn(const std::string& file, const SqlLogin* login, std::shared_ptr<PathCore>* path) {
  auto state = std::make_shared<PathState>();
  state->shown = file;
  int st = Database::Open(file, &state->db);
  if (st != SQL_ST_OK) return st;
  InitLogIn(state.get(), login);
  if (!state->trusted) {
    Lease lease;
    int schemaVersion = -1;  // read in the log-on's transaction
    st = lease.acquire(state->db);
    if (st == SQL_ST_OK) {
      Connection* c = lease.connection();
      bool validate = true;
      const std::string* hash = nullptr;
      sqlite3_stmt* held = nullptr;
      if (ReadLogOn(c, state->userId, &validate, &hash, &schemaVersion, &held)) {
        lease.holdRead(held);
        st = CheckLogOn(*state, login, validate, *hash);
      } else if (Validates(c)) {
        st = state->userId.empty() ? SQL_ST_LOGON : VerifyUser(c, *state, login);
      }
    }
    if (st != SQL_ST_OK) {
      WGX_TRACE_AT(TRC_ERROR, "Log-on of '%s' refused, status %d", state->userId.c_str(), st);
      return st;
    }
    // The path's first statement, when it follows at once, reads in the log-on's read
    // transaction on the same connection: one transaction a request instead of two.
    if (lease.holdsRead()) {
      WSQL_MutexLock guard(state->mutex);
      state->parked.adopt(&lease);
      state->parkedAt = std::chrono::steady_clock::now();
      state->parkedSchemaVersion = schemaVersion;
    }
  }
  *path = std::move(state);
  return SQL_ST_OK;
}

void SqliteUnpark(PathCore* path) {
  PathState* p = static_cast<PathState*>(path);
  WSQL_MutexLock guard(p->mutex);
  p->parked.reset();
}

int SqliteReadValidate(PathCore* path, int32_t* validate) {
  PathState* p = static_cast<PathState*>(path);
  Lease lease;
  int st = lease.acquire(p->db);
  if (st != SQL_ST_OK) return st;
  *validate = Validates(lease.connection()) ? 1 : 0;
  return SQL_ST_OK;
}

}  // namespace sqlclient
