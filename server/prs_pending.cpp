// Entry points of request parsing as this build answers them: SOAP posts and query-string
// actions are not served yet, so both answer the 400 page (the HTML answer to a request
// the gateway cannot serve) and return 0. Request parsing replaces this unit.
#include "hub/hub.h"
#include "platform/trace.h"
#include "server/http.h"
#include "server/strt.h"

WGX_TRACE_UNIT("prs");

namespace {
int answerBadRequest(WSQL_HttpServer* server, const char* text) {
  server->writeHeaders(HTTP_STATUS_BAD_REQUEST, HTTP_MEDIA_HTML, 0, 0, nullptr);
  server->append("<HTML><TITLE>Error</TITLE><BODY><H1>Error 400</H1><P>");
  server->append(text);
  server->append("</P></BODY></HTML>");
  server->writeClientBuffer();
  return 0;
}
}  // namespace

int WSQL_ParsePostRequest(WSQL_HttpServer* server, WSQL_Hub* hub) {
  WGX_TRACE_AT(TRC_STATE, "SOAP request for %s answered 400: not served by this build\n", hub->getAliasName());
  return answerBadRequest(server, "SOAP requests are not served by this version of the gateway.");
}

int WSQL_ParseRequest(WSQL_HttpServer* server, WSQL_Hub* hub) {
  WGX_TRACE_AT(TRC_STATE, "Query-string request for %s answered 400: not served by this build\n", hub->getAliasName());
  return answerBadRequest(server, "Invalid or missing action in query string.");
}
