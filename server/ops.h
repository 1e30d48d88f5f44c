// The gateway's operating pages and records: /health and /metrics at the root of the HTTP
// daemon (answered before any service is looked at, GET only), and the record kept of every
// answered request (its access line and counters).
#ifndef WEBSQL_SERVER_OPS_H
#define WEBSQL_SERVER_OPS_H

#include <cstdint>
#include <string>

#include "platform/http.h"

// Installs the /health and /metrics routes on the HTTP daemon. 0, or the route's status.
[[nodiscard]] int WSQL_InstallOperationPages();

enum WSQL_Health : int { WSQL_HEALTH_OK = 0, WSQL_HEALTH_FAILING = 1 };

// The health of the gateway: WSQL_HEALTH_OK when every hub of the hub list reaches its
// data server (and there is at least one hub, and the gateway is not stopping), else
// WSQL_HEALTH_FAILING. *report gets one
// line per hub: "ALIAS reachable" or "ALIAS unreachable (STATUS)". A hub's result is kept
// for one second, so that frequent probes cost one log-on a second at most.
[[nodiscard]] int WSQL_CheckHealth(std::string* report);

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
