// The HTTP daemon of the service library: the one daemon of the process, the registry of
// named services, routing by the first path segment, body reading with its limit, and the
// hand-over of a request to its service's callback and of the written response to the client.
// At its edge it refuses request heads that frame their body more than one way
// (http_framing.cpp); the connection watch (http_watch.cpp) limits the connections of one
// client address, makes room at the connection limit and closes connections whose heads
// come too slowly. No exception leaves a callback of the library: running out of storage
// is answered 503, any other fault 500.
#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "platform/base.h"
#include "platform/etag.h"
#include "platform/http_internal.h"
#include "platform/status.h"
#include "platform/thread_safety.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("httpd");

namespace {

// The services' lock. Request threads take it shared two or three times a request, the
// service operations exclusively, rarely. A reader locks one slot of its own (threads are
// dealt over the slots in turn), a writer every slot: readers on different slots never
// write the same memory, as every reader of one shared lock word would. A thread holds it
// shared at most once at a time (no reader takes it again inside).
class WSQL_CAPABILITY("mutex") ServiceLock {
 public:
  // Enough for a request thread each on most machines; more threads share slots. (A writer
  // holds every slot at once: the thread checker follows at most 64 locks a thread holds.)
  static constexpr size_t kSlots = 32;

  // Shared: the calling thread's slot, which unlockShared is given back.
  size_t lockShared() WSQL_ACQUIRE_SHARED() {
    size_t slot = threadSlot();
    slots_[slot].mutex.lock();
    return slot;
  }
  void unlockShared(size_t slot) WSQL_RELEASE_SHARED() { slots_[slot].mutex.unlock(); }
  // Exclusive (a BasicLockable, for unique_lock and condition_variable_any).
  void lock() WSQL_ACQUIRE() {
    for (Slot& s : slots_) s.mutex.lock();
  }
  void unlock() WSQL_RELEASE() {
    for (Slot& s : slots_) s.mutex.unlock();
  }

 private:
  struct alignas(64) Slot {
    std::mutex mutex;
  };
  static size_t threadSlot() {
    static std::atomic<size_t> next{0};
    thread_local size_t slot = next.fetch_add(1, std::memory_order_relaxed) % kSlots;
    return slot;
  }
  Slot slots_[kSlots];
};

// Holds the lock shared for a scope.
class WSQL_SCOPED_CAPABILITY SharedHold {
 public:
  explicit SharedHold(ServiceLock& lock) WSQL_ACQUIRE_SHARED(lock) : lock_(lock), slot_(lock.lockShared()) {}
  ~SharedHold() WSQL_RELEASE() { lock_.unlockShared(slot_); }
  SharedHold(const SharedHold&) = delete;
  SharedHold& operator=(const SharedHold&) = delete;
  size_t slot() const { return slot_; }

 private:
  ServiceLock& lock_;
  size_t slot_;
};

// Holds the lock exclusively for a scope, and lends the std::unique_lock a condition
// waits on (the wait gives the lock up and takes it back before it returns).
class WSQL_SCOPED_CAPABILITY ExclusiveHold {
 public:
  explicit ExclusiveHold(ServiceLock& lock) WSQL_ACQUIRE(lock) : lock_(lock) {}
  ~ExclusiveHold() WSQL_RELEASE() {}  // NOLINT(modernize-use-equals-default): the release annotation needs a body
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;
  std::unique_lock<ServiceLock>& waitable() { return lock_; }

 private:
  std::unique_lock<ServiceLock> lock_;
};

}  // namespace

struct HttpServiceRecord {
  uint32_t handle = 0;              // never 0
  std::string name;                 // service name; empty: the fallback service
  HttpCallback callback = nullptr;
  void* userData = nullptr;         // borrowed
  std::string title;                // published title, may be empty
  std::string point;                // published point name
  std::atomic<bool> deleted{false};  // Delete was called (written under the exclusive lock)
  // Callbacks running now, counted in the slot of the lock their thread holds shared while
  // it counts (so request threads count apart); the sum is read under the exclusive lock.
  struct alignas(64) Count {
    int running = 0;
  };
  Count inflight[ServiceLock::kSlots];
  bool idle() const {
    for (const Count& c : inflight)
      if (c.running != 0) return false;
    return true;
  }
};

