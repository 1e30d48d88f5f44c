// Request dispatch: the two entry points of the HTTP binding, posted SOAP envelopes and
// query strings beginning with "action", and the table of query-string actions.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/util.h"
#include "hub/hub.h"
#include "platform/metrics.h"
#include "platform/status.h"
#include "platform/trace.h"
#include "requests/prs.h"
#include "response/http.h"

WGX_TRACE_UNIT("prs");

const char* const events_str = "events";
const char* const addHub_str = "addhub";
const char* const delHub_str = "delhub";

// The data actions are this layer's own; "login", "addhub" and "delhub" belong to the server
// frame, which installs their handlers at start (WSQL_InstallAction). Until then they answer
// like an unknown action.
WSQL_Action_t actions[] = {
    {"start", WSQL_StartRequest},  {"login", nullptr},            {"insert", WSQL_StartRequest},
    {"delete", WSQL_StartRequest}, {"update", WSQL_StartRequest}, {"events", WSQL_StartRequest},
    {"addhub", nullptr},           {"delhub", nullptr},           {nullptr, nullptr},
};

namespace {

const char kBadRequestPage[] =
    "<HTML><TITLE>Error</TITLE><BODY><H1>Error 400</H1><P>Invalid or missing action in query "
    "string.</P></BODY></HTML>";

std::atomic<WSQL_SpecialStart> gSpecialStart{nullptr};
}  // namespace

void WSQL_SetSpecialStart(WSQL_SpecialStart start) { gSpecialStart.store(start); }
WSQL_SpecialStart WSQL_GetSpecialStart() { return gSpecialStart.load(); }

int WSQL_InstallAction(const char* action, WSQL_ActionHandler handler) {
  if (action == nullptr) return WSQL_ST_INVALID;
  for (WSQL_Action_t* row = actions; row->action != nullptr; ++row) {
    if (std::strcmp(row->action, action) == 0) {
      row->handler = handler;
      return 0;
    }
  }
  return WSQL_ST_NOT_FOUND;
}

int WSQL_ParseRequest(WSQL_HttpServer* server, WSQL_Hub* hub) {
  WGX_TRACE_ENTRY;
  server->dump();  // the request, with any password masked
  server->parseQueryString();
  const char* action = server->getQueryValue("action");
  if (action != nullptr) {
    for (const WSQL_Action_t* row = actions; row->action != nullptr; ++row) {
      if (std::strcmp(row->action, action) == 0) {
        if (row->handler == nullptr) break;
        RequestNoteMethod(row->action);
        int status = row->handler(server, hub);
        WGX_TRACE(TRC_FLOW, "action %s: %d", row->action, status);
        return status;
      }
    }
  }
  WGX_TRACE(TRC_ERROR, "Invalid or missing action in query string of %s", hub->getAliasName());
  (void)server->sendPage(HTTP_STATUS_BAD_REQUEST, kBadRequestPage);  // a client that left gets nothing
  return 0;
}

int WSQL_ParsePostRequest(WSQL_HttpServer* server, WSQL_Hub* hub) {
  WGX_TRACE_ENTRY;
  server->dump();
  char* body = nullptr;
  uint32_t length = 0;
  int status = server->readClient(&body, &length);
  WGX_TRACE(TRC_DETAIL, "Read Client buf %p len %d status %d", static_cast<void*>(body), static_cast<int>(length),
            status);
  if (status != 0) {
    WGX_TRACE(TRC_ERROR, "Unable to read client data. status %d.", status);
    server->setRequestError(false, "Unable to extract client data from posted request.", nullptr, 0);
  } else {
    WSQL_Request_t record;
    WSQL_ClearRequest(&record);
    const char* action = nullptr;
    // An empty body is parsed as the empty text (an XML parse error), never as no body.
    status = WSQL_StartSoapRequest(server, hub, body != nullptr ? body : "", body != nullptr ? length : 0, &record,
                                   &action);
  }
  // A failed write means the client is gone; the request's own status is what the caller
  // reports, and the write's failure was recorded on the server object.
  (void)server->WriteSoapResponse();
  std::free(body);
  return status;
}
