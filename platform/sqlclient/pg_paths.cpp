// Paths of the PostgreSQL back end: log-on to a database named by a URI (the default
// trusted login, or a user checked against system.users when the VALIDATE setting says so,
// read as the owner), and the path attributes.
//
// A log-on's read of the VALIDATE setting and the user's hash costs a round trip of its
// own; a read is used again by the log-ons of the same user for kLogOnReadMillis, so that a
// client sending request after request pays one round trip a request, as the statement
// alone would. A user removed, or a password or the VALIDATE setting changed, by another
// process is therefore seen by log-ons at most that much later; changes made through this
// process are seen at once.
#include <sodium.h>
#include <strings.h>

#include <chrono>
#include <cstring>
#include <unordered_map>

#include "platform/sqlclient/pg_internal.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("sqlpgpath");

namespace sqlclient {
namespace {

std::string Field(const char* field) { return std::string(field, strnlen(field, 16)); }

std::shared_ptr<PgPathState> PathOf(const SqlHandle& handle) {
  return std::dynamic_pointer_cast<PgPathState>(GetPg(handle, Kind::kPgPath));
}

// A literal of `text` for `connection`, or "" when it cannot be made.
std::string Literal(PGconn* connection, const std::string& text) {
  char* quoted = PQescapeLiteral(connection, text.data(), text.size());
  std::string out = quoted ? quoted : "";
  PQfreemem(quoted);
  return out;
}

bool IsNo(const std::string& value) { return strcasecmp(value.c_str(), "NO") == 0; }

constexpr int kLogOnReadMillis = 1000;
constexpr size_t kLogOnReadsKept = 4096;

// What a log-on read: the VALIDATE setting and the user's hash ("" for an unknown user).
struct LogOnRead {
  bool validate = true;
  std::string hash;
  std::chrono::steady_clock::time_point at;
};

std::mutex gLogOnMutex;
std::unordered_map<std::string, LogOnRead>* gLogOns = nullptr;  // by URI, a zero byte, user id; guarded

bool RecentLogOn(const std::string& key, LogOnRead* out) {
  std::lock_guard<std::mutex> guard(gLogOnMutex);
  if (gLogOns == nullptr) return false;
  auto it = gLogOns->find(key);
  if (it == gLogOns->end()) return false;
  if (std::chrono::steady_clock::now() - it->second.at > std::chrono::milliseconds(kLogOnReadMillis)) {
    gLogOns->erase(it);
    return false;
  }
  *out = it->second;
  return true;
}

void KeepLogOn(const std::string& key, const LogOnRead& read) {
  std::lock_guard<std::mutex> guard(gLogOnMutex);
  if (gLogOns == nullptr) gLogOns = new std::unordered_map<std::string, LogOnRead>;
  if (gLogOns->size() >= kLogOnReadsKept) gLogOns->clear();
  (*gLogOns)[key] = read;
}

}  // namespace

void PgForgetLogOns() {
  std::lock_guard<std::mutex> guard(gLogOnMutex);
  if (gLogOns != nullptr) gLogOns->clear();
}

bool PgOwns(const SqlHandle& handle) {
  SqlObject* object = handle.object;
  if (object == nullptr) return false;
  // No lock: every call of the client asks, and the call's own look-up checks the handle.
  Kind k = object->kind.load(std::memory_order_acquire);
  return k == Kind::kPgPath || k == Kind::kPgStatement || k == Kind::kPgRequest || k == Kind::kPgResult;
}

int PgCreatePath(const std::string& uri, const SqlLogin* login, SqlHandle* path) {
  WGX_TRACE_ENTRY;
  auto state = std::make_shared<PgPathState>();
  state->db = PgDatabase::Get(uri);
  const SqlLogin* def = DefaultLogin();
  state->trusted = def->password[0] != '\0' &&
                   sodium_memcmp(login->userId, def->userId, sizeof(login->userId) + sizeof(login->password)) == 0;
  state->userId = Field(login->userId);
  // A connection proves that the server can be reached (and reads the log-on's data).
  const uint64_t flushes = state->db->flushes();  // before the connection is taken
  PgLease lease;
  int st = lease.acquire(state->db);
  if (st == 0 && !state->trusted) {
    const std::string key = uri + std::string(1, '\0') + state->userId;
    LogOnRead read;
    if (!RecentLogOn(key, &read)) {
      PGconn* c = lease.get()->handle;
      std::string user = Literal(c, state->userId);
      std::vector<std::string> values;
      std::vector<bool> nulls;
      if (user.empty()) {
        st = SQL_ST_LOGON;
      } else {
        st = PgOwnerRead(lease.get(),
                         "SELECT (SELECT VALUE FROM system.settings WHERE NAME = 'VALIDATE'), "
                         "(SELECT HASH FROM system.users WHERE USERID = " + user + ")",
                         &values, &nulls);
      }
      if (st == 0) {
        read.validate = !(nulls[0] == false && IsNo(values[0]));
        read.hash = nulls[1] ? std::string() : values[1];
        read.at = std::chrono::steady_clock::now();
        KeepLogOn(key, read);
      }
    }
    if (st == 0) {
      std::string password = Field(login->password);
      if (read.validate) {
        st = state->userId.empty() ? SQL_ST_LOGON : CheckPassword(state->userId, password, read.hash, Field(login->client));
      }
      sodium_memzero(&password[0], password.size());
    } else if (st == SQL_ST_UNKNOWN) {
      // A database without the users or settings table validates nobody. Any other failure
      // (a time-out, a lock) says nothing about the password: the caller gets it as it is.
      st = SQL_ST_LOGON;
    }
  }
  if (PgIsConnectionStatus(st)) state->db->Flush();
  if (st != 0) {
    WGX_TRACE_AT(TRC_ERROR, "Log-on of '%s' to %s refused, status %d", state->userId.c_str(), state->db->shown().c_str(), st);
    return st;
  }
  if (!state->trusted && !lease.get()->discard) {
    // The path's first statement, when it follows at once, runs on this connection: one
    // pool look-up a request instead of two.
    std::lock_guard<std::mutex> guard(state->mutex);
    state->parkedFlushes = flushes;
    state->parkedAt = std::chrono::steady_clock::now();
    state->parked.adopt(&lease);
  }
  st = NewObject(Kind::kPgPath, path, [&](SqlObject* o) { o->pg = state; });
  if (st == 0) WGX_TRACE_AT(TRC_STATE, "Path for '%s' to %s created", state->userId.c_str(), state->db->shown().c_str());
  return st;
}

int PgDropPath(SqlHandle path) {
  WGX_TRACE_ENTRY;
  std::shared_ptr<PgPathState> state = PathOf(path);
  if (!state || ReleaseObject(path, Kind::kPgPath) != 0) return SQL_ST_STALE;
  std::vector<SqlHandle> requests;
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    requests.swap(state->requests);
    state->parked.reset();
  }
  for (const SqlHandle& r : requests) PgDropRequest(r);
  return 0;
}