namespace {

// The dotted form of an IPv4 address (as inet_ntop writes it, without its formatted
// print), into `text` of at least 16 bytes.
void FormatIpv4(const in_addr& address, char* text) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&address.s_addr);
  char* p = text;
  for (int i = 0; i < 4; ++i) {
    unsigned v = b[i];
    if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
    if (v >= 10) *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
    if (i < 3) *p++ = '.';
  }
  *p = '\0';
}

struct Registry {
  // Guards everything below: request threads look services up under a shared lock, the
  // service operations change them under the exclusive one.
  ServiceLock mutex;
  std::condition_variable_any changed;  // a service was deleted or its last callback ended
  std::vector<std::unique_ptr<HttpServiceRecord>> services WSQL_GUARDED_BY(mutex);
  // Exact paths (Route); never removed.
  std::vector<std::unique_ptr<HttpServiceRecord>> routes WSQL_GUARDED_BY(mutex);
  uint32_t nextHandle WSQL_GUARDED_BY(mutex) = 1;
  MHD_Daemon* daemon WSQL_GUARDED_BY(mutex) = nullptr;
  uint16_t port WSQL_GUARDED_BY(mutex) = 0;
  std::string base WSQL_GUARDED_BY(mutex);  // "http://ADDRESS:PORT"
  std::atomic<size_t> maxBody{0};    // body limit of the running daemon
  // The 503 answer of a request that ran out of storage: made when the daemon starts, so
  // that it can be sent when nothing more can be allocated (the daemon shares a response
  // among connections).
  MHD_Response* unavailable = nullptr;
};

Registry& registry() {
  static Registry* r = new Registry;  // lives for the process: daemon threads may outlive statics
  return *r;
}

// Serialises starting and stopping the daemon (never held by request threads).
WSQL_Mutex& lifecycle() {
  static WSQL_Mutex* m = new WSQL_Mutex;
  return *m;
}

// TLS material; must outlive the daemon.
std::string gTlsCert;
std::string gTlsKey;

// The service a path goes to: first segment equal to a name, else the empty name. Under the
// registry lock.
HttpServiceRecord* route(Registry& reg, const std::string& path) WSQL_REQUIRES_SHARED(reg.mutex) {
  for (auto& r : reg.routes)
    if (r->name == path) return r.get();
  size_t begin = path.find_first_not_of('/');
  std::string segment;
  if (begin != std::string::npos) {
    size_t end = path.find('/', begin);
    segment = path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  }
  HttpServiceRecord* fallback = nullptr;
  for (auto& s : reg.services) {
    if (s->deleted) continue;
    if (s->name.empty()) {
      if (fallback == nullptr) fallback = s.get();
    } else if (!segment.empty() && strcasecmp(s->name.c_str(), segment.c_str()) == 0) {
      return s.get();
    }
  }
  return fallback;
}

HttpServiceRecord* byHandle(Registry& reg, uint32_t handle) WSQL_REQUIRES_SHARED(reg.mutex) {
  for (auto& s : reg.services)
    if (s->handle == handle) return s.get();
  for (auto& r : reg.routes)
    if (r->handle == handle) return r.get();
  return nullptr;
}

void FreePieces(std::vector<std::pair<char*, size_t>>* pieces) {
  for (auto& piece : *pieces) free(piece.first);
  pieces->clear();
}

void FreePiecesOfResponse(void* pieces) {
  auto* owned = static_cast<std::vector<std::pair<char*, size_t>>*>(pieces);
  FreePieces(owned);
  delete owned;
}

// The response of a body in pieces (some taken over by PutOwned, then what was put after
// them): sent as they are, without joining them; the response frees them. Null when it
// cannot be made (the pieces stay with the request).
MHD_Response* PiecesResponse(HttpRequest* r) {
  auto* owned = new (std::nothrow) std::vector<std::pair<char*, size_t>>;
  if (owned == nullptr) return nullptr;
  std::vector<MHD_IoVec> iov;
  try {
    if (r->out != nullptr && r->outLength > 0) {
      r->outParts.emplace_back(r->out, r->outLength);
      r->out = nullptr;
      r->outLength = r->outCapacity = 0;
    }
    iov.reserve(r->outParts.size());
    for (auto& piece : r->outParts) iov.push_back(MHD_IoVec{piece.first, piece.second});
  } catch (const std::bad_alloc&) {
    delete owned;
    return nullptr;
  }
  MHD_Response* response = MHD_create_response_from_iovec(iov.data(), static_cast<unsigned>(iov.size()),
                                                          &FreePiecesOfResponse, owned);
  if (response == nullptr) {
    delete owned;
    return nullptr;
  }
  owned->swap(r->outParts);
  return response;
}

