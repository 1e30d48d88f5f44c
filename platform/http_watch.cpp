// The connection watch of the HTTP daemon: every connection is watched from its start to its
// close. One whose request head is not complete by its deadline is shut down: the daemon's
// idle time-out cannot do this alone, as a client that sends one byte now and then is never
// idle, and could hold a connection (and, many times over, all of them) while its head never
// ends. The watch also keeps the limits of open connections: those of one client address,
// and room for a new client when the daemon is full.
//
// A daemon thread serves many connections and reads none of them while it runs a request's
// callback: the head of a connection that waits for such a thread is in its socket, unread.
// The time its thread was busy is therefore not held against a connection's head.
#include <microhttpd.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/http_internal.h"
#include "platform/metrics.h"
#include "platform/thread_safety.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("httpw");

namespace {

// A client address: its family and its bytes (4 for IPv4, 16 for IPv6).
struct ClientKey {
  uint8_t family = 0;
  uint8_t bytes[16] = {};
  bool operator==(const ClientKey& other) const {
    return family == other.family && std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
  }
};

struct ClientKeyHash {
  size_t operator()(const ClientKey& key) const {
    size_t h = key.family;
    for (uint8_t b : key.bytes) h = h * 131 + b;
    return h;
  }
};

// The time a daemon thread spent in callbacks. Written by its thread only; read by the
// watcher. The thread adds a callback's time to `busyMs` before it clears `busySince`, so a
// reader that loads `busySince` first never misses a callback that just ended.
struct Worker {
  std::atomic<int64_t> busyMs{0};     // callbacks that ended, in all
  std::atomic<int64_t> busySince{0};  // steady milliseconds the running callback began; 0 none
};

// Each daemon thread's record. Its connections are all closed (and gone from the watch)
// before the thread ends.
thread_local Worker tWorker;

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The busy time of a thread up to `now`.
int64_t busyMs(const Worker& worker, int64_t now) {
  int64_t since = worker.busySince.load(std::memory_order_acquire);
  int64_t ended = worker.busyMs.load(std::memory_order_acquire);
  return ended + (since != 0 && now > since ? now - since : 0);
}

}  // namespace

// One watched connection; kept in the daemon's socket context of the connection.
struct HttpWatchedConnection {
  int fd = -1;                          // the connection's socket, owned by the daemon
  Worker* worker = nullptr;             // the daemon thread that serves it
  ClientKey client;                     // its client address
  std::atomic<int64_t> since{0};        // steady milliseconds the wait for the current head began
  std::atomic<int64_t> busyMark{0};     // its thread's busy time then
  std::atomic<bool> first{true};        // the awaited head is the connection's first
  std::atomic<bool> waiting{true};      // a request head is awaited
  std::atomic<bool> closing{false};     // its answer closes it: it no longer counts for its client
  bool shut = false;                    // shut down already (under the watch's mutex)
};

namespace {

// How often the watcher looks at the deadlines: a late head is shut down at most this
// long after its deadline.
constexpr std::chrono::milliseconds kLookEvery{200};
// A connection is idle enough to be closed for a new client once it has waited this long for
// a request head with nothing to read: a client between two requests of a steady load is
// never idle so long.
constexpr int64_t kIdleForRoomMs = 1000;

struct Watch {
  // Guards the set, `clients` and `running`. The daemon tells a connection's close under
  // this lock before it closes the socket, so a socket in the set is always still that
  // connection's.
  WSQL_Mutex mutex;
  std::condition_variable changed;               // the set became empty
  std::unordered_set<HttpWatchedConnection*> connections WSQL_GUARDED_BY(mutex);
  // Connections per client address.
  std::unordered_map<ClientKey, int, ClientKeyHash> clients WSQL_GUARDED_BY(mutex);
  bool running WSQL_GUARDED_BY(mutex) = false;   // the watcher thread is running
  std::atomic<int64_t> firstHeadMs{10000};       // time for a connection's first head
  std::atomic<int64_t> nextHeadMs{60000};        // time for each later head
  size_t limit WSQL_GUARDED_BY(mutex) = 1024;    // connections of the daemon
  int perClient WSQL_GUARDED_BY(mutex) = 64;     // connections of one client address
  int listenFd WSQL_GUARDED_BY(mutex) = -1;      // the daemon's listening socket, -1 none
};

Watch& watch() {
  static Watch* w = new Watch;  // lives for the process: the watcher may outlive statics
  return *w;
}

HttpWatchedConnection* watched(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info != nullptr ? static_cast<HttpWatchedConnection*>(info->socket_context) : nullptr;
}

// Connections waiting to be accepted on a listening socket.
unsigned acceptQueue(int fd) {
  if (fd < 0) return 0;
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
  return info.tcpi_state == TCP_LISTEN ? info.tcpi_unacked : 0;  // the accept queue's length
}

bool established(int fd) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return true;  // not TCP: counted as open
  return info.tcpi_state == TCP_ESTABLISHED;
}

