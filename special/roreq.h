// WSQL_RouteRequest: forwards the SOAP envelope carried inside a `request` (or QW_Redirect)
// element to the endpoint of its `endpoint` attribute and copies the body of the answer
// into this request's response.
//
// Where a route may go: http or https endpoints that begin with an entry of WGX_ROUTE_ALLOW
// (space-separated URL prefixes; default: this gateway's own address, so its own services).
// Redirects are not followed; WGX_ROUTE_TIMEOUT_MS (default 60000) bounds a call and
// WGX_ROUTE_MAX_BYTES (default 16 MiB) its answer. Every routed call carries the header
// X-WGX-Hops with the number of routes it has passed; a call past WSQL_ROUTE_MAX_HOPS is
// refused, so that a route that leads back to itself ends with a client fault.
#ifndef WEBSQL_SPECIAL_ROREQ_H
#define WEBSQL_SPECIAL_ROREQ_H

#include <string>

#include "special/mtrq.h"

enum : int { WSQL_ROUTE_MAX_HOPS = 4 };
extern const char* const WSQL_HOPS_HEADER;  // "X-WGX-Hops"

class WSQL_RouteRequest : public WSQL_MetaRequest {
 public:
  WSQL_RouteRequest(WSQL_Hub* hub, WSQL_HttpServer* server, WGX_XML* document);
  ~WSQL_RouteRequest() override;

  // Forwards the envelope of the document's selected node. 0 (failures are recorded on the
  // server).
  int routeRequest();

  // True when `endpoint` may be routed to under the allow-list `allow` (space-separated).
  static bool endpointAllowed(const std::string& endpoint, const std::string& allow);

 protected:
  [[nodiscard]] int parseXML() override;
  [[nodiscard]] int retrieveData() override;
  [[nodiscard]] int processResults() override;

 private:
  std::string response_;  // the answer of the last forwarded request
};

#endif