// A fixed page as the answer. With `close` the connection ends after it.
MHD_Response* textResponse(const char* text, bool close) {
  MHD_Response* response = MHD_create_response_from_buffer(strlen(text), const_cast<char*>(text),
                                                           MHD_RESPMEM_PERSISTENT);
  if (response == nullptr) return nullptr;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html");
  if (close) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
  return response;
}

MHD_Result queueText(MHD_Connection* connection, unsigned code, const char* text, bool close) {
  MHD_Response* response = textResponse(text, close);
  if (response == nullptr) return MHD_NO;
  if (close) HttpWatchClosing(connection);
  MHD_Result rc = MHD_queue_response(connection, code, response);
  MHD_destroy_response(response);
  return rc;
}

const char kNotFound[] =
    "<HTML><HEAD><TITLE>Not Found</TITLE></HEAD><BODY><H2>Not Found</H2>"
    "<P>No service is published under this path.</P></BODY></HTML>";
const char kTooLarge[] =
    "<HTML><HEAD><TITLE>Request Too Large</TITLE></HEAD><BODY><H2>Request Too Large</H2>"
    "<P>The request body is larger than this server accepts.</P></BODY></HTML>";
const char kBadHead[] =
    "<HTML><HEAD><TITLE>Bad Request</TITLE></HEAD><BODY><H2>Bad Request</H2>"
    "<P>The request head is malformed.</P></BODY></HTML>";
const char kNoResponse[] =
    "<HTML><HEAD><TITLE>Server Error</TITLE></HEAD><BODY><H2>Server Error</H2>"
    "<P>The service wrote no response.</P></BODY></HTML>";
const char kFault[] =
    "<HTML><HEAD><TITLE>Server Error</TITLE></HEAD><BODY><H2>Server Error</H2>"
    "<P>The request failed with an internal fault.</P></BODY></HTML>";
const char kUnavailable[] =
    "<HTML><HEAD><TITLE>Service Unavailable</TITLE></HEAD><BODY><H2>Service Unavailable</H2>"
    "<P>The server has no storage for this request now. Try again later.</P></BODY></HTML>";
const char kNotImplemented[] =
    "<HTML><HEAD><TITLE>Not Implemented</TITLE></HEAD><BODY><H2>Not Implemented</H2>"
    "<P>The request body's transfer coding is not supported.</P></BODY></HTML>";

// The 503 answer of a request without storage; the connection ends after it.
MHD_Result queueUnavailable(MHD_Connection* connection) {
  HttpWatchClosing(connection);
  return MHD_queue_response(connection, MHD_HTTP_SERVICE_UNAVAILABLE, registry().unavailable);
}

// Where a GET or HEAD of the bare root path "/" is sent when no service takes that path
// (SetRootLocation); empty: it is answered 404 like any other such path. Lives for the
// process, as the registry does.
struct RootLocation {
  WSQL_Mutex mutex;
  std::string location WSQL_GUARDED_BY(mutex);  // already a valid URL path: the setter's caller encodes it
};

RootLocation& rootLocation() {
  static RootLocation* r = new RootLocation;
  return *r;
}