// Whether a connection is in use by its client: not shut down, not closing after its answer,
// and not closed by the client. Under the watch's mutex.
bool inUse(const HttpWatchedConnection* c) {
  return !c->shut && !c->closing.load(std::memory_order_acquire) && established(c->fd);
}

// The connections of `client` in use. Under the watch's mutex.
int clientInUse(Watch& w, const ClientKey& client) WSQL_REQUIRES(w.mutex) {
  int open = 0;
  for (HttpWatchedConnection* c : w.connections)
    if (c->client == client && inUse(c)) ++open;
  return open;
}

// Shuts down connections whose head is late. Under the watch's mutex.
int closeLate(Watch& w, int64_t now) WSQL_REQUIRES(w.mutex) {
  int late = 0;
  int64_t firstMs = w.firstHeadMs.load();
  int64_t nextMs = w.nextHeadMs.load();
  for (HttpWatchedConnection* c : w.connections) {
    if (c->shut || !c->waiting.load(std::memory_order_acquire)) continue;
    int64_t allowed = c->first.load(std::memory_order_acquire) ? firstMs : nextMs;
    int64_t since = c->since.load(std::memory_order_acquire);
    int64_t mark = c->busyMark.load(std::memory_order_acquire);
    if (now - since < allowed) continue;
    // Only the time its thread could read it counts against the connection.
    if (now - since - (busyMs(*c->worker, now) - mark) < allowed) continue;
    shutdown(c->fd, SHUT_RDWR);
    c->shut = true;
    ++late;
  }
  return late;
}

// While the daemon holds its limit of connections, none of them going, and new clients wait to
// be accepted, the connection waiting longest for a request head with nothing to read is shut
// down, once it has waited kIdleForRoomMs: its thread then accepts a new client. Under the
// watch's mutex.
int makeRoom(Watch& w, int64_t now) WSQL_REQUIRES(w.mutex) {
  if (w.connections.size() < w.limit) return 0;
  unsigned waiting = acceptQueue(w.listenFd);
  if (waiting == 0) return 0;
  size_t going = 0;
  for (HttpWatchedConnection* c : w.connections)
    if (c->shut || c->closing.load(std::memory_order_acquire)) ++going;
  int closed = 0;
  while (w.connections.size() - going >= w.limit && static_cast<unsigned>(closed) < waiting) {
    HttpWatchedConnection* idlest = nullptr;
    int64_t idlestSince = now - kIdleForRoomMs;
    for (HttpWatchedConnection* c : w.connections) {
      if (c->shut || c->closing.load(std::memory_order_acquire) || !c->waiting.load(std::memory_order_acquire)) continue;
      int64_t since = c->since.load(std::memory_order_acquire);
      if (since > idlestSince) continue;
      int unread = 0;
      if (ioctl(c->fd, FIONREAD, &unread) == 0 && unread > 0) continue;  // its next head has come
      idlest = c;
      idlestSince = since;
    }
    if (idlest == nullptr) break;
    MetricsCountConnectionClosedForRoom();
    shutdown(idlest->fd, SHUT_RDWR);
    idlest->shut = true;
    ++going;
    ++closed;
  }
  return closed;
}

// The watcher: runs while connections are watched, shutting down those past their deadline
// and, at the connection limit, idle ones; the daemon then sees the end of the stream and
// closes them.
void watchLoop() {
  WGX_TRACE_ENTRY;
  Watch& w = watch();
  WSQL_UniqueLock hold(w.mutex);
  while (!w.connections.empty()) {
    int64_t now = nowMs();
    int late = closeLate(w, now);
    if (late > 0) WGX_TRACE(TRC_ERROR, "%d connection(s) closed: request head not complete in time\n", late);
    int idle = makeRoom(w, now);
    if (idle > 0) WGX_TRACE(TRC_STATE, "%d idle connection(s) closed to make room for new clients\n", idle);
    w.changed.wait_for(hold.waitable(), kLookEvery);
  }
  w.running = false;
}

