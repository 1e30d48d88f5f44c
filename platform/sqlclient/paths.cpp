// Paths: log-on to a database named by a server path text, the default (trusted) login,
// user validation against "SYSTEM.USERS", and the path attributes.
#include <sodium.h>

#include <cstring>

#include "platform/base.h"
#include "platform/password.h"
#include "platform/sqlclient/internal.h"
#include "platform/sqlclient/pg_internal.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("sqlpath");

using namespace sqlclient;

namespace {

// What this data server reports of itself through the path attributes.
constexpr int32_t kServerVersion = 630;
constexpr int32_t kServerBuild = 1;
constexpr int32_t kServerLevel = 630;
constexpr int32_t kCodeSetUtf8 = 1208;

std::string Field(const char* field) { return std::string(field, strnlen(field, 16)); }

// The database file a server path names, or "" (unknown form).
std::string FileOfServerPath(const std::string& path) {
  static const char kSocket[] = "NCS:{SOCKET=";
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

// Checks a user's password against "SYSTEM.USERS". Returns 0, 1005, or a connection status.
int VerifyUser(Connection* c, const std::string& userId, const std::string& password, const std::string& client) {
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
  return CheckPassword(userId, password, hash, client);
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

namespace sqlclient {

int CheckPassword(const std::string& userId, const std::string& password, const std::string& hash,
                  const std::string& client) {
  if (hash.empty()) {
    // Spend the same effort for an unknown user as for a wrong password, and count it as
    // a failure as well: the hash is of a secret nobody knows, so it never matches.
    static const std::string kDummy = [] {
      char secret[kPasswordMaxLength];
      std::string h;
      // A failed hash leaves h empty, which no stored hash matches either.
      if (PasswordRandomText(secret, sizeof secret) == 0) (void)PasswordHash(std::string(secret, sizeof secret), &h);
      sodium_memzero(secret, sizeof secret);
      return h;
    }();
    (void)PasswordVerify(userId, password, kDummy, client);  // for the time it takes only
    return SQL_ST_LOGON;
  }
  return PasswordVerify(userId, password, hash, client) ? 0 : SQL_ST_LOGON;
}

}  // namespace sqlclient

const SqlLogin* DefaultLogin() {
  static const SqlLogin* login = [] {
    SqlLogin* l = new SqlLogin;
    std::memset(l, 0, sizeof(*l));
    std::memcpy(l->userId, "WGX", 3);
    // The gateway's identity is proven by a secret only this process knows.
    if (PasswordRandomText(l->password, sizeof(l->password)) != 0) std::memset(l->password, 0, sizeof(l->password));
    return l;
  }();
  return login;
}

int CreatePath(const char* serverPath, const SqlLogin* login, SqlHandle* path) {
  WGX_TRACE_ENTRY;
  if (serverPath == nullptr || login == nullptr || path == nullptr) return SQL_ST_INVALID;
  path->generation = 0;
  path->object = nullptr;
  std::string pg = PgAddressOfServerPath(serverPath);
  if (!pg.empty()) return PgCreatePath(pg, login, path);
  std::string file = FileOfServerPath(serverPath);
  if (file.empty()) {
    WGX_TRACE(TRC_ERROR, "Server path names no database: %s", serverPath);
    return SQL_ST_CONN_ADDRESS;
  }
  auto state = std::make_shared<PathState>();
  int st = Database::Open(file, &state->db);
  if (st != 0) return st;
  const SqlLogin* def = DefaultLogin();
  state->trusted = def->password[0] != '\0' &&
                   sodium_memcmp(login->userId, def->userId, sizeof(login->userId) + sizeof(login->password)) == 0;
  state->userId = Field(login->userId);
  if (!state->trusted) {
    Lease lease;
    int schemaVersion = -1;  // read in the log-on's transaction
    st = lease.acquire(state->db);
    if (st == 0) {
      Connection* c = lease.connection();
      bool validate = true;
      const std::string* hash = nullptr;
      std::string password = Field(login->password);
      const std::string client = Field(login->client);
      sqlite3_stmt* held = nullptr;
      if (ReadLogOn(c, state->userId, &validate, &hash, &schemaVersion, &held)) {
        lease.holdRead(held);
        if (validate) st = state->userId.empty() ? SQL_ST_LOGON : CheckPassword(state->userId, password, *hash, client);
      } else if (Validates(c)) {
        st = state->userId.empty() ? SQL_ST_LOGON : VerifyUser(c, state->userId, password, client);
      }
      sodium_memzero(&password[0], password.size());
    }
    if (st != 0) {
      WGX_TRACE(TRC_ERROR, "Log-on of '%s' refused, status %d", state->userId.c_str(), st);
      return st;
    }
    // The path's first statement, when it follows at once, reads in the log-on's read
    // transaction on the same connection: one transaction a request instead of two.
    if (lease.holdsRead()) {
      std::lock_guard<std::mutex> guard(state->mutex);
      state->parked.adopt(&lease);
      state->parkedAt = std::chrono::steady_clock::now();
      state->parkedSchemaVersion = schemaVersion;
    }
  }
  st = NewObject(Kind::kPath, path, [&](SqlObject* o) { o->path = state; });
  if (st == 0) WGX_TRACE(TRC_STATE, "Path for '%s' to %s created", state->userId.c_str(), file.c_str());
  return st;
}

int DropPath(SqlHandle path) {
  WGX_TRACE_ENTRY;
  if (PgOwns(path)) return PgDropPath(path);
  std::shared_ptr<PathState> state = GetPath(path);
  if (!state || ReleaseObject(path, Kind::kPath) != 0) return SQL_ST_STALE;
  std::vector<SqlHandle> requests;
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    requests.swap(state->requests);
    state->parked.reset();
  }
  for (const SqlHandle& r : requests) {
    std::shared_ptr<RequestState> request = GetRequest(r, Kind::kRequest);
    if (request) DropRequestState(request);
  }
  return 0;
}

int SetPathAttributes(SqlHandle path, int32_t* list, int, int) {
  if (PgOwns(path)) return PgSetPathAttributes(path, list);
  std::shared_ptr<PathState> state = GetPath(path);
  if (!state) return SQL_ST_STALE;
  if (list == nullptr || list[0] < 0) return SQL_ST_INVALID;
  std::lock_guard<std::mutex> guard(state->mutex);
  for (int32_t i = 0; i < list[0]; ++i) {
    int32_t id = list[1 + 2 * i];
    int32_t value = list[2 + 2 * i];
    if (id == SQL_ATTR_CODESET) {
      if (value != kCodeSetUtf8) return SQL_ST_INVALID;
      state->codeSet = value;
    } else if (id == SQL_ATTR_CODESET_EXTRA) {
      state->codeSetExtra = value;
    }
  }
  return 0;
}

int GetPathAttributes(SqlHandle path, int32_t* list, int32_t* detail, int) {
  if (PgOwns(path)) return PgGetPathAttributes(path, list, detail);
  std::shared_ptr<PathState> state = GetPath(path);
  if (!state) return SQL_ST_STALE;
  if (list == nullptr || list[0] < 0) return SQL_ST_INVALID;
  if (detail != nullptr) *detail = 0;
  int32_t validate = 1;
  bool needValidate = false;
  for (int32_t i = 0; i < list[0]; ++i) needValidate |= list[1 + 2 * i] == SQL_ATTR_VALIDATE;
  if (needValidate) {
    Lease lease;
    int st = lease.acquire(state->db);
    if (st != 0) return st;
    validate = Validates(lease.connection()) ? 1 : 0;
  }
  int32_t codeSet;
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    codeSet = state->codeSet;
  }
  FillPathAttributes(list, validate, codeSet);
  return 0;
}

namespace sqlclient {

void FillPathAttributes(int32_t* list, int32_t validate, int32_t codeSet) {
  for (int32_t i = 0; i < list[0]; ++i) {
    int32_t& value = list[2 + 2 * i];
    switch (list[1 + 2 * i]) {
      case SQL_ATTR_VERSION: value = kServerVersion; break;
      case SQL_ATTR_BUILD: value = kServerBuild; break;
      case SQL_ATTR_LEVEL: value = kServerLevel; break;
      case SQL_ATTR_VALIDATE: value = validate; break;
      case SQL_ATTR_NLS_CODESET: value = kCodeSetUtf8; break;
      case SQL_ATTR_NLS_LEVEL: value = 1; break;
      case SQL_ATTR_CODESET: value = codeSet; break;
      default: value = 0; break;
    }
  }
}

}  // namespace sqlclient