// The answer to a request that no service takes: "/" is redirected (302) to the root
// location when one is set; everything else is 404.
MHD_Result queueUnrouted(MHD_Connection* connection, const HttpRequest& request) {
  std::string location;
  if (request.path == "/" && (request.method == "GET" || request.method == "HEAD")) {
    RootLocation& root = rootLocation();
    WSQL_MutexLock hold(root.mutex);
    location = root.location;
  }
  if (location.empty()) return queueText(connection, MHD_HTTP_NOT_FOUND, kNotFound, false);
  std::string page = "<HTML><HEAD><TITLE>Found</TITLE></HEAD><BODY><P>The service is at <A HREF=\"" + location +
                     "\">" + location + "</A>.</P></BODY></HTML>";
  MHD_Response* response = MHD_create_response_from_buffer(page.size(), page.data(), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html");
  MHD_add_response_header(response, MHD_HTTP_HEADER_LOCATION, location.c_str());
  MHD_Result rc = MHD_queue_response(connection, MHD_HTTP_FOUND, response);
  MHD_destroy_response(response);
  return rc;
}

// Runs the routed service's callback and queues what it wrote.
MHD_Result dispatch(HttpRequest* r, uint32_t handle) {
  WGX_TRACE_ENTRY;
  Registry& reg = registry();
  HttpServiceRecord* service = nullptr;
  size_t slot;
  {
    SharedHold hold(reg.mutex);
    slot = hold.slot();
    service = byHandle(reg, handle);
    if (service == nullptr || service->deleted) service = nullptr;
    else ++service->inflight[slot].running;
  }
  if (service == nullptr) return queueText(r->connection, MHD_HTTP_NOT_FOUND, kNotFound, false);
  r->userData = service->userData;
  // A callback that throws has answered nothing usable: what it wrote is dropped, and the
  // count of running callbacks still drops below.
  uint32_t result = WSQL_ST_FAULT;
  const char* fault = nullptr;
  HttpWatchCallbackBegins();
  try {
    result = service->callback(r);
  } catch (const std::bad_alloc&) {
    fault = kUnavailable;
  } catch (...) {
    fault = kFault;
  }
  HttpWatchCallbackEnds();
  WGX_TRACE(TRC_DETAIL, "Service %s answered %s %s with %u\n", service->name.c_str(), r->method.c_str(),
            r->path.c_str(), result);
  // Only a deleted service's Listen waits for its callbacks; the record stays until then.
  // The count drops under the shared lock, so Listen (which erases the record under the
  // exclusive lock once the count is 0) cannot free the record while it is read here.
  bool last = false;
  bool deleted = false;
  {
    SharedHold hold(reg.mutex);  // this thread's slot again
    assert(service->inflight[slot].running > 0);
    --service->inflight[slot].running;
    deleted = service->deleted;
    last = deleted && service->inflight[slot].running == 0;
  }
  service = nullptr;  // may be gone from here on
  if (last && deleted) {
    ExclusiveHold hold(reg.mutex);
    reg.changed.notify_all();
  }

  if (fault == kUnavailable) {
    WGX_TRACE_ERROR("No storage for %s %s\n", r->method.c_str(), r->path.c_str());
    return queueUnavailable(r->connection);
  }
  if (fault != nullptr) {
    WGX_TRACE_ERROR("Service failed on %s %s with an exception\n", r->method.c_str(), r->path.c_str());
    return queueText(r->connection, MHD_HTTP_INTERNAL_SERVER_ERROR, kFault, true);
  }
  if (!r->started) return queueText(r->connection, MHD_HTTP_INTERNAL_SERVER_ERROR, kNoResponse, true);
  if (HttpAnswerValidate(r) != WSQL_ST_OK) return queueUnavailable(r->connection);  // its tag or a 304
  int coded = HttpAnswerFinish(r);  // a compressed body's stream ends; its headers are added
  if (coded == WSQL_ST_NO_STORAGE) return queueUnavailable(r->connection);
  if (coded != WSQL_ST_OK) return queueText(r->connection, MHD_HTTP_INTERNAL_SERVER_ERROR, kFault, true);
  MHD_Response* response;
  if (!r->outParts.empty()) {
    response = PiecesResponse(r);
  } else if (r->out != nullptr && r->outLength > 0) {
    response = MHD_create_response_from_buffer(r->outLength, r->out, MHD_RESPMEM_MUST_FREE);
    if (response != nullptr) r->out = nullptr;
  } else {
    response = MHD_create_response_from_buffer(0, const_cast<char*>(""), MHD_RESPMEM_PERSISTENT);
  }
  if (response == nullptr) return MHD_NO;
  // A 304 carries no representation, so no media type either.
  if (r->status != HTTP_STATUS_NOT_MODIFIED)
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, HttpContentType(r->entity ? r->media : HTTP_MEDIA_HTML));
  for (auto& h : r->headers) MHD_add_response_header(response, h.first.c_str(), h.second.c_str());
  // A 401 names the scheme its credentials take (HTTP Basic), unless the service did.
  if (r->status == HTTP_STATUS_UNAUTHORIZED &&
      MHD_get_response_header(response, MHD_HTTP_HEADER_WWW_AUTHENTICATE) == nullptr)
    MHD_add_response_header(response, MHD_HTTP_HEADER_WWW_AUTHENTICATE, "Basic realm=\"websql\", charset=\"UTF-8\"");
  if ((r->options & HTTP_CONNECTION_KEEP_ALIVE) == 0) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    HttpWatchClosing(r->connection);
  }
  MHD_Result rc = MHD_queue_response(r->connection, HttpStatusCode(r->status), response);
  MHD_destroy_response(response);
  return rc;
}

