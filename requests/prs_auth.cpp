// Log-on checks of query-string requests: the credentials of an HTTP Basic Authorization
// header, checked with a log-on of their own on a hub that validates users; the 401 page
// that refuses a caller without valid credentials, and the 503 page of a log-on that failed
// because the hub's data server could not be used.
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/util.h"
#include "hub/hub.h"
#include "platform/http.h"
#include "platform/status.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "requests/dsr.h"
#include "requests/prs.h"
#include "requests/prs_auth.h"
#include "requests/prs_fill.h"
#include "response/http.h"

// Decides whether a query-string request may go on. On a hub that validates users, the
// Authorization header is decoded into user and password, and these are tried with a log-on to the
// hub; only a successful one lets the request pass and puts the credentials into the record. A
// refusal ends in the 401 page, whatever its cause. The hub's validate level may first have to be
// learned by a log-on of its own.
WGX_TRACE_UNIT("prs_auth");

const char* const WSQL_UNAUTHORIZED_PAGE =
    "<HTML><HEAD><META HTTP-EQUIV='Refresh' CONTENT='2; URL=login.htm'></META><TITLE>Error</TITLE></HEAD>"
    "<BODY><H1>Error 401</H1> <P>Invalid user ID or password.</P></BODY></HTML>";

bool WSQL_DecodeBase64(const char* text, std::string* out) {
  return Base64Decode(text != nullptr ? text : "", out);
}

int WSQL_ParseBasicAuth(const char* header, std::string* user, std::string* password) {
  if (header == nullptr) return WSQL_ST_NOT_FOUND;
  while (*header == ' ') ++header;
  if (WSQL_NCaseCompare(header, "Basic ", 6) != 0) return header[0] == '\0' ? WSQL_ST_NOT_FOUND : WSQL_ST_INVALID;
  header += 6;
  while (*header == ' ') ++header;
  std::string token(header);
  while (!token.empty() && (token.back() == ' ' || token.back() == '\r' || token.back() == '\n')) token.pop_back();
  std::string decoded;
  if (!WSQL_DecodeBase64(token.c_str(), &decoded)) return WSQL_ST_INVALID;
  size_t colon = decoded.find(':');
  if (colon == std::string::npos || decoded.find('\0') != std::string::npos) return WSQL_ST_INVALID;
  *user = decoded.substr(0, colon);
  *password = decoded.substr(colon + 1);
  return 0;
}

int WSQL_HubLogin(WSQL_Hub* hub, const char* user, const char* password, const char* client) {
  WGX_TRACE_ENTRY;
  size_t userLength = std::strlen(user);
  size_t passwordLength = std::strlen(password);
  // The login record holds 16 characters of each; a longer text is refused, never cut.
  if (userLength == 0 || userLength > WSQL_FIXED_TEXT || passwordLength > WSQL_FIXED_TEXT) {
    WGX_TRACE(TRC_ERROR, "Login refused: user id length %d, password length %d (at most %d)",
              static_cast<int>(userLength), static_cast<int>(passwordLength), WSQL_FIXED_TEXT);
    if (userLength > 0) WSQL_RecordLogOnFailure(hub, std::string(user, std::min<size_t>(userLength, 64)).c_str(), client, 1);
    return 1;
  }
  DS_SQLRequest request(hub, "");
  char* login = request.loginId();
  std::memset(login, 0, 48);
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): fixed-width fields, zeroed above, lengths at most 16
  std::memcpy(login, user, userLength);
  std::memcpy(login + 16, password, passwordLength);  // NOLINT(bugprone-not-null-terminated-result): as above
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): as above
  if (client != nullptr) std::memcpy(login + 32, client, std::min<size_t>(std::strlen(client), 16));
  int status = request.login(1);
  WGX_TRACE(TRC_STATE, "Login of '%.16s' on hub %s: %d", user, hub->getAliasName(), status);
  return status;
}

