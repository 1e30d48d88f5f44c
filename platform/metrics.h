// Operating counters of the gateway process: requests by method and outcome with their
// latency, bytes sent, data-server errors and failed log-ons, written by every layer and
// read as the text exposition format of /metrics. Beside them the note of the request a
// thread is handling: what the request layer learns (method, user) for the dispatch that
// writes the access line.
//
// Every operation is safe from any thread. The request counts are kept per counting thread
// (so request threads never wait for each other here) and added up when read; the other
// counters are atomics. Nothing here allocates per call except a thread's first use of a
// label pair, and at most 100 pairs are kept (further methods count as "other").
#ifndef WEBSQL_PLATFORM_METRICS_H
#define WEBSQL_PLATFORM_METRICS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Outcomes of a request, the `outcome` label.
extern const char* const METRICS_OUTCOME_OK;            // answered without an error
extern const char* const METRICS_OUTCOME_FAILED;        // answered with a SOAP fault or an error page
extern const char* const METRICS_OUTCOME_REJECTED;      // 4xx other than 401
extern const char* const METRICS_OUTCOME_UNAUTHORIZED;  // 401
extern const char* const METRICS_OUTCOME_ERROR;         // 5xx

// Counts one answered request: its method label (null or empty: "unknown"), outcome, time
// taken and response bytes.
void MetricsCountRequest(const char* method, const char* outcome, uint64_t microseconds, uint64_t bytes);
// Counts one data-server call that ended with an error status.
void MetricsCountDataServerError();
// Counts one refused log-on.
void MetricsCountLogOnFailure();
// Counts one idle connection the HTTP daemon closed to make room at its connection limit.
void MetricsCountConnectionClosedForRoom();
// Counts one new connection the HTTP daemon refused: its client address had its limit.
void MetricsCountConnectionRefused();

// Current totals (tests and the health page read them).
uint64_t MetricsRequestCount(const char* method, const char* outcome);
uint64_t MetricsDataServerErrors();
uint64_t MetricsLogOnFailures();
uint64_t MetricsConnectionsClosedForRoom();
uint64_t MetricsConnectionsRefused();

// A value known only to a higher layer, given when the text is made.
struct MetricsGauge {
  const char* name;  // metric name ([a-zA-Z_:][a-zA-Z0-9_:]*)
  const char* help;  // one line
  double value;
};
// The exposition text: every counter with its HELP and TYPE lines, the latency histogram
// (websql_request_duration_seconds) and the given gauges.
std::string MetricsText(const std::vector<MetricsGauge>& gauges);

// The note of the request being handled on the calling thread. RequestNoteBegin starts an
// empty one; the setters change it only between Begin and Take (elsewhere they do
// nothing); RequestNoteTake returns it and ends it.
struct RequestNote {
  std::string method;  // SOAP method or query-string action, empty when none was noted
  std::string user;    // the user the request runs for, empty when none
  bool logonRefused = false;  // a log-on of the request was refused (MetricsCountLogOnFailure)
};
void RequestNoteBegin();
void RequestNoteMethod(const char* method);
// `user` of at most `length` bytes (a fixed field may be unterminated); an empty text
// leaves the note as it is.
void RequestNoteUser(const char* user, size_t length);
RequestNote RequestNoteTake();

#endif