struct PendingRequest {
  HttpRequest request;
  bool headersSeen = false;
  bool noStorage = false;  // the body could not be kept: answered 503 once it is read
  size_t declared = 0;     // the body length the head gave (Content-Length), 0 none
  uint32_t handle = 0;  // routed service
};

void* onUri(void*, const char* uri, MHD_Connection*) {
  PendingRequest* p = new (std::nothrow) PendingRequest;
  if (p != nullptr && uri != nullptr) {
    const char* q = strchr(uri, '?');
    try {
      if (q != nullptr) p->request.query.assign(q + 1);
    } catch (const std::bad_alloc&) {
      p->noStorage = true;  // answered 503 once its head is complete
    }
  }
  return p;
}

void onCompleted(void*, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
  HttpWatchRequestDone(connection);
  PendingRequest* p = static_cast<PendingRequest*>(*context);
  if (p != nullptr) {
    FreePieces(&p->request.outParts);
    free(p->request.out);
    delete p;
  }
  *context = nullptr;
}

void onConnection(void*, MHD_Connection* connection, void** socketContext, MHD_ConnectionNotificationCode code) {
  // Neither notice allocates beyond what it catches itself.
  if (code == MHD_CONNECTION_NOTIFY_STARTED) HttpWatchStarted(connection, socketContext);
  else if (code == MHD_CONNECTION_NOTIFY_CLOSED) HttpWatchClosed(socketContext);
}

// Keeps the next piece of the request body. Without storage for it the body is dropped and
// the rest of it read past, to answer 503 once it has all arrived (the daemon takes no
// answer in the middle of a body).
void keepBody(PendingRequest* p, const char* upload, size_t size, size_t maxBody) {
  HttpRequest* r = &p->request;
  if (r->tooLarge || p->noStorage) return;
  if (r->body.size() + size > maxBody) {
    r->tooLarge = true;
    std::string().swap(r->body);
    return;
  }
  try {
    // The length the head gave is kept at once (not in doublings as the body grows), once
    // the body begins to come: a head alone holds no storage.
    if (r->body.empty() && p->declared > size) r->body.reserve(p->declared);
    r->body.append(upload, size);
  } catch (const std::bad_alloc&) {
    p->noStorage = true;
    std::string().swap(r->body);
    WGX_TRACE_ERROR("No storage for the body of %s %s from %s\n", r->method.c_str(), r->path.c_str(),
                    r->client.c_str());
  }
}

