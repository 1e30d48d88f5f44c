// Request parsing: from an HTTP request of a hub to a filled request record and a started
// request. Query strings go through the action table (prs_entry.cpp, prs_start.cpp), posted SOAP envelopes
// through the method table (prs_soap.cpp, prs_soapstart.cpp); the status, thresholds, WTO
// and activation methods are completed by the method defaults (prs_defaults.cpp) and
// QW_Get by its setup (prs_get.cpp).
//
// Every routine answers through the HTTP server object and records the request's first
// error on it. The request record lives on the caller's stack and borrows its texts from
// the query items, the parsed document or the caller's defaults buffer.
#ifndef WEBSQL_REQUESTS_PRS_H
#define WEBSQL_REQUESTS_PRS_H

#include <cstddef>
#include <cstdint>

#include "requests/prs_record.h"

class WSQL_HttpServer;
class WSQL_Hub;
class WGX_XML;

extern const char* const events_str;  // "events"
extern const char* const addHub_str;  // "addhub"
extern const char* const delHub_str;  // "delhub"

// A query-string action's handler: 0, or a non-zero status after its error page.
using WSQL_ActionHandler = int (*)(WSQL_HttpServer* server, WSQL_Hub* hub);

// One row of the action table: the action text and its handler (null: not installed, the
// action is answered like an unknown one).
struct WSQL_Action_t {
  const char* action;
  WSQL_ActionHandler handler;
};
extern WSQL_Action_t actions[];  // ended by a row with a null action

// Installs the handler of an action of the table ("login", "addhub", "delhub": the server
// frame's, set at start before any request is served; a null handler takes it out again).
// 0; 5 when the table has no such action; 6 for a null action.
[[nodiscard]] int WSQL_InstallAction(const char* action, WSQL_ActionHandler handler);

// One row of the SOAP method table: method element name, default action, type bits.
struct WSQL_QWMethod_t {
  const char* name;
  const char* action;
  uint32_t type;
};
extern const WSQL_QWMethod_t QWMethods[];  // ended by a row with a null name
// The name of the first method of QWMethods whose bit is in `methods` (QW_Action only when
// no other is), or null (req_audit.cpp).
const char* WSQL_MethodName(uint32_t methods);

// The start of the meta methods (QW_EMail, QW_Export, QW_Redirect, QW_Execute and meta
// requests): the special requests live above this layer, so the server frame installs their
// start here before any request is served. It gets the checked record, the parsed document
// (borrowed for the call) and the method's action; it answers through the server object and
// returns 0 or a non-zero status (an error recorded on the server). Without one, a meta
// method's start ends with status 5 ("Unable to start request (5)").
using WSQL_SpecialStart = int (*)(WSQL_HttpServer* server, WSQL_Hub* hub, WSQL_Request_t* record,
                                  WGX_XML* document, const char* action);
void WSQL_SetSpecialStart(WSQL_SpecialStart start);
WSQL_SpecialStart WSQL_GetSpecialStart();

// Size of the method-defaults buffer of the SOAP start.
enum : size_t { WSQL_DEFAULTS_BUFFER = 4096 };

// Query-string dispatch: the handler of the "action" key's value (exact), or the 400 page.
// Returns the handler's result, 0 when no handler ran.
[[nodiscard]] int WSQL_ParseRequest(WSQL_HttpServer* server, WSQL_Hub* hub);
// A posted SOAP envelope: reads the body, starts the request and writes the SOAP answer
// (a fault when an error was recorded). Returns the read status or the start's result.
[[nodiscard]] int WSQL_ParsePostRequest(WSQL_HttpServer* server, WSQL_Hub* hub);

// The data actions (start, insert, delete, update, events): 0, or a non-zero status after
// the "Unable to start request." page.
[[nodiscard]] int WSQL_StartRequest(WSQL_HttpServer* server, WSQL_Hub* hub);

// HTTP Basic authentication of a query-string request on a hub that validates users
// (validate level 3). On such a hub the credentials of the Authorization header are checked
// with a log-on of their own and stored in *userid / *password (each 16 characters, the
// login record's width) when `record` is given; a hub that does not validate needs none.
// Returns 0 when the request may go on; otherwise the 401 page has been sent and the
// result is non-zero (the log-on's status, or 1 for missing or unusable credentials).
[[nodiscard]] int WSQL_CheckBasicAuth(WSQL_HttpServer* server, WSQL_Hub* hub, WSQL_Request_t* record);

// Parses the SOAP body (when `body` is given; else `document` is used as it stands) into
// the zero-filled record. *action gets the method's action text. 0; 1 on a parse or
// element error; the date-time check's status for an invalid filter variable; 7 without
// storage; 8 after an abnormal end. The record borrows texts from the document.
[[nodiscard]] int WSQL_ParseSoapRequest(WSQL_HttpServer* server, WSQL_Hub* hub, const char* body, uint32_t length,
                          WSQL_Request_t* record, const char** action, WGX_XML* document);
// Parses, checks, completes and runs one SOAP request. Returns the status of the started
// request: 0 when it ran or when an error was recorded for the response.
[[nodiscard]] int WSQL_StartSoapRequest(WSQL_HttpServer* server, WSQL_Hub* hub, const char* body, uint32_t length,
                          WSQL_Request_t* record, const char** action);

// Runs the data request of a checked and completed record on `hub`: a record with a handle
// first logs on with its credentials on a validating hub, then resumes the persisted
// request of that handle when it belongs to the record's user (its connection taken again,
// new input values set); otherwise a new request is made (a persisted one takes one of the
// places of persisted requests), started and answered. The change is audited, and a
// persisted request is parked until its next call. The meta requests run their QW_Get
// sub-requests through it, so that these are held to what a posted request is. Returns the
// request's status (an error recorded on the server).
[[nodiscard]] int WSQL_RunDataRequest(WSQL_HttpServer* server, WSQL_Hub* hub, WSQL_Request_t* record, const char* action);

// Completes a status, thresholds, WTO or activation method. `buffer` (size bytes) receives
// every text made here and must outlive the record's use. 0; 1 invalid alert attribute;
// 7 something does not fit; 400 invalid thresholds request; 8 abnormal end. Every non-zero
// result has recorded a request error.
[[nodiscard]] int WSQL_SetupMethodDefaults(WSQL_HttpServer* server, WSQL_Hub* hub, WSQL_Request_t* record, char* buffer,
                             size_t size, uint32_t method);
// QW_Get: the default target and the catalog check of columns and filters. 0; 400 a name
// not found; 7 no parma entry for the default target; 8 abnormal end. Every non-zero result
// has recorded a request error.
[[nodiscard]] int WSQL_SetupGetMethod(WSQL_HttpServer* server, WSQL_Request_t* record);

#endif
