// The gateway's operating pages and records: /health, /ready and /metrics at the root of the HTTP
// daemon (answered before any service is looked at, GET only), and the record kept of every
// answered request (its access line and counters).
#ifndef WEBSQL_SERVER_OPS_H
#define WEBSQL_SERVER_OPS_H

#include <cstdint>
#include <string>

#include "platform/http.h"

// Installs the /health, /ready and /metrics routes on the HTTP daemon. 0, or the route's
// status.
[[nodiscard]] int WSQL_InstallOperationPages();

enum WSQL_Health : int { WSQL_HEALTH_OK = 0, WSQL_HEALTH_FAILING = 1 };

// The health of the gateway: WSQL_HEALTH_OK when every hub of the hub list reaches its
// data server (and there is at least one hub, and the gateway is not stopping), else
// WSQL_HEALTH_FAILING. *report gets one
// line per hub: "ALIAS reachable" or "ALIAS unreachable (STATUS)". A hub's result is kept
// for one second, so that frequent probes cost one log-on a second at most.
[[nodiscard]] int WSQL_CheckHealth(std::string* report);

// Whether the gateway takes new work, as a load balancer's readiness check asks it:
// WSQL_HEALTH_OK once every hub of the hub list has its HTTP service (the start has
// finished), while the gateway neither drains nor stops, and while WSQL_CheckHealth finds
// every data server reachable; else WSQL_HEALTH_FAILING. *report gets "gateway starting",
// "gateway draining" or "gateway stopping" when that is the reason, then the health lines.
[[nodiscard]] int WSQL_CheckReadiness(std::string* report);

// The drain of a stopping gateway: for WGX_DRAIN_SECONDS (default 0: none) /ready answers
// 503 while everything else is served as before, so that a load balancer sends new work
// elsewhere and the requests in flight finish; then it returns (the stop goes on). A drain
// is ended early by WSQL_ResetDrain (the next start).
void WSQL_Drain();
void WSQL_ResetDrain();
bool WSQL_IsDraining();

// Counts a request of a service while it runs (its callback's life).
class WSQL_InFlight {
 public:
  WSQL_InFlight();
  ~WSQL_InFlight();
  WSQL_InFlight(const WSQL_InFlight&) = delete;
  WSQL_InFlight& operator=(const WSQL_InFlight&) = delete;
  // Requests of the services running now.
  static long count();
};

// Reopens the access log, the audit file and the trace file (a host calls it through the
// parameter block on SIGHUP). 0, or 8 when one cannot be opened.
[[nodiscard]] int WSQL_ReopenLogFiles();

// Microseconds of a monotonic clock, for the time a request takes.
uint64_t WSQL_Microseconds();

// Records one answered request: counts it (method label, outcome) and writes its access
// line. `method` is the SOAP method or action noted for it, or null to use the HTTP method;
// `failed` tells that the handler reported an error although the answer was sent;
// `started` is WSQL_Microseconds() when the request arrived; `logonRefused` that its
// log-on was refused (the access line's outcome says so whatever status the answer had).
void WSQL_RecordRequest(HttpRequest* request, const char* service, const char* method, const char* user,
                        bool failed, uint64_t started, bool logonRefused = false);

#endif