MHD_Result handleAccess(MHD_Connection* connection, const char* url, const char* method, const char* upload,
                        size_t* uploadSize, PendingRequest* p) {
  HttpRequest* r = &p->request;
  Registry& reg = registry();
  if (!p->headersSeen) {
    p->headersSeen = true;
    HttpWatchHeadComplete(connection);
    if (p->noStorage) return queueUnavailable(connection);
    r->connection = connection;
    r->method = method ? method : "";
    r->path = url ? url : "";
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info != nullptr && info->client_addr != nullptr) {
      char text[INET6_ADDRSTRLEN] = "";
      if (info->client_addr->sa_family == AF_INET)
        FormatIpv4(reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr, text);
      else if (info->client_addr->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(info->client_addr)->sin6_addr, text, sizeof text);
      r->client = text;
    }
    // A head that frames its body in more than one way is answered before any body byte
    // is read, and the connection closed, so that nothing after it is read as a request.
    unsigned code = 0;
    if (const char* fault = HttpFramingFault(connection, &code)) {
      WGX_TRACE_ERROR("Request head from %s refused: %s\n", r->client.c_str(), fault);
      return queueText(connection, code, code == MHD_HTTP_NOT_IMPLEMENTED ? kNotImplemented : kBadHead, true);
    }
    size_t maxBody;
    {
      SharedHold hold(reg.mutex);
      HttpServiceRecord* s = route(reg, r->path);
      p->handle = s ? s->handle : 0;
      maxBody = reg.maxBody.load(std::memory_order_relaxed);
    }
    if (p->handle == 0) return queueUnrouted(connection, *r);
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (length != nullptr) {
      unsigned long long declared = strtoull(length, nullptr, 10);
      if (declared > maxBody) return queueText(connection, MHD_HTTP_CONTENT_TOO_LARGE, kTooLarge, true);
      p->declared = static_cast<size_t>(declared);
    }
    return MHD_YES;
  }
  if (*uploadSize != 0) {
    keepBody(p, upload, *uploadSize, reg.maxBody.load(std::memory_order_relaxed));
    *uploadSize = 0;
    return MHD_YES;
  }
  if (r->tooLarge) return queueText(connection, MHD_HTTP_CONTENT_TOO_LARGE, kTooLarge, true);
  if (p->noStorage) return queueUnavailable(connection);
  return dispatch(r, p->handle);
}

MHD_Result onAccess(void*, MHD_Connection* connection, const char* url, const char* method, const char* version,
                    const char* upload, size_t* uploadSize, void** context) {
  PendingRequest* p = static_cast<PendingRequest*>(*context);
  if (p == nullptr) return MHD_NO;
  // An exception must not pass through the daemon (a C library): it ends the request with
  // 503 (no storage) or 500. In the middle of a body no answer can be given yet: the rest
  // of the body is read past and the answer given at its end.
  bool noStorage = false;
  try {
    if (!p->headersSeen && version != nullptr) p->request.protocol = version;
    return handleAccess(connection, url, method, upload, uploadSize, p);
  } catch (const std::bad_alloc&) {
    noStorage = true;
  } catch (...) {
  }
  WGX_TRACE_ERROR("Request %s %s ended by %s\n", method ? method : "", url ? url : "",
                  noStorage ? "a lack of storage" : "an internal fault");
  if (*uploadSize != 0) {
    p->noStorage = true;
    std::string().swap(p->request.body);
    *uploadSize = 0;
    return MHD_YES;
  }
  if (noStorage) return queueUnavailable(connection);
  return queueText(connection, MHD_HTTP_INTERNAL_SERVER_ERROR, kFault, true);
}

void onLog(void*, const char* format, va_list args) {
  try {
    WGX_TRACE_ENTRY;
    if (WGX_TRACING(TRC_ERROR)) {
      char text[512];
      vsnprintf(text, sizeof text, format, args);
      TracePrintf(&sTraceUnit, __LINE__, "HTTP daemon: %s", text);
    }
  } catch (...) {
    // a message the trace could not take is dropped
  }
}

