// The head watch of the HTTP daemon: every connection is watched from its start to its
// close, and one whose request head is not complete by its deadline is shut down. The
// daemon's idle time-out cannot do this alone: a client that sends one byte now and then
// is never idle, and could hold a connection (and, many times over, all of them) while
// its head never ends.
#include <microhttpd.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "platform/http_internal.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("httpw");

// One watched connection; kept in the daemon's socket context of the connection.
struct HttpWatchedConnection {
  int fd = -1;                          // the connection's socket, owned by the daemon
  std::atomic<int64_t> deadline{0};     // steady milliseconds by which the head must be complete
  std::atomic<bool> waiting{true};      // a request head is awaited
  bool shut = false;                    // shut down already (under the watch's mutex)
};

namespace {

// How often the watcher looks at the deadlines: a late head is shut down at most this
// long after its deadline.
constexpr std::chrono::milliseconds kLookEvery{200};

struct Watch {
  // Guards the set and `running`. The daemon tells a connection's close under this lock
  // before it closes the socket, so a socket in the set is always still that connection's.
  std::mutex mutex;
  std::condition_variable changed;               // the set became empty
  std::unordered_set<HttpWatchedConnection*> connections;
  bool running = false;                          // the watcher thread is running
  std::atomic<int64_t> firstHeadMs{10000};       // time for a connection's first head
  std::atomic<int64_t> nextHeadMs{60000};        // time for each later head
};

Watch& watch() {
  static Watch* w = new Watch;  // lives for the process: the watcher may outlive statics
  return *w;
}

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

HttpWatchedConnection* watched(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info != nullptr ? static_cast<HttpWatchedConnection*>(info->socket_context) : nullptr;
}

// The watcher: runs while connections are watched, shutting down those past their
// deadline; the daemon then sees the end of the stream and closes them.
void watchLoop() {
  WGX_TRACE_ENTRY;
  Watch& w = watch();
  std::unique_lock<std::mutex> hold(w.mutex);
  while (!w.connections.empty()) {
    int64_t now = nowMs();
    int late = 0;
    for (HttpWatchedConnection* c : w.connections) {
      if (c->shut || !c->waiting.load(std::memory_order_acquire)) continue;
      if (c->deadline.load(std::memory_order_acquire) > now) continue;
      shutdown(c->fd, SHUT_RDWR);
      c->shut = true;
      ++late;
    }
    if (late > 0) WGX_TRACE(TRC_ERROR, "%d connection(s) closed: request head not complete in time\n", late);
    w.changed.wait_for(hold, kLookEvery);
  }
  w.running = false;
}

}  // namespace

void HttpWatchSettings(long firstHeadSeconds, long nextHeadSeconds) {
  watch().firstHeadMs.store(static_cast<int64_t>(firstHeadSeconds) * 1000);
  watch().nextHeadMs.store(static_cast<int64_t>(nextHeadSeconds) * 1000);
}

void HttpWatchStarted(MHD_Connection* connection, void** socketContext) {
  WGX_TRACE_ENTRY;
  *socketContext = nullptr;
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info == nullptr) return;
  HttpWatchedConnection* c = new (std::nothrow) HttpWatchedConnection;
  if (c == nullptr) return;  // no storage: this connection has the idle time-out only
  Watch& w = watch();
  c->fd = info->connect_fd;
  c->deadline.store(nowMs() + w.firstHeadMs.load());
  std::lock_guard<std::mutex> hold(w.mutex);
  try {
    w.connections.insert(c);
  } catch (const std::bad_alloc&) {
    delete c;
    return;
  }
  *socketContext = c;
  if (!w.running) {
    try {
      std::thread(&watchLoop).detach();
      w.running = true;
    } catch (const std::system_error& e) {
      WGX_TRACE(TRC_ERROR, "Head watch cannot start: %s\n", e.what());
    }
  }
}

void HttpWatchClosed(void** socketContext) {
  HttpWatchedConnection* c = static_cast<HttpWatchedConnection*>(*socketContext);
  if (c == nullptr) return;
  Watch& w = watch();
  {
    std::lock_guard<std::mutex> hold(w.mutex);
    w.connections.erase(c);
    if (w.connections.empty()) w.changed.notify_all();
  }
  delete c;
  *socketContext = nullptr;
}

void HttpWatchHeadComplete(MHD_Connection* connection) {
  HttpWatchedConnection* c = watched(connection);
  if (c != nullptr) c->waiting.store(false, std::memory_order_release);
}

void HttpWatchRequestDone(MHD_Connection* connection) {
  HttpWatchedConnection* c = watched(connection);
  if (c == nullptr) return;
  c->deadline.store(nowMs() + watch().nextHeadMs.load(), std::memory_order_release);
  c->waiting.store(true, std::memory_order_release);
}
