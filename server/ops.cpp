// /health, /ready, /metrics, the drain of a stopping gateway and the record of each answered request.
#include "server/ops.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "catalog/atrp.h"
#include "catalog/cat.h"
#include "hub/hub.h"
#include "hub/hublist.h"
#include "platform/auditlog.h"
#include "platform/base.h"
#include "platform/metrics.h"
#include "platform/thread_safety.h"
#include "platform/trace.h"
#include "requests/dsr.h"
#include "requests/req.h"
#include "server/ssrv_internal.h"

// One page handler answers both /health and /metrics and then records its own request like any
// other. The health check walks the hub list and tries each data server, reusing a recent result
// where it has one. Recording reads the status code and byte count back from the response, so it
// has to run after the answer is written. Probe ages and request times come from the same
// monotonic clock.
WGX_TRACE_UNIT("ops");

namespace {

// The last probe of each hub (by alias): its time and status.
struct Probe {
  uint64_t at = 0;  // WSQL_Microseconds() of the probe
  int status = 0;
};
struct ProbeCache {
  WSQL_Mutex mutex;
  std::map<std::string, Probe> probes WSQL_GUARDED_BY(mutex);
};
ProbeCache& probeCache() {
  // Never deleted, so a thread still answering during process exit finds it intact.
  static ProbeCache* cache = new ProbeCache;
  return *cache;
}
constexpr uint64_t kProbeLife = 1000000;  // microseconds a probe result is kept

// Opens a connection of the gateway's own identity to the hub's data server and gives it up
// again: 0 when the data server can be used, else its status. No user's password is needed.
int probeHub(WSQL_Hub* hub) {
  DS_SQLRequest request(hub, nullptr);
  return request.login(0);
}

// Whether the catalog holds no table of an attribute file.
bool catalogEmpty() {
  WSQL_Catalog* catalog = WSQL_CatalogPtr.load(std::memory_order_acquire);
  return catalog == nullptr || !catalog->HasAttributeTables();
}
constexpr const char* kCatalogEmpty = "catalog is empty (no attribute files)";

// The HTTP method as a bounded label.
const char* methodLabel(HttpRequest* request) {
  const char* method = HttpService::HeaderValue(request, HTTP_HEADER_METHOD);
  // Invented methods all fall under "other" and cannot add counter labels without limit. The
  // comparison heeds case, so "get" is "other" too.
  for (const char* known : {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS"})
    if (strcmp(method, known) == 0) return known;
  return "other";
}

// Microseconds since the epoch, for the time an access line gives.
int64_t realMicroseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The id of one answered request: the process's start (seconds, hex) and a count, unique
// among the requests of one gateway process and of its restarts.
std::string requestId() {
  static const unsigned long long kStart = static_cast<unsigned long long>(realMicroseconds() / 1000000);
  static std::atomic<unsigned long long> count{0};
  char id[48];
  snprintf(id, sizeof id, "%llx-%llu", kStart, count.fetch_add(1, std::memory_order_relaxed) + 1);
  return id;
}

void answer(HttpRequest* request, uint32_t status, const std::string& text) {
  // A failed step means the client is gone; the probe has nobody left to answer.
  if (HttpService::Response(request, status, 0, nullptr) != 0) return;
  // A GET has no body to leave unread: its connection stays open for the prober's next
  // request, as the service pages' do.
  if (strcmp(HttpService::HeaderValue(request, HTTP_HEADER_METHOD), "GET") == 0) {
    HttpService::AddConnectionOptions(request, HTTP_CONNECTION_KEEP_ALIVE);
  }
  if (HttpService::CreateEntity(request, HTTP_MEDIA_TEXT, static_cast<uint32_t>(text.size())) != 0) return;
  (void)HttpService::Put(request, text.data(), static_cast<uint32_t>(text.size()));
}

// The root pages; any method other than GET (and any other path) is not found.
uint32_t operationPage(HttpRequest* request) {
  WGX_TRACE_ENTRY;
  uint64_t started = WSQL_Microseconds();
  std::string path = HttpService::HeaderValue(request, HTTP_HEADER_PATH_INFO);
  const char* method = HttpService::HeaderValue(request, HTTP_HEADER_METHOD);
  const char* page = path == "/health" ? "health" : path == "/ready" ? "ready" : "metrics";
  if (strcmp(method, "GET") != 0) {
    answer(request, HTTP_STATUS_NOT_FOUND, "not found\n");
  } else if (path == "/health") {
    std::string report;
    int health = WSQL_CheckHealth(&report);
    answer(request, health == WSQL_HEALTH_OK ? HTTP_STATUS_OK : HTTP_STATUS_UNAVAILABLE,
           (health == WSQL_HEALTH_OK ? "ok\n" : "unavailable\n") + report);
  } else if (path == "/ready") {
    std::string report;
    int ready = WSQL_CheckReadiness(&report);
    answer(request, ready == WSQL_HEALTH_OK ? HTTP_STATUS_OK : HTTP_STATUS_UNAVAILABLE,
           (ready == WSQL_HEALTH_OK ? "ready\n" : "not ready\n") + report);
  } else {
    std::vector<MetricsGauge> gauges = {
        {"websql_persisted_requests", "Persisted requests open now.",
         static_cast<double>(WSQL_Request::persistedRequests())},
        {"websql_registered_requests", "Requests registered now (running or persisted).",
         static_cast<double>(WSQL_Request::registeredRequests())},
    };
    answer(request, HTTP_STATUS_OK, MetricsText(gauges));
  }
  WSQL_RecordRequest(request, nullptr, page, nullptr, false, started);
  return 0;
}

}  // namespace

int WSQL_ReopenLogFiles() {
  WGX_TRACE_ENTRY;
  int status = LogFilesReopen();
  // Done whatever the log files' status, and before the trace line below, which thus goes to the
  // newly opened file.
  TraceReload();  // opens WGX_TRACE_FILE again
  WGX_TRACE(TRC_STATE, "Log files reopened: %d", status);
  return status;
}

uint64_t WSQL_Microseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Only differences between two values mean anything. As an example, 5 s and 1999 ns give
  // 5000001, the nanoseconds being cut to whole microseconds.
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec / 1000);
}