// Starts the daemon from the configuration. Under the lifecycle lock. 0 or 8.
int startDaemon(Registry& reg) WSQL_REQUIRES(lifecycle()) {
  WGX_TRACE_ENTRY;
  std::string address = BaseGetEnv("WGX_HTTP_ADDRESS", "127.0.0.1");
  long port = BaseGetEnvNumber("WGX_HTTP_PORT", 1920);
  long maxBody = BaseGetEnvNumber("WGX_HTTP_MAX_BODY", 16L * 1024 * 1024);
  long threads = BaseGetEnvNumber("WGX_HTTP_THREADS", static_cast<long>(std::thread::hardware_concurrency()));
  long connections = BaseGetEnvNumber("WGX_HTTP_MAX_CONNECTIONS", 1024);
  long timeout = BaseGetEnvNumber("WGX_HTTP_TIMEOUT", 60);
  long perClient = BaseGetEnvNumber("WGX_HTTP_MAX_PER_CLIENT", 64);
  long headTimeout = BaseGetEnvNumber("WGX_HTTP_HEADER_TIMEOUT", 10);
  std::string certFile = BaseGetEnv("WGX_TLS_CERT", "");
  std::string keyFile = BaseGetEnv("WGX_TLS_KEY", "");
  if (port < 0 || port > 65535) port = 1920;
  if (maxBody < 0) maxBody = 16L * 1024 * 1024;
  if (threads < 1) threads = 1;
  if (connections < 1) connections = 1024;
  if (timeout < 1) timeout = 60;
  if (perClient < 1) perClient = 64;
  if (headTimeout < 1) headTimeout = 10;
  HttpWatchSettings(headTimeout, timeout, connections, perClient);

  sockaddr_storage storage{};
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_USE_ERROR_LOG;
  sockaddr_in* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  sockaddr_in6* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    flags |= MHD_USE_IPv6;
  } else {
    StderrLine(STDERR_ERROR, "websql", "WGX_HTTP_ADDRESS \"%s\" is not a numeric IPv4 or IPv6 address\n", address.c_str());
    return WSQL_ST_FAULT;
  }
  std::string tlsProblem;
  if (HttpLoadTls(certFile, keyFile, &gTlsCert, &gTlsKey, &tlsProblem) != 0) {
    StderrLine(STDERR_ERROR, "websql", "not started: %s\n", tlsProblem.c_str());
    WGX_TRACE(TRC_ERROR, "HTTP daemon not started: %s\n", tlsProblem.c_str());
    return WSQL_ST_FAULT;
  }
  bool tls = !gTlsCert.empty();
  if (tls) {
    if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
      StderrLine(STDERR_ERROR, "websql", "TLS was asked for but the HTTP library has no TLS support\n");
      return WSQL_ST_FAULT;
    }
    flags |= MHD_USE_TLS;
  }
  std::vector<MHD_OptionItem> options = {
      {MHD_OPTION_SOCK_ADDR, 0, &storage},
      {MHD_OPTION_THREAD_POOL_SIZE, threads, nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, connections, nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, timeout, nullptr},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&onConnection), nullptr},
      {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&onUri), nullptr},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&onCompleted), nullptr},
      {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&onLog), nullptr},
  };
  if (tls) {
    options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(gTlsCert.c_str())});
    options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(gTlsKey.c_str())});
    options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(HTTP_TLS_PRIORITIES)});
  }
  options.push_back({MHD_OPTION_END, 0, nullptr});
  if (reg.unavailable == nullptr) reg.unavailable = textResponse(kUnavailable, true);
  if (reg.unavailable == nullptr) return WSQL_ST_FAULT;
  MHD_Daemon* daemon = MHD_start_daemon(flags, static_cast<uint16_t>(port), nullptr, nullptr, &onAccess, nullptr,
                                        MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
  if (daemon == nullptr) {
    StderrLine(STDERR_ERROR, "websql", "cannot listen on %s port %ld\n", address.c_str(), port);
    WGX_TRACE(TRC_ERROR, "Unable to start the HTTP daemon on %s port %ld\n", address.c_str(), port);
    return WSQL_ST_FAULT;
  }
  const MHD_DaemonInfo* listening = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_LISTEN_FD);
  HttpWatchListening(listening != nullptr ? listening->listen_fd : -1);
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
  uint16_t bound = info ? info->port : static_cast<uint16_t>(port);
  std::string host = (flags & MHD_USE_IPv6) ? "[" + address + "]" : address;
  ExclusiveHold hold(reg.mutex);
  reg.daemon = daemon;
  reg.port = bound;
  reg.maxBody.store(static_cast<size_t>(maxBody));
  reg.base = std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(bound);
  StderrLine(STDERR_INFO, "websql", "listening on %s\n", reg.base.c_str());
  WGX_TRACE(TRC_STATE, "HTTP daemon listening on %s (%ld threads)\n", reg.base.c_str(), threads);
  return 0;
}

}  // namespace

int HttpService::New(uint32_t* handle, const char* name, HttpCallback callback, void* userData, int, int) {
  WGX_TRACE_ENTRY;
  if (handle == nullptr || name == nullptr || callback == nullptr) return WSQL_ST_INVALID;
  Registry& reg = registry();
  WSQL_MutexLock life(lifecycle());
  {
    ExclusiveHold hold(reg.mutex);
    for (auto& s : reg.services)
      if (!s->deleted && strcasecmp(s->name.c_str(), name) == 0) {
        WGX_TRACE(TRC_ERROR, "Service name \"%s\" is already served\n", name);
        return WSQL_ST_INVALID;
      }
  }
  bool running;
  {
    ExclusiveHold hold(reg.mutex);
    running = reg.daemon != nullptr;
  }
  if (!running) {
    int rc = startDaemon(reg);
    if (rc != 0) return rc;
  }
  auto record = std::make_unique<HttpServiceRecord>();
  record->name = name;
  record->callback = callback;
  record->userData = userData;
  ExclusiveHold hold(reg.mutex);
  record->handle = reg.nextHandle++;
  if (reg.nextHandle == 0) reg.nextHandle = 1;
  *handle = record->handle;
  reg.services.push_back(std::move(record));
  WGX_TRACE(TRC_STATE, "Service \"%s\" created, handle %u\n", name, *handle);
  return 0;
}