ClientKey clientOf(MHD_Connection* connection) {
  ClientKey key;
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr) return key;
  key.family = static_cast<uint8_t>(info->client_addr->sa_family);
  if (info->client_addr->sa_family == AF_INET)
    std::memcpy(key.bytes, &reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr, 4);
  else if (info->client_addr->sa_family == AF_INET6)
    std::memcpy(key.bytes, &reinterpret_cast<const sockaddr_in6*>(info->client_addr)->sin6_addr, 16);
  return key;
}

}  // namespace

void HttpWatchSettings(long firstHeadSeconds, long nextHeadSeconds, long connections, long perClient) {
  Watch& w = watch();
  w.firstHeadMs.store(static_cast<int64_t>(firstHeadSeconds) * 1000);
  w.nextHeadMs.store(static_cast<int64_t>(nextHeadSeconds) * 1000);
  WSQL_MutexLock hold(w.mutex);
  w.limit = static_cast<size_t>(connections);
  w.perClient = static_cast<int>(perClient);
}

void HttpWatchListening(int fd) {
  Watch& w = watch();
  WSQL_MutexLock hold(w.mutex);
  w.listenFd = fd;
}

void HttpWatchStarted(MHD_Connection* connection, void** socketContext) {
  WGX_TRACE_ENTRY;
  *socketContext = nullptr;
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info == nullptr) return;
  int fd = info->connect_fd;
  HttpWatchedConnection* c = new (std::nothrow) HttpWatchedConnection;
  if (c == nullptr) {
    shutdown(fd, SHUT_RDWR);  // no storage to watch it: refused
    return;
  }
  Watch& w = watch();
  c->fd = fd;
  c->worker = &tWorker;
  c->client = clientOf(connection);
  c->since.store(nowMs());
  c->busyMark.store(busyMs(tWorker, c->since.load()));
  WSQL_MutexLock hold(w.mutex);
  int clientCount = 0;
  try {
    w.connections.insert(c);
    try {
      clientCount = ++w.clients[c->client];
    } catch (const std::bad_alloc&) {
      w.connections.erase(c);
      throw;
    }
  } catch (const std::bad_alloc&) {
    delete c;
    shutdown(fd, SHUT_RDWR);
    return;
  }
  *socketContext = c;
  // Past its client's limit, a connection is refused, unless some of the client's are
  // closing: a client whose connection the daemon closed after an answer may connect again
  // before the daemon has let go of the old one.
  if (clientCount > w.perClient && clientInUse(w, c->client) > w.perClient) {
    MetricsCountConnectionRefused();  // counted first: the client sees the end at once
    shutdown(fd, SHUT_RDWR);
    c->shut = true;
    WGX_TRACE(TRC_DETAIL, "Connection refused: its client has %d open\n", clientCount - 1);
  }
  if (!w.running) {
    try {
      std::thread(&watchLoop).detach();
      w.running = true;
    } catch (const std::system_error& e) {
      WGX_TRACE(TRC_ERROR, "Connection watch cannot start: %s\n", e.what());
    }
  }
}

void HttpWatchClosed(void** socketContext) {
  HttpWatchedConnection* c = static_cast<HttpWatchedConnection*>(*socketContext);
  if (c == nullptr) return;
  Watch& w = watch();
  {
    WSQL_MutexLock hold(w.mutex);
    w.connections.erase(c);
    auto client = w.clients.find(c->client);
    assert(client != w.clients.end() && client->second > 0);  // counted when its watch started
    if (client != w.clients.end() && --client->second <= 0) w.clients.erase(client);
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
  int64_t now = nowMs();
  c->waiting.store(false, std::memory_order_release);
  c->since.store(now, std::memory_order_release);
  c->busyMark.store(busyMs(*c->worker, now), std::memory_order_release);
  c->first.store(false, std::memory_order_release);
  c->waiting.store(true, std::memory_order_release);
}

void HttpWatchClosing(MHD_Connection* connection) {
  HttpWatchedConnection* c = watched(connection);
  if (c != nullptr) c->closing.store(true, std::memory_order_release);
}

void HttpWatchCallbackBegins() { tWorker.busySince.store(nowMs(), std::memory_order_release); }

void HttpWatchCallbackEnds() {
  int64_t since = tWorker.busySince.load(std::memory_order_relaxed);
  if (since == 0) return;
  int64_t now = nowMs();
  tWorker.busyMs.fetch_add(now > since ? now - since : 0, std::memory_order_release);
  tWorker.busySince.store(0, std::memory_order_release);
}
