// Paths, the part every back end shares: the default (trusted) login, the choice of the
// back end by the server path text, the user's password check, the path's requests at its
// end, and the path attributes. What a back end does its own way (the log-on's reads, the
// VALIDATE setting's read, the parked connection) it does through its table (core.h).
#include <sodium.h>

#include <cstring>

#include "platform/password.h"
#include "platform/sqlclient/core.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("sqlpath");

using namespace sqlclient;

namespace {

// What this data server reports of itself through the path attributes.
constexpr int32_t kServerVersion = 630;
constexpr int32_t kServerBuild = 1;
constexpr int32_t kServerLevel = 630;
constexpr int32_t kCodeSetUtf8 = 1208;

// The back ends in the order they are asked whether a server path names one of their
// databases: a PostgreSQL URI first (the hub's own database may be one), then SQLite.
const Backend* const kBackends[] = {&kPgBackend, &kSqliteBackend};

std::string Field(const char* field) { return std::string(field, strnlen(field, 16)); }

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
      if (PasswordRandomText(secret, sizeof secret) == 0) (void)PasswordHash(std::string(secret, sizeof secret), &h);
      sodium_memzero(secret, sizeof secret);
      return h;
    }();
    (void)PasswordVerify(userId, password, kDummy, client);  // for the effort only: it never matches
    return SQL_ST_LOGON;
  }
  return PasswordVerify(userId, password, hash, client) ? SQL_ST_OK : SQL_ST_LOGON;
}

void InitLogIn(PathCore* path, const SqlLogin* login) {
  const SqlLogin* def = DefaultLogin();
  path->trusted = def->password[0] != '\0' &&
                  sodium_memcmp(login->userId, def->userId, sizeof(login->userId) + sizeof(login->password)) == 0;
  path->userId = Field(login->userId);
}

int CheckLogOn(const PathCore& path, const SqlLogin* login, bool validate, const std::string& hash) {
  if (!validate) return SQL_ST_OK;
  if (path.userId.empty()) return SQL_ST_LOGON;
  std::string password = Field(login->password);
  const int st = CheckPassword(path.userId, password, hash, Field(login->client));
  sodium_memzero(password.data(), password.size());
  return st;
}

bool ParkedRecently(const PathCore& path) {
  return std::chrono::steady_clock::now() - path.parkedAt <= std::chrono::milliseconds(kParkedMillis);
}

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
  // The one place the back end is chosen: every object made over the path carries it.
  const Backend* backend = nullptr;
  std::string address;
  for (const Backend* b : kBackends) {
    address = b->addressOf(serverPath);
    if (!address.empty()) {
      backend = b;
      break;
    }
  }
  if (backend == nullptr) {
    WGX_TRACE_AT(TRC_ERROR, "Server path names no database: %s", serverPath);
    return SQL_ST_CONN_ADDRESS;
  }
  std::shared_ptr<PathCore> state;
  int st = backend->logOn(address, login, &state);
  if (st != SQL_ST_OK) return st;
  assert(state && state->backend == backend);
  st = NewObject(Kind::kPath, path, [&](SqlObject* o) WSQL_REQUIRES(o->mutex) { o->path = state; });
  if (st == SQL_ST_OK) {
    WGX_TRACE_AT(TRC_STATE, "Path for '%s' to %s created (%s)", state->userId.c_str(), state->shown.c_str(),
                 backend->name);
  }
  return st;
}

int DropPath(SqlHandle path) {
  WGX_TRACE_ENTRY;
  std::shared_ptr<PathCore> state = GetPath(path);
  if (!state || ReleaseObject(path, Kind::kPath) != SQL_ST_OK) return SQL_ST_STALE;
  std::vector<SqlHandle> requests;
  {
    WSQL_MutexLock guard(state->mutex);
    requests.swap(state->requests);
  }
  state->backend->unpark(state.get());
  for (const SqlHandle& r : requests) {
    std::shared_ptr<RequestCore> request = GetRequest(r, Kind::kRequest);
    if (request) (void)DropRequestState(request);  // 2: dropped by its owner meanwhile
  }
  return SQL_ST_OK;
}

int SetPathAttributes(SqlHandle path, int32_t* list, int, int) {
  std::shared_ptr<PathCore> state = GetPath(path);
  if (!state) return SQL_ST_STALE;
  if (list == nullptr || list[0] < 0) return SQL_ST_INVALID;
  WSQL_MutexLock guard(state->mutex);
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
  return SQL_ST_OK;
}

int GetPathAttributes(SqlHandle path, int32_t* list, int32_t* detail, int) {
  std::shared_ptr<PathCore> state = GetPath(path);
  if (!state) return SQL_ST_STALE;
  if (list == nullptr || list[0] < 0) return SQL_ST_INVALID;
  if (detail != nullptr) *detail = 0;
  int32_t validate = 1;
  bool needValidate = false;
  for (int32_t i = 0; i < list[0]; ++i) needValidate |= list[1 + 2 * i] == SQL_ATTR_VALIDATE;
  if (needValidate) {
    int st = state->backend->readValidate(state.get(), &validate);
    if (st != SQL_ST_OK) return st;
  }
  int32_t codeSet;
  {
    WSQL_MutexLock guard(state->mutex);
    codeSet = state->codeSet;
  }
  FillPathAttributes(list, validate, codeSet);
  return SQL_ST_OK;
}
