// libFuzzer target of routed answers: a QW_Redirect `request` is routed, through the real
// HTTP client, to a loopback server of this target that answers with the input (its first
// byte picks the HTTP status, the rest is the body). What the route copies into this
// answer is checked as the route promises: an answer is copied only after a success (2xx)
// or as a fault (500, which also records the fault); what is copied is well-formed XML
// content by itself and holds no script element (any prefix, any case). An answer that is
// not copied leaves a recorded error and no output.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/xmlxp.h"
#include "special/roreq.h"
#include "tests/e2e/support/loopback_servers.h"
#include "tests/response/support/capture_server.h"

namespace {

FixedHttpServer* gServer = nullptr;
std::string* gRequest = nullptr;

const int kStatuses[] = {200, 500, 201, 204, 299, 404, 302, 100, 503};

// Whether an element of the tree below `node` (itself included) is named script. Walked
// with a stack of its own: the answer's depth is the input's.
bool HoldsScript(WGX_DOMNode* node) {
  std::vector<WGX_DOMNode*> pending;
  if (node != nullptr) pending.push_back(node);
  while (!pending.empty()) {
    WGX_DOMNode* next = pending.back();
    pending.pop_back();
    const char* name = next->getName() != nullptr ? next->getName() : "";
    const char* colon = std::strrchr(name, ':');
    if (strcasecmp(colon != nullptr ? colon + 1 : name, "script") == 0) return true;
    for (WGX_DOMNode* child = next->firstChildNode(); child != nullptr; child = child->nextSibling()) {
      pending.push_back(child);
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gServer = new FixedHttpServer(HttpResponse("200 OK", ""));
  if (!gServer->start()) std::abort();
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(gServer->port()) + "/";
  // The loopback server's thread reads no variable.
  setenv("WGX_ROUTE_ALLOW", endpoint.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  setenv("WGX_ROUTE_TIMEOUT_MS", "5000", 1);       // NOLINT(concurrency-mt-unsafe)
  gRequest = new std::string("<request endpoint=\"" + endpoint +
                             "\"><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                             "<SOAP-ENV:Body><QW_Get><table>DEMO.DISK</table></QW_Get></SOAP-ENV:Body>"
                             "</SOAP-ENV:Envelope></request>");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  const int status = kStatuses[data[0] % (sizeof kStatuses / sizeof kStatuses[0])];
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  gServer->setResponse(HttpResponse(std::to_string(status) + " X", body));

  CaptureServer server;
  WGX_XML document;
  if (document.parseMessage(gRequest->data(), static_cast<uint32_t>(gRequest->size())) != WGX_XML_OK) std::abort();
  uint32_t count = 0;
  if (document.getArray("request", &count) != WGX_XML_OK) std::abort();
  {
    WSQL_RouteRequest route(nullptr, &server, &document);
    route.routeRequest();
  }
  const std::string copied = server.getBuffer()->getBuffer() != nullptr ? server.getBuffer()->getBuffer() : "";
  const bool error = server.isRequestErrorSet();
  if ((status < 200 || status > 299) && status != 500) {
    if (!error || !copied.empty()) std::abort();
    return 0;
  }
  if (status == 500 && !copied.empty() && !error) std::abort();  // a copied 500 is a fault
  if (copied.empty()) return 0;
  const std::string wrapped = "<part>" + copied + "</part>";
  WGX_XML part;
  if (part.parseMessage(wrapped.data(), static_cast<uint32_t>(wrapped.size())) != WGX_XML_OK) std::abort();
  if (HoldsScript(part.getRoot())) std::abort();
  return 0;
}
