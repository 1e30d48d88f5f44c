// The gateway's operating counters and their exposition text, and the per-thread note of
// the request being handled.
#include "platform/metrics.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <mutex>
#include <utility>

#include "platform/thread_safety.h"

const char* const METRICS_OUTCOME_OK = "ok";
const char* const METRICS_OUTCOME_FAILED = "failed";
const char* const METRICS_OUTCOME_REJECTED = "rejected";
const char* const METRICS_OUTCOME_UNAUTHORIZED = "unauthorized";
const char* const METRICS_OUTCOME_ERROR = "error";

namespace {

// Upper bounds of the latency buckets, in seconds; the last bucket is +Inf.
const double kBuckets[] = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
constexpr size_t kBucketCount = sizeof kBuckets / sizeof kBuckets[0];
constexpr size_t kMaxPairs = 100;

// The counts of requests are kept per thread that counts them: every request thread counts
// each request it answers, and one shared lock and shared counters would have all of them
// wait for each other. A reader adds the threads' counts up.
struct ThreadCounts {
  WSQL_Mutex mutex;  // guards requests (taken by its thread to count, by readers to add up)
  // (method, outcome) -> count
  std::map<std::pair<std::string, std::string>, uint64_t> requests WSQL_GUARDED_BY(mutex);
  // Written by the thread only, read by anyone.
  std::array<std::atomic<uint64_t>, kBucketCount + 1> buckets{};  // not cumulative; last: +Inf
  std::atomic<uint64_t> durationMicros{0};
  std::atomic<uint64_t> bytes{0};
};

struct Counters {
  WSQL_Mutex mutex;                                         // guards threads, retired and pairs
  std::vector<ThreadCounts*> threads WSQL_GUARDED_BY(mutex);  // of the threads that counted and still run
  ThreadCounts retired WSQL_GUARDED_BY(mutex);              // what ended threads counted
  // Label pairs in use (at most kMaxPairs).
  std::set<std::pair<std::string, std::string>> pairs WSQL_GUARDED_BY(mutex);
  std::atomic<uint64_t> dataServerErrors{0};
  std::atomic<uint64_t> logOnFailures{0};
  std::atomic<uint64_t> closedForRoom{0};
  std::atomic<uint64_t> refused{0};
};

// Never destroyed: request threads may count while the process exits.
Counters& counters() {
  static Counters* c = new Counters;
  return *c;
}

void addInto(ThreadCounts* to, ThreadCounts& from) WSQL_REQUIRES(to->mutex, from.mutex) {
  for (const auto& entry : from.requests) to->requests[entry.first] += entry.second;
  for (size_t i = 0; i <= kBucketCount; ++i) to->buckets[i].fetch_add(from.buckets[i].load(), std::memory_order_relaxed);
  to->durationMicros.fetch_add(from.durationMicros.load(), std::memory_order_relaxed);
  to->bytes.fetch_add(from.bytes.load(), std::memory_order_relaxed);
}

// The calling thread's counts, registered at its first count; when the thread ends they
// move to the retired counts.
struct ThreadSlot {
  ThreadCounts* counts = nullptr;
  ~ThreadSlot() {
    if (counts == nullptr) return;
    Counters& c = counters();
    WSQL_MutexLock hold(c.mutex);
    {
      WSQL_MutexLock own(counts->mutex);
      WSQL_MutexLock into(c.retired.mutex);
      addInto(&c.retired, *counts);
    }
    c.threads.erase(std::find(c.threads.begin(), c.threads.end(), counts));
    delete counts;
  }
};
thread_local ThreadSlot tCounts;

ThreadCounts& threadCounts() {
  if (tCounts.counts == nullptr) {
    ThreadCounts* counts = new ThreadCounts;
    Counters& c = counters();
    WSQL_MutexLock hold(c.mutex);
    c.threads.push_back(counts);
    tCounts.counts = counts;
  }
  return *tCounts.counts;
}

// Calls `each` with every thread's counts and the retired ones, under the registry's lock.
template <class F>
void eachCounts(Counters& c, F each) {
  WSQL_MutexLock hold(c.mutex);
  each(c.retired);
  for (ThreadCounts* counts : c.threads) each(*counts);
}

// A label value with backslash, double quote and line feed escaped.
std::string labelValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

void line(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void line(std::string* out, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  *out += text;
  *out += '\n';
}

struct NoteState {
  bool open = false;
  RequestNote note;
};
thread_local NoteState tNote;

}  // namespace

void MetricsCountRequest(const char* method, const char* outcome, uint64_t microseconds, uint64_t bytes) {
  ThreadCounts& t = threadCounts();
  auto key = std::make_pair(std::string((method != nullptr && *method != '\0') ? method : "unknown"),
                            std::string(outcome != nullptr ? outcome : METRICS_OUTCOME_OK));
  bool counted = false;
  {
    WSQL_MutexLock own(t.mutex);
    auto it = t.requests.find(key);
    if (it != t.requests.end()) {
      ++it->second;
      counted = true;
    }
  }
  if (!counted) {
    // A pair this thread has not counted yet: kept when the process has room for it.
    // (Not under the thread's own lock: readers take the registry's lock first.)
    Counters& c = counters();
    {
      WSQL_MutexLock hold(c.mutex);
      if (c.pairs.count(key) == 0) {
        if (c.pairs.size() >= kMaxPairs) key.first = "other";
        c.pairs.insert(key);
      }
    }
    WSQL_MutexLock own(t.mutex);
    ++t.requests[key];
  }
  double seconds = static_cast<double>(microseconds) / 1e6;
  size_t bucket = 0;
  while (bucket < kBucketCount && seconds > kBuckets[bucket]) ++bucket;
  t.buckets[bucket].fetch_add(1, std::memory_order_relaxed);
  t.durationMicros.fetch_add(microseconds, std::memory_order_relaxed);
  t.bytes.fetch_add(bytes, std::memory_order_relaxed);
}

void MetricsCountDataServerError() { counters().dataServerErrors.fetch_add(1, std::memory_order_relaxed); }
void MetricsCountLogOnFailure() {
  counters().logOnFailures.fetch_add(1, std::memory_order_relaxed);
  if (tNote.open) tNote.note.logonRefused = true;
}
void MetricsCountConnectionClosedForRoom() { counters().closedForRoom.fetch_add(1, std::memory_order_relaxed); }
void MetricsCountConnectionRefused() { counters().refused.fetch_add(1, std::memory_order_relaxed); }

uint64_t MetricsRequestCount(const char* method, const char* outcome) {
  const auto key = std::make_pair(std::string(method ? method : ""), std::string(outcome ? outcome : ""));
  uint64_t total = 0;
  eachCounts(counters(), [&](ThreadCounts& t) {
    WSQL_MutexLock own(t.mutex);
    auto it = t.requests.find(key);
    if (it != t.requests.end()) total += it->second;
  });
  return total;
}

uint64_t MetricsDataServerErrors() { return counters().dataServerErrors.load(); }
uint64_t MetricsLogOnFailures() { return counters().logOnFailures.load(); }
uint64_t MetricsConnectionsClosedForRoom() { return counters().closedForRoom.load(); }
uint64_t MetricsConnectionsRefused() { return counters().refused.load(); }

std::string MetricsText(const std::vector<MetricsGauge>& gauges) {
  Counters& c = counters();
  std::string out;
  line(&out, "# HELP websql_requests_total Requests answered, by SOAP method or action and outcome.");
  line(&out, "# TYPE websql_requests_total counter");
  ThreadCounts sum;
  eachCounts(c, [&](ThreadCounts& t) {
    WSQL_MutexLock own(t.mutex);
    WSQL_MutexLock into(sum.mutex);
    addInto(&sum, t);
  });
  {
    WSQL_MutexLock hold(sum.mutex);
    for (const auto& entry : sum.requests)
      line(&out, "websql_requests_total{method=\"%s\",outcome=\"%s\"} %llu", labelValue(entry.first.first).c_str(),
           labelValue(entry.first.second).c_str(), static_cast<unsigned long long>(entry.second));
  }
  line(&out, "# HELP websql_request_duration_seconds Time from the request's arrival at the gateway to its answer.");
  line(&out, "# TYPE websql_request_duration_seconds histogram");
  uint64_t cumulative = 0;
  for (size_t i = 0; i <= kBucketCount; ++i) {
    cumulative += sum.buckets[i].load(std::memory_order_relaxed);
    if (i < kBucketCount)
      line(&out, "websql_request_duration_seconds_bucket{le=\"%g\"} %llu", kBuckets[i],
           static_cast<unsigned long long>(cumulative));
    else
      line(&out, "websql_request_duration_seconds_bucket{le=\"+Inf\"} %llu", static_cast<unsigned long long>(cumulative));
  }
  line(&out, "websql_request_duration_seconds_sum %.6f", static_cast<double>(sum.durationMicros.load()) / 1e6);
  // The count is the +Inf bucket, so that the two always agree in one text.
  line(&out, "websql_request_duration_seconds_count %llu", static_cast<unsigned long long>(cumulative));
  line(&out, "# HELP websql_response_bytes_total Response bytes sent.");
  line(&out, "# TYPE websql_response_bytes_total counter");
  line(&out, "websql_response_bytes_total %llu", static_cast<unsigned long long>(sum.bytes.load()));
  line(&out, "# HELP websql_dataserver_errors_total Data-server calls that ended with an error.");
  line(&out, "# TYPE websql_dataserver_errors_total counter");
  line(&out, "websql_dataserver_errors_total %llu", static_cast<unsigned long long>(c.dataServerErrors.load()));
  line(&out, "# HELP websql_logon_failures_total Log-ons refused.");
  line(&out, "# TYPE websql_logon_failures_total counter");
  line(&out, "websql_logon_failures_total %llu", static_cast<unsigned long long>(c.logOnFailures.load()));
  line(&out, "# HELP websql_http_idle_connections_closed_total Idle connections closed to make room for new "
             "clients at the connection limit.");
  line(&out, "# TYPE websql_http_idle_connections_closed_total counter");
  line(&out, "websql_http_idle_connections_closed_total %llu", static_cast<unsigned long long>(c.closedForRoom.load()));
  line(&out, "# HELP websql_http_connections_refused_total New connections refused: their client address had "
             "its limit of open connections.");
  line(&out, "# TYPE websql_http_connections_refused_total counter");
  line(&out, "websql_http_connections_refused_total %llu", static_cast<unsigned long long>(c.refused.load()));
  for (const MetricsGauge& gauge : gauges) {
    line(&out, "# HELP %s %s", gauge.name, gauge.help);
    line(&out, "# TYPE %s gauge", gauge.name);
    line(&out, "%s %.17g", gauge.name, gauge.value);
  }
  return out;
}

void RequestNoteBegin() {
  tNote.open = true;
  tNote.note = RequestNote();
}

void RequestNoteMethod(const char* method) {
  if (tNote.open && method != nullptr) tNote.note.method = method;
}

void RequestNoteUser(const char* user, size_t length) {
  if (!tNote.open || user == nullptr) return;
  size_t n = strnlen(user, length);
  if (n > 0) tNote.note.user.assign(user, n);
}

RequestNote RequestNoteTake() {
  RequestNote note = std::move(tNote.note);
  tNote.open = false;
  tNote.note = RequestNote();
  return note;
}