int HttpService::PublishService(uint32_t handle, int, int, const char* title, int, const char* pointName, int) {
  Registry& reg = registry();
  ExclusiveHold hold(reg.mutex);
  HttpServiceRecord* s = byHandle(reg, handle);
  if (s == nullptr) return WSQL_ST_NOT_FOUND;
  s->title = title ? title : "";
  s->point = pointName ? pointName : "";
  StderrLine(STDERR_INFO, "websql", "service \"%s\" (%s%s%s) at %s/%s%s\n", s->name.c_str(), s->point.c_str(),
          title ? ", " : "", title ? title : "", reg.base.c_str(), s->name.c_str(), s->name.empty() ? "" : "/");
  return 0;
}

int HttpService::Listen(uint32_t handle, int) {
  WGX_TRACE_ENTRY;
  Registry& reg = registry();
  bool last = false;
  {
    ExclusiveHold hold(reg.mutex);
    HttpServiceRecord* s = byHandle(reg, handle);
    if (s == nullptr) return WSQL_ST_NOT_FOUND;
    reg.changed.wait(hold.waitable(), [s] { return s->deleted && s->idle(); });
    for (auto it = reg.services.begin(); it != reg.services.end(); ++it)
      if (it->get() == s) {
        reg.services.erase(it);
        break;
      }
    last = reg.services.empty();
  }
  if (last) {
    WSQL_MutexLock life(lifecycle());
    MHD_Daemon* daemon = nullptr;
    {
      ExclusiveHold hold(reg.mutex);
      if (reg.services.empty()) {
        daemon = reg.daemon;
        reg.daemon = nullptr;
        reg.port = 0;
        reg.base.clear();
      }
    }
    if (daemon != nullptr) {
      HttpWatchListening(-1);
      MHD_stop_daemon(daemon);
      WGX_TRACE(TRC_STATE, "HTTP daemon stopped\n");
    }
  }
  return 0;
}

void HttpService::SetRootLocation(const std::string& location) {
  RootLocation& root = rootLocation();
  WSQL_MutexLock hold(root.mutex);
  root.location = location;
}

int HttpService::Delete(uint32_t handle) {
  WGX_TRACE_ENTRY;
  Registry& reg = registry();
  {
    ExclusiveHold hold(reg.mutex);
    HttpServiceRecord* s = byHandle(reg, handle);
    if (s == nullptr) return WSQL_ST_NOT_FOUND;
    s->deleted = true;
  }
  reg.changed.notify_all();
  return 0;
}

int HttpService::Route(const char* path, HttpCallback callback, void* userData) {
  if (path == nullptr || path[0] != '/' || callback == nullptr) return WSQL_ST_INVALID;
  Registry& reg = registry();
  ExclusiveHold hold(reg.mutex);
  // A route is never changed (request threads read its record without the lock): the
  // same registration again is accepted, another one for the path refused.
  for (auto& r : reg.routes)
    if (r->name == path) return (r->callback == callback && r->userData == userData) ? WSQL_ST_OK : WSQL_ST_INVALID;
  auto record = std::make_unique<HttpServiceRecord>();
  record->name = path;
  record->callback = callback;
  record->userData = userData;
  record->handle = reg.nextHandle++;
  if (reg.nextHandle == 0) reg.nextHandle = 1;
  reg.routes.push_back(std::move(record));
  return 0;
}

uint16_t HttpService::Port() {
  Registry& reg = registry();
  SharedHold hold(reg.mutex);
  return reg.port;
}

std::string HttpService::BaseAddress() {
  Registry& reg = registry();
  SharedHold hold(reg.mutex);
  return reg.base;
}