int WSQL_InstallOperationPages() {
  if (catalogEmpty()) {
    // The folder is named here only (the health page is answered to anyone).
    WSQL_AttrParser parser(WSQL_CatalogPtr.load(std::memory_order_acquire));
    StderrLine(STDERR_WARNING, "websql", "the %s in %s: every request for a table answers \"Not Found\"\n",
            kCatalogEmpty, parser.getDefaultDir().c_str());
  }
  int status = HttpService::Route("/health", &operationPage, nullptr);
  if (status == 0) status = HttpService::Route("/ready", &operationPage, nullptr);
  if (status == 0) status = HttpService::Route("/metrics", &operationPage, nullptr);
  return status;
}

int WSQL_CheckHealth(std::string* report) {
  WGX_TRACE_ENTRY;
  report->clear();
  if (WSQL_IsStopping() || gHubList == nullptr) {
    *report = "gateway stopping\n";
    return WSQL_HEALTH_FAILING;
  }
  std::vector<WSQL_Hub*> hubs;
  {
    LinkedListIter it(gHubList);
    while (void* hub = it.Next()) hubs.push_back(static_cast<WSQL_Hub*>(hub));
  }
  if (hubs.empty()) {
    *report = "no hubs\n";
    return WSQL_HEALTH_FAILING;
  }
  int health = WSQL_HEALTH_OK;
  ProbeCache& cache = probeCache();
  for (WSQL_Hub* hub : hubs) {
    std::string alias = hub->getAliasName();
    uint64_t now = WSQL_Microseconds();
    int status = 0;
    bool fresh = false;
    {
      WSQL_MutexLock hold(cache.mutex);
      auto it = cache.probes.find(alias);
      if (it != cache.probes.end() && now - it->second.at < kProbeLife) {
        status = it->second.status;
        fresh = true;
      }
    }
    if (!fresh) {
      status = probeHub(hub);
      WSQL_MutexLock hold(cache.mutex);
      cache.probes[alias] = Probe{WSQL_Microseconds(), status};
    }
    if (status != 0) {
      health = WSQL_HEALTH_FAILING;
      *report += alias + " unreachable (" + std::to_string(status) + ")\n";
      WGX_TRACE(TRC_ERROR, "Health: hub %s cannot reach its data server (%d)", alias.c_str(), status);
    } else {
      *report += alias + " reachable\n";
    }
  }
  if (catalogEmpty()) *report += std::string(kCatalogEmpty) + "\n";
  return health;
}