int WSQL_HubValidates(WSQL_Hub* hub, int* contact) {
  if (contact != nullptr) *contact = 0;
  if (hub->getValidate() == 0) {
    // The level is learned by the first log-on over the hub's global path.
    DS_SQLRequest request(hub, "");
    request.useGlobalPath();
    int status = request.login(0);
    if (status != 0) WGX_TRACE_ERROR("Hub %s validate level not learned: %d", hub->getAliasName(), status);
    if (status != 0 && hub->getValidate() == 0 && contact != nullptr) *contact = status;
  }
  // A level that could not be learned counts as validating: credentials are then required.
  int level = hub->getValidate();
  return level == 0 || level == 3 ? 1 : 0;
}

int WSQL_SendUnauthorized(WSQL_HttpServer* server) {
  (void)server->sendPage(HTTP_STATUS_UNAUTHORIZED, WSQL_UNAUTHORIZED_PAGE);  // a client that left gets nothing
  return 0;
}

int WSQL_SendUnavailable(WSQL_HttpServer* server, WSQL_Hub* hub, int status) {
  const char* message = status == DSR_ST_NOT_NLS && !hub->isHubNLS() ? "HUB Version is incompatible."
                                                                       : "Unable to contact QRV server.";
  char page[256];
  std::snprintf(page, sizeof page,
                "<HTML><TITLE>Error</TITLE><BODY><H1>Error 503</H1><P>%s</P><P>Data server status %d.</P></BODY></HTML>",
                message, status);
  (void)server->sendPage(HTTP_STATUS_UNAVAILABLE, page);  // a client that left gets nothing
  return 0;
}

int WSQL_SendLogOnFailure(WSQL_HttpServer* server, WSQL_Hub* hub, int status) {
  // A data server out of reach is no wrong password: the caller may try again later with
  // the same credentials.
  if (status == 1 || WSQL_IsRefusedLogOn(status)) return WSQL_SendUnauthorized(server);
  WGX_TRACE_ERROR("Log-on on hub %s failed for want of its data server: %d", hub->getAliasName(), status);
  return WSQL_SendUnavailable(server, hub, status);
}

const char* WSQL_AuthorizationHeader(WSQL_HttpServer* server) {
  return server->getRequestHeader("Authorization");
}

int WSQL_CheckBasicAuth(WSQL_HttpServer* server, WSQL_Hub* hub, WSQL_Request_t* record) {
  WGX_TRACE_ENTRY;
  int contact = 0;
  if (!WSQL_HubValidates(hub, &contact)) return 0;
  if (contact != 0) {
    // Whether the hub validates is not known: its data server was not reached.
    WSQL_SendLogOnFailure(server, hub, contact);
    return contact;
  }
  std::string user, password;
  int status = WSQL_ParseBasicAuth(WSQL_AuthorizationHeader(server), &user, &password);
  if (status == 0) {
    char area[WSQL_FIXED_TEXT];
    char client[WSQL_FIXED_TEXT + 1];
    WSQL_ClientAddress(server->getRequestClient(), area);
    status = WSQL_HubLogin(hub, user.c_str(), password.c_str(), WSQL_FixedText(area, client));
  } else {
    WGX_TRACE(TRC_ERROR, "Request %s on validating hub %s without usable Basic credentials (%d)",
              server->getPathInfo(), hub->getAliasName(), status);
    status = 1;
  }
  if (status == 0 && record != nullptr) {
    // WSQL_HubLogin refused a user id or password longer than its area.
    (void)WSQL_SetFixedText(record->userid, user.c_str());
    (void)WSQL_SetFixedText(record->password, password.c_str());
    record->presence |= WSQL_P_USERID | WSQL_P_PASSWORD;
  }
  // The decoded password goes no further than the record.
  std::fill(password.begin(), password.end(), '\0');
  if (status != 0) WSQL_SendLogOnFailure(server, hub, status);
  return status;
}
