// The start of the meta methods (QW_EMail, QW_Export, QW_Redirect, QW_Execute), installed
// into the SOAP start of the request layer by the server frame at gateway start.
#ifndef WEBSQL_SPECIAL_SPECIAL_H
#define WEBSQL_SPECIAL_SPECIAL_H

#include "requests/prs_record.h"

class WSQL_HttpServer;
class WSQL_Hub;
class WGX_XML;

// Prepares the style-sheet engine and the export support (the snapshot header file) and
// installs WSQL_StartSpecialRequest as the SOAP start's special start.
void WSQL_InstallSpecialRequests();

// Runs one meta method of a checked SOAP request (WSQL_SpecialStart of requests/prs.h):
// - on a validating hub the caller's credentials (the `userid` and `password` children of
//   the method element, or those an enclosing meta request gave the record) must verify:
//   "Missing Userid or Password for QRV validation." / "QRV logon validation failed.";
// - meta requests nested deeper than WSQL_META_MAX_DEPTH are refused;
// - then the e-mail, export, route or execute request is made, processed and destroyed.
// Returns its status; 6 for a refusal, 7 without storage (errors recorded on the server).
[[nodiscard]] int WSQL_StartSpecialRequest(WSQL_HttpServer* server, WSQL_Hub* hub, WSQL_Request_t* record,
                                           WGX_XML* document, const char* action);

#endif