int WSQL_CheckReadiness(std::string* report) {
  WGX_TRACE_ENTRY;
  report->clear();
  if (WSQL_IsStopping() || gHubList == nullptr) {
    *report = "gateway stopping\n";
    return WSQL_HEALTH_FAILING;
  }
  if (WSQL_IsDraining()) {
    *report = "gateway draining\n";
    return WSQL_HEALTH_FAILING;
  }
  bool started = true;
  {
    LinkedListIter it(gHubList);
    while (void* hub = it.Next())
      started = started && __atomic_load_n(static_cast<WSQL_Hub*>(hub)->getPXNServer(), __ATOMIC_SEQ_CST) != 0;
  }
  std::string health;
  int status = WSQL_CheckHealth(&health);
  if (!started) {
    *report = "gateway starting\n" + health;
    return WSQL_HEALTH_FAILING;
  }
  *report = health;
  return status;
}

namespace {

// The drain's state: whether one runs, and the wake-up that ends it early.
struct DrainState {
  WSQL_Mutex mutex;
  std::condition_variable wake;
  bool ended WSQL_GUARDED_BY(mutex) = false;  // WSQL_ResetDrain was called
};
DrainState& drainState() {
  static DrainState* state = new DrainState;
  return *state;
}
std::atomic<bool> gDraining{false};
std::atomic<long> gInFlight{0};

}  // namespace

WSQL_InFlight::WSQL_InFlight() { gInFlight.fetch_add(1, std::memory_order_relaxed); }
WSQL_InFlight::~WSQL_InFlight() { gInFlight.fetch_sub(1, std::memory_order_relaxed); }
long WSQL_InFlight::count() { return gInFlight.load(std::memory_order_relaxed); }

bool WSQL_IsDraining() { return gDraining.load(std::memory_order_acquire); }

void WSQL_Drain() {
  WGX_TRACE_ENTRY;
  long seconds = BaseGetEnvNumber("WGX_DRAIN_SECONDS", 0);
  if (seconds <= 0) return;
  if (seconds > 3600) seconds = 3600;
  StderrLine(STDERR_INFO, "websql", "draining for %ld seconds (%ld requests in flight): /ready answers 503\n", seconds,
          WSQL_InFlight::count());
  DrainState& state = drainState();
  WSQL_UniqueLock hold(state.mutex);
  state.ended = false;
  gDraining.store(true, std::memory_order_release);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!state.ended) {
    if (state.wake.wait_until(hold.waitable(), deadline) == std::cv_status::timeout) break;
  }
  WGX_TRACE(TRC_STATE, "Drain ended, %ld requests in flight", WSQL_InFlight::count());
}

void WSQL_ResetDrain() {
  DrainState& state = drainState();
  {
    WSQL_MutexLock hold(state.mutex);
    state.ended = true;
  }
  state.wake.notify_all();
  gDraining.store(false, std::memory_order_release);
}

void WSQL_RecordRequest(HttpRequest* request, const char* service, const char* method, const char* user,
                        bool failed, uint64_t started, bool logonRefused) {
  uint64_t micros = WSQL_Microseconds() - started;
  unsigned code = HttpService::ResponseCode(request);
  uint64_t bytes = HttpService::ResponseBytes(request);
  const char* label = (method != nullptr && *method != '\0') ? method : methodLabel(request);
  // A SOAP fault goes out with 500 when it came in an envelope: it counts as a fault of
  // the request, as one answered with 200 does, not as a failure of the server.
  const char* outcome = failed && code == 500 ? METRICS_OUTCOME_FAILED
                        : code >= 500         ? METRICS_OUTCOME_ERROR
                        : code == 401         ? METRICS_OUTCOME_UNAUTHORIZED
                        : code >= 400         ? METRICS_OUTCOME_REJECTED
                        : failed              ? METRICS_OUTCOME_FAILED
                                              : METRICS_OUTCOME_OK;
  MetricsCountRequest(label, outcome, micros, bytes);
  if (!AccessLogEnabled()) return;
  std::string id = requestId();
  AccessRecord record{HttpService::HeaderValue(request, HTTP_HEADER_CLIENT), service, label, user, code, bytes, micros};
  record.httpMethod = HttpService::HeaderValue(request, HTTP_HEADER_METHOD);
  record.path = HttpService::HeaderValue(request, HTTP_HEADER_PATH_INFO);
  record.query = HttpService::HeaderValue(request, HTTP_HEADER_QUERY_STRING);
  record.protocol = HttpService::HeaderValue(request, HTTP_HEADER_PROTOCOL);
  record.referer = HttpService::HeaderByName(request, "Referer");
  record.agent = HttpService::HeaderByName(request, "User-Agent");
  record.id = id.c_str();
  record.outcome = logonRefused ? "logon-refused" : code >= 400 || failed ? "failed" : "ok";
  record.when = realMicroseconds() - static_cast<int64_t>(micros);
  AccessLogWrite(record);
}
