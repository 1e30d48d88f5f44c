// Log-on pieces of query-string requests (prs_auth.cpp). WSQL_CheckBasicAuth is declared in
// requests/prs.h.
#ifndef WEBSQL_REQUESTS_PRS_AUTH_H
#define WEBSQL_REQUESTS_PRS_AUTH_H

#include <string>

class WSQL_HttpServer;
class WSQL_Hub;

extern const char* const WSQL_UNAUTHORIZED_PAGE;  // the 401 page

// Decodes standard base64 (padding optional; Base64Decode of platform/text). False for
// text that is not base64.
bool WSQL_DecodeBase64(const char* text, std::string* out);
// Splits an Authorization header value "Basic TOKEN" into user and password. 0; 5 no
// header; 6 another scheme, a bad token, or no ':' in the decoded text.
[[nodiscard]] int WSQL_ParseBasicAuth(const char* header, std::string* user, std::string* password);
// Logs on to the hub's data server with a private path of these credentials (dropped again).
// 0; 1 when a text is longer than the login record's 16 characters (refused, never cut) or
// the user id is empty; else the data server's status.
[[nodiscard]] int WSQL_HubLogin(WSQL_Hub* hub, const char* user, const char* password, const char* client);
// 1 when the hub validates users (level 3, or a level that could not be learned), else 0.
// When the level could not be learned, *contact (if given) gets the failed log-on's status
// (the data server was not reached); otherwise 0.
[[nodiscard]] int WSQL_HubValidates(WSQL_Hub* hub, int* contact = nullptr);
// The 401 page (status 401, HTML). Returns 0.
int WSQL_SendUnauthorized(WSQL_HttpServer* server);
// The 503 page of a log-on that failed because the hub's data server could not be used
// (status 503, HTML): "HUB Version is incompatible." for a hub that is not NLS-capable,
// otherwise "Unable to contact QRV server.", with the data server's status. Returns 0.
int WSQL_SendUnavailable(WSQL_HttpServer* server, WSQL_Hub* hub, int status);
// The answer to a failed log-on of a query-string caller: the 401 page when the
// credentials were refused (status 1, or a refused log-on status), the 503 page otherwise.
int WSQL_SendLogOnFailure(WSQL_HttpServer* server, WSQL_Hub* hub, int status);
// The request's Authorization header value, the empty text when there is none.
const char* WSQL_AuthorizationHeader(WSQL_HttpServer* server);

#endif
