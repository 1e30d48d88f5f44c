// Execute requests: the file's SOAP request run through the SOAP start.
#include "special/exreq.h"

#include <cstring>

#include "foundation/xmlxp.h"
#include "platform/status.h"
#include "platform/trace.h"
#include "requests/prs.h"
#include "response/http.h"
#include "special/mtlimits.h"

// Runs a stored SOAP request inside the current one. As a request of its own it goes through
// parseXML and retrieveData, which charges the budget; the sub-request loop instead calls
// executeRequest directly on a fragment, having counted it already. Both ways read the file and
// hand its text to the SOAP start.
WGX_TRACE_UNIT("exreq");

WSQL_ExecuteRequest::WSQL_ExecuteRequest(WSQL_Hub* hub, WSQL_HttpServer* server, WGX_XML* document)
    : WSQL_MetaRequest(hub, server, document) {}

WSQL_ExecuteRequest::~WSQL_ExecuteRequest() = default;

int WSQL_ExecuteRequest::parseXML() {
  const char* filename = storedName("filename");
  if (filename == nullptr || document_->testElement(filename) != WGX_XML_OK) {
    clientError("Execute filename tag missing.");
    return WSQL_ST_NOT_FOUND;
  }
  return 0;
}

int WSQL_ExecuteRequest::retrieveData() {
  // The executed file is one sub-request of the budget (an enclosing loop counts its own).
  WSQL_MetaBudget* budget = WSQL_MetaBudget::current();
  if (budget != nullptr && budget->take(1) != 0) return WSQL_ST_INVALID;
  return executeRequest();
}
// Nothing is left to do: the executed requests have already written to the shared response.
int WSQL_ExecuteRequest::processResults() { return 0; }

int WSQL_ExecuteRequest::executeRequest() {
  WGX_TRACE_ENTRY;
  const char* name = nullptr;
  uint32_t length = 0;
  if (document_->getNodeValue(&name, &length) != WGX_XML_OK || name == nullptr || name[0] == '\0') {
    clientError("Execute filename missing.");
    return WSQL_ST_NOT_FOUND;
  }
  char* text = nullptr;
  uint32_t size = 0;
  if (readFile(name, &text, &size) != 0 || text == nullptr) {
    delete[] text;
    clientError("Unable to open or read execute file.", name);
    return WSQL_ST_NOT_FOUND;
  }
  WGX_TRACE(TRC_STATE, "Executing \"%s\"", name);
  // Must precede the start, because it clears subRecord_ and then fills in the caller's address
  // and credentials.
  prepareSubRecord();
  const char* action = nullptr;
  int status = WSQL_StartSoapRequest(getServer(), hub_, text, size, &subRecord_, &action);
  // Wiped at once on success and failure, as subRecord_ lives on with this object.
  std::memset(subRecord_.password, 0, sizeof subRecord_.password);
  delete[] text;
  return status;
}
