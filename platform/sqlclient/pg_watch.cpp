// The PostgreSQL back end's change watch: LISTEN on a connection kept for the watch, and
// announcements sent as notifications on a pooled connection, which the server delivers
// to every listener of the database once the sending transaction has committed (at once
// for a notification of its own). A poll reads what the connection has received, without
// waiting and without a round trip.
//
// A notification's payload is "TOKEN MARKS": the sending watch's token (the process id
// and the watch's number in it), so that a watch skips its own, and the marks in decimal.
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/sqlclient/pg_internal.h"
#include "platform/sqlclient/watch.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("pg_watch");

namespace sqlclient {
namespace {

constexpr char kChannel[] = "websql_hub_caches";

std::atomic<unsigned> gWatchNumber{0};

// The marks of payload `text` unless it carries `token`; every mark for a payload that is
// not one of ours (a notification sent by hand on the channel says "something changed").
uint32_t MarksOf(const char* text, const std::string& token) {
  const char* blank = std::strchr(text, ' ');
  if (blank == nullptr) return ~0u;
  if (static_cast<size_t>(blank - text) == token.size() && std::strncmp(text, token.data(), token.size()) == 0) return 0;
  char* end = nullptr;
  unsigned long marks = std::strtoul(blank + 1, &end, 10);
  if (end == blank + 1 || *end != '\0' || marks > 0xFFFFFFFFul) return ~0u;
  return static_cast<uint32_t>(marks);
}

// The server's messages on the listening connection (its end among them) go to the
// trace, not to standard error.
void TraceNotice(void*, const char* message) { WGX_TRACE_AT(TRC_STATE, "Change watch: %s", message); }

class PgWatch : public SqlChangeWatch {
 public:
  explicit PgWatch(const std::string& uri)
      : db_(PgDatabase::Get(uri)),
        token_(std::to_string(static_cast<long>(getpid())) + "." + std::to_string(++gWatchNumber)) {}
  PgWatch(const PgWatch&) = delete;
  PgWatch& operator=(const PgWatch&) = delete;

  int poll(uint32_t* marks) override {
    const auto now = std::chrono::steady_clock::now();
    if (listener_ == nullptr) {
      if (tried_ && !WatchRetryDue(failedAt_, now)) return SQL_ST_CONN_OPEN;
      tried_ = true;
      int st = listen();
      if (st != SQL_ST_OK) {
        failedAt_ = now;
        return st;
      }
      *marks = ~0u;  // what was announced while nobody listened is not known
      return SQL_ST_OK;
    }
    PGconn* c = listener_->handle;
    if (PQconsumeInput(c) == 0 || PQstatus(c) != CONNECTION_OK) {
      WGX_TRACE_AT(TRC_ERROR, "Change watch on %s lost its connection: %s", db_->shown().c_str(), PQerrorMessage(c));
      listener_.reset();
      failedAt_ = now;
      return SQL_ST_CONN_IO;
    }
    while (PGnotify* n = PQnotifies(c)) {
      *marks |= MarksOf(n->extra != nullptr ? n->extra : "", token_);
      PQfreemem(n);
    }
    return SQL_ST_OK;
  }

  int announce(uint32_t marks) override {
    std::unique_ptr<PgConnection> c;
    int st = db_->Acquire(&c);
    if (st != SQL_ST_OK) return IsConnectionStatus(st) ? st : SQL_ST_CONN_OPEN;
    const std::string payload = token_ + " " + std::to_string(marks);
    const char* values[] = {kChannel, payload.c_str()};
    PGresult* r = PQexecParams(c->handle, "SELECT pg_notify($1, $2)", 2, nullptr, values, nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      st = PgStatus(c->handle, r);
      WGX_TRACE_AT(TRC_ERROR, "Change on %s not announced: %s", db_->shown().c_str(), PQerrorMessage(c->handle));
      if (!IsConnectionStatus(st)) st = SQL_ST_CONN_IO;
    }
    PQclear(r);
    db_->Release(std::move(c));
    return st;
  }

 private:
  int listen() {
    std::unique_ptr<PgConnection> c;
    int st = db_->Acquire(&c);
    if (st != SQL_ST_OK) return IsConnectionStatus(st) ? st : SQL_ST_CONN_OPEN;
    std::string sql = std::string("LISTEN ") + kChannel;
    PGresult* r = PQexec(c->handle, sql.c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) WGX_TRACE_AT(TRC_ERROR, "Change watch on %s: %s", db_->shown().c_str(), PQerrorMessage(c->handle));
    PQclear(r);
    if (!ok) return SQL_ST_CONN_IO;  // the connection is closed with c
    PQsetNoticeProcessor(c->handle, TraceNotice, nullptr);
    listener_ = std::move(c);
    WGX_TRACE_AT(TRC_STATE, "Change watch on %s listens (server process %d)", db_->shown().c_str(),
                 PQbackendPID(listener_->handle));
    return SQL_ST_OK;
  }

  std::shared_ptr<PgDatabase> db_;
  const std::string token_;
  // Kept out of the pool: a listening connection would hand its notifications to whoever
  // took it next. Closed with the watch.
  std::unique_ptr<PgConnection> listener_;
  bool tried_ = false;
  std::chrono::steady_clock::time_point failedAt_{};
};

}  // namespace

std::unique_ptr<SqlChangeWatch> PgNewWatch(const std::string& uri) {
  return std::unique_ptr<SqlChangeWatch>(new (std::nothrow) PgWatch(uri));
}

}  // namespace sqlclient
