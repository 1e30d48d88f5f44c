// The gateway's operating counters and their exposition text, and the per-thread note of
// the request being handled.
#include "platform/metrics.h"

#include <array>
#include <cstdarg>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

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

struct Counters {
  std::mutex mutex;                                               // guards requests
  std::map<std::pair<std::string, std::string>, uint64_t> requests;  // (method, outcome) -> count
  std::array<std::atomic<uint64_t>, kBucketCount + 1> buckets{};  // not cumulative; last: +Inf
  std::atomic<uint64_t> durationMicros{0};
  std::atomic<uint64_t> durationCount{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> dataServerErrors{0};
  std::atomic<uint64_t> logOnFailures{0};
};

// Never destroyed: request threads may count while the process exits.
Counters& counters() {
  static Counters* c = new Counters;
  return *c;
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
  Counters& c = counters();
  std::string name = (method != nullptr && *method != '\0') ? method : "unknown";
  std::string result = outcome != nullptr ? outcome : METRICS_OUTCOME_OK;
  {
    std::lock_guard<std::mutex> hold(c.mutex);
    auto key = std::make_pair(name, result);
    auto it = c.requests.find(key);
    if (it == c.requests.end() && c.requests.size() >= kMaxPairs) key.first = "other";
    ++c.requests[key];
  }
  double seconds = static_cast<double>(microseconds) / 1e6;
  size_t bucket = 0;
  while (bucket < kBucketCount && seconds > kBuckets[bucket]) ++bucket;
  c.buckets[bucket].fetch_add(1, std::memory_order_relaxed);
  c.durationMicros.fetch_add(microseconds, std::memory_order_relaxed);
  c.durationCount.fetch_add(1, std::memory_order_relaxed);
  c.bytes.fetch_add(bytes, std::memory_order_relaxed);
}

void MetricsCountDataServerError() { counters().dataServerErrors.fetch_add(1, std::memory_order_relaxed); }
void MetricsCountLogOnFailure() { counters().logOnFailures.fetch_add(1, std::memory_order_relaxed); }

uint64_t MetricsRequestCount(const char* method, const char* outcome) {
  Counters& c = counters();
  std::lock_guard<std::mutex> hold(c.mutex);
  auto it = c.requests.find(std::make_pair(std::string(method ? method : ""), std::string(outcome ? outcome : "")));
  return it == c.requests.end() ? 0 : it->second;
}

uint64_t MetricsDataServerErrors() { return counters().dataServerErrors.load(); }
uint64_t MetricsLogOnFailures() { return counters().logOnFailures.load(); }

std::string MetricsText(const std::vector<MetricsGauge>& gauges) {
  Counters& c = counters();
  std::string out;
  line(&out, "# HELP websql_requests_total Requests answered, by SOAP method or action and outcome.");
  line(&out, "# TYPE websql_requests_total counter");
  {
    std::lock_guard<std::mutex> hold(c.mutex);
    for (const auto& entry : c.requests)
      line(&out, "websql_requests_total{method=\"%s\",outcome=\"%s\"} %llu", labelValue(entry.first.first).c_str(),
           labelValue(entry.first.second).c_str(), static_cast<unsigned long long>(entry.second));
  }
  line(&out, "# HELP websql_request_duration_seconds Time from the request's arrival at the gateway to its answer.");
  line(&out, "# TYPE websql_request_duration_seconds histogram");
  uint64_t cumulative = 0;
  for (size_t i = 0; i <= kBucketCount; ++i) {
    cumulative += c.buckets[i].load(std::memory_order_relaxed);
    if (i < kBucketCount)
      line(&out, "websql_request_duration_seconds_bucket{le=\"%g\"} %llu", kBuckets[i],
           static_cast<unsigned long long>(cumulative));
    else
      line(&out, "websql_request_duration_seconds_bucket{le=\"+Inf\"} %llu", static_cast<unsigned long long>(cumulative));
  }
  line(&out, "websql_request_duration_seconds_sum %.6f", static_cast<double>(c.durationMicros.load()) / 1e6);
  // The count is the +Inf bucket, so that the two always agree in one text.
  line(&out, "websql_request_duration_seconds_count %llu", static_cast<unsigned long long>(cumulative));
  line(&out, "# HELP websql_response_bytes_total Response bytes sent.");
  line(&out, "# TYPE websql_response_bytes_total counter");
  line(&out, "websql_response_bytes_total %llu", static_cast<unsigned long long>(c.bytes.load()));
  line(&out, "# HELP websql_dataserver_errors_total Data-server calls that ended with an error.");
  line(&out, "# TYPE websql_dataserver_errors_total counter");
  line(&out, "websql_dataserver_errors_total %llu", static_cast<unsigned long long>(c.dataServerErrors.load()));
  line(&out, "# HELP websql_logon_failures_total Log-ons refused.");
  line(&out, "# TYPE websql_logon_failures_total counter");
  line(&out, "websql_logon_failures_total %llu", static_cast<unsigned long long>(c.logOnFailures.load()));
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
