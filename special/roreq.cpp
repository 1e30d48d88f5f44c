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
#include "platform/status.h"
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

// The part of a routed answer that is copied: the content of its SOAP-ENV:Body, or the
// whole answer without its XML declaration when it has no body.
std::string answerPart(const std::string& response) {
  size_t body = response.find("<SOAP-ENV:Body");
  if (body != std::string::npos) {
    size_t open = response.find('<', body + 1);
    size_t close = open == std::string::npos ? std::string::npos : response.find("</SOAP-ENV:Body", open);
    if (open != std::string::npos && close != std::string::npos) return response.substr(open, close - open);
  }
  size_t start = response.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  if (response.compare(start, 5, "<?xml") == 0) {
    size_t end = response.find("?>", start);
    if (end != std::string::npos) return response.substr(end + 2);
  }
  return response;
}

// True when an element of `root`'s tree is a script ("script" with any prefix, any case):
// the copied part must not bring one into this answer, where a browser would run it.
bool holdsScript(WGX_DOMNode* root) {
  for (WGX_DOMNode* node = root; node != nullptr;) {
    const char* name = node->getName();
    const char* colon = name != nullptr ? std::strrchr(name, ':') : nullptr;
    const char* local = colon != nullptr ? colon + 1 : name;
    if (local != nullptr && WSQL_CaseCompare(local, "script") == 0) return true;
    if (WGX_DOMNode* child = node->firstChildNode()) {
      node = child;
      continue;
    }
    while (node != root && node->nextSibling() == nullptr) node = node->getParent();
    node = node == root ? nullptr : node->nextSibling();
  }
  return false;
}

// Why a routed answer is not copied ("" when it is): a status other than a success (or a
// fault's 500), an answer or a part that is not well-formed XML, or a script in the part.
// *fault gets the fault string (as text) of an answer that is a SOAP fault.
std::string answerRefusal(const std::string& response, const std::string& part, long status, bool* isFault,
                          std::string* fault) {
  *isFault = part.compare(0, std::strlen("<SOAP-ENV:Fault"), "<SOAP-ENV:Fault") == 0;
  if ((status < 200 || status > 299) && status != 500) {
    return "Unable to redirect SOAP request - endpoint answered HTTP " + std::to_string(status) + ".";
  }
  const char* const malformed = "Unable to redirect SOAP request - answer is not well-formed XML.";
  if (response.size() > UINT32_MAX - 64) return malformed;
  {
    WGX_XML whole;
    if (whole.parseMessage(response.data(), static_cast<uint32_t>(response.size())) != WGX_XML_OK) return malformed;
  }
  // The part on its own too: it stands inside this answer, so it must be well-formed
  // content by itself (a body found by its text could begin or end inside markup).
  std::string wrapped = "<part>" + part + "</part>";
  WGX_XML copied;
  if (copied.parseMessage(wrapped.data(), static_cast<uint32_t>(wrapped.size())) != WGX_XML_OK) return malformed;
  if (status == 500 && !*isFault) {
    return "Unable to redirect SOAP request - endpoint answered HTTP 500.";
  }
  if (holdsScript(copied.getRoot())) return "Unable to redirect SOAP request - answer holds a script.";
  const char* value = nullptr;
  uint32_t length = 0;
  const char* tag = nullptr;
  if (*isFault && copied.getElementValue("faultstring", &value, &length, &tag, WGX_XML::WGX_ANY_PARENT) == WGX_XML_OK) {
    fault->assign(value, length);
  }
  return std::string();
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
  const char* requests = storedName("request");
  if (requests == nullptr || document_->getArray(requests, &count) != WGX_XML_OK) return 0;
  if (budget != nullptr && budget->take(count) != 0) return WSQL_ST_INVALID;
  do {
    if (budget != nullptr && budget->check() != 0) return WSQL_ST_INVALID;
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
      (void)budget->check();  // records why nothing is sent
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
  // Refused only for a line with a line end or without a colon, which this one never is.
  (void)client.addHeader(std::string(WSQL_HOPS_HEADER) + ": " + std::to_string(hops));
  response_.clear();
  WGX_TRACE(TRC_STATE, "Route to \"%s\"", endpoint);
  long status = 0;
  int rc = client.post(address, std::string(text, length), &response_, &status);
  if (rc != SOAP_OK) {
    WGX_TRACE(TRC_ERROR, "Route to \"%s\" failed: %d %s", endpoint, rc, client.error().c_str());
    clientError("Unable to redirect SOAP request.", endpoint);
    return 0;
  }
  // The answer is checked before it becomes part of this one: only well-formed XML from a
  // call that succeeded (or a fault) is copied.
  std::string part = answerPart(response_);
  bool isFault = false;
  std::string reason;
  std::string refusal = answerRefusal(response_, part, status, &isFault, &reason);
  if (!refusal.empty()) {
    WGX_TRACE(TRC_ERROR, "Route to \"%s\": answer refused (HTTP %ld): %s", endpoint, status, refusal.c_str());
    clientError(refusal.c_str(), endpoint);
    return 0;
  }
  // The answer of the endpoint is a fault: it becomes this request's fault, so that a
  // client sees why its route failed (a route that comes back to itself ends here). The
  // fault string is taken as text: the fault written for it escapes it once.
  if (isFault) clientError(reason.empty() ? "Unable to redirect SOAP request." : reason.c_str(), endpoint);
  append(part.c_str());
  WGX_TRACE(TRC_DETAIL, "SOAP Response:\n%s", part.c_str());
  return 0;
}
