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

PgPathState* Own(PathCore* p) {
  assert(p->backend == &kPgBackend);
  return static_cast<PgPathState*>(p);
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

WSQL_Mutex gLogOnMutex;  // guards gLogOns
std::unordered_map<std::string, LogOnRead>* gLogOns WSQL_GUARDED_BY(gLogOnMutex) = nullptr;  // by URI, a zero byte, user id

bool RecentLogOn(const std::string& key, LogOnRead* out) {
  WSQL_MutexLock guard(gLogOnMutex);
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
  WSQL_MutexLock guard(gLogOnMutex);
  if (gLogOns == nullptr) gLogOns = new std::unordered_map<std::string, LogOnRead>;
  if (gLogOns->size() >= kLogOnReadsKept) gLogOns->clear();
  (*gLogOns)[key] = read;
}

}  // namespace

void PgForgetLogOns() {
  WSQL_MutexLock guard(gLogOnMutex);
  if (gLogOns != nullptr) gLogOns->clear();
}

int PgLogOn(const std::string& uri, const SqlLogin* login, std::shared_ptr<PathCore>* path) {
  auto state = std::make_shared<PgPathState>();
  state->db = PgDatabase::Get(uri);
  state->shown = state->db->shown();
  InitLogIn(state.get(), login);
  // A connection proves that the server can be reached (and reads the log-on's data).
  const uint64_t flushes = state->db->flushes();  // before the connection is taken
  PgLease lease;
  int st = lease.acquire(state->db);
  if (st == SQL_ST_OK && !state->trusted) {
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
      if (st == SQL_ST_OK) {
        read.validate = !(!nulls[0] && IsNo(values[0]));
        read.hash = nulls[1] ? std::string() : values[1];
        read.at = std::chrono::steady_clock::now();
        KeepLogOn(key, read);
      }
    }
    if (st == SQL_ST_OK) {
      st = CheckLogOn(*state, login, read.validate, read.hash);
    } else if (st == SQL_ST_UNKNOWN) {
      // A database without the users or settings table validates nobody. Any other failure
      // (a time-out, a lock) says nothing about the password: the caller gets it as it is.
      st = SQL_ST_LOGON;
    }
  }
  if (IsConnectionStatus(st)) state->db->Flush();
  if (st != SQL_ST_OK) {
    WGX_TRACE_AT(TRC_ERROR, "Log-on of '%s' to %s refused, status %d", state->userId.c_str(), state->db->shown().c_str(), st);
    return st;
  }
  if (!state->trusted && !lease.get()->discard) {
    // The path's first statement, when it follows at once, runs on this connection: one
    // pool look-up a request instead of two.
    WSQL_MutexLock guard(state->mutex);
    state->parkedFlushes = flushes;
    state->parkedAt = std::chrono::steady_clock::now();
    state->parked.adopt(&lease);
  }
  *path = std::move(state);
  return SQL_ST_OK;
}

void PgUnpark(PathCore* path) {
  PgPathState* p = Own(path);
  WSQL_MutexLock guard(p->mutex);
  p->parked.reset();
}

int PgReadValidate(PathCore* path, int32_t* validate) {
  PgPathState* p = Own(path);
  PgLease lease;
  int st = lease.acquire(p->db);
  std::vector<std::string> values;
  std::vector<bool> nulls;
  if (st == SQL_ST_OK) st = PgOwnerRead(lease.get(), "SELECT VALUE FROM system.settings WHERE NAME = 'VALIDATE'", &values, &nulls);
  if (IsConnectionStatus(st)) {
    p->db->Flush();
    return st;
  }
  // A database whose setting cannot be read validates.
  *validate = st == SQL_ST_OK && !nulls[0] && IsNo(values[0]) ? 0 : 1;
  return SQL_ST_OK;
}

}  // namespace sqlclient
