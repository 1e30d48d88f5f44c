// Route requests: the allow-list and hop checks, the call through the SOAP client, and the
// body of the answer copied into the response.
#include "special/roreq.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "foundation/util.h"
#include "foundation/xmlxp.h"
#include "platform/base.h"
#include "platform/http.h"
#include "platform/soapclient.h"
#include "platform/trace.h"
#include "response/http.h"
#include "special/mtlimits.h"

WGX_TRACE_UNIT("roreq");

const char* const WSQL_HOPS_HEADER = "X-WGX-Hops";

namespace {

bool startsWith(const std::string& text, const char* prefix) {
  return WSQL_NCaseCompare(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// The hop count of the call being served (0 for a call from a client).
int incomingHops(WSQL_HttpServer* server) {
  const char* text = server != nullptr ? server->getRequestHeader(WSQL_HOPS_HEADER) : "";
  char* end = nullptr;
  long hops = std::strtol(text, &end, 10);
  if (end == text || hops < 0) return 0;
  return hops > 1000 ? 1000 : static_cast<int>(hops);
}

// The fault string of a SOAP fault text, "" when it has none.
std::string faultString(const std::string& part) {
  size_t open = part.find("<faultstring>");
  if (open == std::string::npos) return std::string();
  open += std::strlen("<faultstring>");
  size_t close = part.find("</faultstring>", open);
  return close == std::string::npos ? std::string() : part.substr(open, close - open);
}

}  // namespace

WSQL_RouteRequest::WSQL_RouteRequest(WSQL_Hub* hub, WSQL_HttpServer* server, WGX_XML* document)
    : WSQL_MetaRequest(hub, server, document) {}

WSQL_RouteRequest::~WSQL_RouteRequest() = default;

int WSQL_RouteRequest::parseXML() { return 0; }
int WSQL_RouteRequest::processResults() { return 0; }

int WSQL_RouteRequest::retrieveData() {
  WSQL_MetaBudget* budget = WSQL_MetaBudget::current();
  uint32_t count = 0;
  if (document_->getArray("request", &count) != WGX_XML_OK) return 0;
  if (budget != nullptr && budget->take(count) != 0) return 6;
  do {
    if (budget != nullptr && budget->check() != 0) return 6;
    WGX_DOMNode* node = document_->getSelected();
    routeRequest();
    document_->setSelected(node);
  } while (document_->nextNode() == WGX_XML_OK);
  return 0;
}

bool WSQL_RouteRequest::endpointAllowed(const std::string& endpoint, const std::string& allow) {
  if (!startsWith(endpoint, "http://") && !startsWith(endpoint, "https://")) return false;
  for (unsigned char c : endpoint) {
    if (c <= ' ' || c == 0x7F) return false;
  }
  std::stringstream entries(allow);
  std::string entry;
  while (entries >> entry) {
    if (endpoint.compare(0, entry.size(), entry) != 0) continue;
    // "http://host:1920" must not admit "http://host:19200" or "http://host:1920@elsewhere".
    if (entry.back() == '/' || endpoint.size() == entry.size() || endpoint[entry.size()] == '/' ||
        endpoint[entry.size()] == '?') {
      return true;
    }
  }
  return false;
}

int WSQL_RouteRequest::routeRequest() {
  WGX_TRACE_ENTRY;
  WSQL_HttpServer* server = getServer();
  WGX_DOMNode* node = document_->getSelected();
  const char* endpoint = nullptr;
  if (node == nullptr || node->getAttributeCount() == 0 || node->getAttribute("endpoint", &endpoint) != 0) {
    clientError("No endpoint attribute specified for QW_Redirect request.");
    return 0;
  }
  if (document_->testElementImmediate("SOAP-ENV:Envelope") != WGX_XML_OK) {
    clientError("Unable to redirect SOAP request - SOAP-ENV:Envelope element missing.");
    return 0;
  }
  WGX_XML* envelope = document_->createFragment(nullptr);
  const char* text = nullptr;
  uint32_t length = 0;
  if (envelope == nullptr || envelope->extractDocumentXML(&text, &length) != WGX_XML_OK || text == nullptr) return 0;

  std::string address = endpoint;
  std::string allow = BaseGetEnv("WGX_ROUTE_ALLOW", "");
  if (allow.find_first_not_of(' ') == std::string::npos) allow = HttpService::BaseAddress() + "/";
  if (!endpointAllowed(address, allow)) {
    WGX_TRACE(TRC_ERROR, "Route to \"%s\" refused: not in WGX_ROUTE_ALLOW", endpoint);
    clientError("Unable to redirect SOAP request - endpoint not allowed.", endpoint);
    return 0;
  }
  int hops = incomingHops(server) + 1;
  if (hops > WSQL_ROUTE_MAX_HOPS) {
    WGX_TRACE(TRC_ERROR, "Route to \"%s\" refused after %d hops", endpoint, hops - 1);
    clientError("Unable to redirect SOAP request - too many hops.", endpoint);
    return 0;
  }

  SoapClientLimits limits;
  limits.connectTimeoutMs = 10000;
  limits.totalTimeoutMs = BaseGetEnvNumber("WGX_ROUTE_TIMEOUT_MS", 60000);
  // A call within a meta request never outlasts what the request has left, and ends when
  // its client leaves or the gateway stops.
  if (WSQL_MetaBudget* budget = WSQL_MetaBudget::current()) {
    long left = budget->remainingMs();
    if (left <= 0) {
      budget->check();  // records why nothing is sent
      return 0;
    }
    if (limits.totalTimeoutMs <= 0 || left < limits.totalTimeoutMs) limits.totalTimeoutMs = left;
    if (left < limits.connectTimeoutMs) limits.connectTimeoutMs = left;
    limits.abort = [](void* data) { return static_cast<WSQL_MetaBudget*>(data)->cancelled(); };
    limits.abortData = budget;
  }
  long maxBytes = BaseGetEnvNumber("WGX_ROUTE_MAX_BYTES", 16L << 20);
  limits.maxResponseBytes = maxBytes > 0 ? static_cast<size_t>(maxBytes) : (16u << 20);
  SoapClient client(limits);
  client.addHeader(std::string(WSQL_HOPS_HEADER) + ": " + std::to_string(hops));
  response_.clear();
  WGX_TRACE(TRC_STATE, "Route to \"%s\"", endpoint);
  long status = 0;
  int rc = client.post(address, std::string(text, length), &response_, &status);
  if (rc != SOAP_OK) {
    WGX_TRACE(TRC_ERROR, "Route to \"%s\" failed: %d %s", endpoint, rc, client.error().c_str());
    clientError("Unable to redirect SOAP request.", endpoint);
    return 0;
  }
  std::string part = response_;
  size_t body = response_.find("<SOAP-ENV:Body");
  if (body != std::string::npos) {
    size_t open = response_.find('<', body + 1);
    size_t close = open == std::string::npos ? std::string::npos : response_.find("</SOAP-ENV:Body", open);
    if (open != std::string::npos && close != std::string::npos) part = response_.substr(open, close - open);
  }
  // The answer of the endpoint is a fault: it becomes this request's fault, so that a
  // client sees why its route failed (a route that comes back to itself ends here).
  if (part.compare(0, std::strlen("<SOAP-ENV:Fault"), "<SOAP-ENV:Fault") == 0) {
    std::string reason = faultString(part);
    clientError(reason.empty() ? "Unable to redirect SOAP request." : reason.c_str(), endpoint);
  }
  append(part.c_str());
  WGX_TRACE(TRC_DETAIL, "SOAP Response:\n%s", part.c_str());
  return 0;
}