int PgSetPathAttributes(SqlHandle path, int32_t* list) {
  std::shared_ptr<PgPathState> state = PathOf(path);
  if (!state) return SQL_ST_STALE;
  if (list == nullptr || list[0] < 0) return SQL_ST_INVALID;
  std::lock_guard<std::mutex> guard(state->mutex);
  for (int32_t i = 0; i < list[0]; ++i) {
    int32_t id = list[1 + 2 * i];
    int32_t value = list[2 + 2 * i];
    if (id == SQL_ATTR_CODESET) {
      if (value != 1208) return SQL_ST_INVALID;
      state->codeSet = value;
    } else if (id == SQL_ATTR_CODESET_EXTRA) {
      state->codeSetExtra = value;
    }
  }
  return 0;
}

int PgGetPathAttributes(SqlHandle path, int32_t* list, int32_t* detail) {
  std::shared_ptr<PgPathState> state = PathOf(path);
  if (!state) return SQL_ST_STALE;
  if (list == nullptr || list[0] < 0) return SQL_ST_INVALID;
  if (detail != nullptr) *detail = 0;
  int32_t validate = 1;
  bool needValidate = false;
  for (int32_t i = 0; i < list[0]; ++i) needValidate |= list[1 + 2 * i] == SQL_ATTR_VALIDATE;
  if (needValidate) {
    PgLease lease;
    int st = lease.acquire(state->db);
    std::vector<std::string> values;
    std::vector<bool> nulls;
    if (st == 0) st = PgOwnerRead(lease.get(), "SELECT VALUE FROM system.settings WHERE NAME = 'VALIDATE'", &values, &nulls);
    if (PgIsConnectionStatus(st)) {
      state->db->Flush();
      return st;
    }
    validate = st == 0 && !nulls[0] && IsNo(values[0]) ? 0 : 1;
  }
  int32_t codeSet;
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    codeSet = state->codeSet;
  }
  FillPathAttributes(list, validate, codeSet);
  return 0;
}

}  // namespace sqlclient
