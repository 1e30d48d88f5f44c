// Query-string actions that are not data requests: the login check, and adding and
// removing hubs of the hub list. On a hub that validates users the hub list edits take the
// caller's credentials from HTTP Basic authentication and need the update access level.
#include <cassert>
#include <cctype>
#include <cstring>
#include <string>

#include "foundation/util.h"
#include "hub/hub.h"
#include "platform/auditlog.h"
#include "platform/metrics.h"
#include "platform/status.h"
#include "platform/trace.h"
#include "requests/prs.h"
#include "requests/prs_auth.h"
#include "requests/prs_fill.h"
#include "server/file.h"
#include "server/hub_actions.h"
#include "response/http.h"
#include "server/ssrv.h"

// Three handlers read their input from the request's query items and are entered in the action
// table under their action names. Login hands the credentials to the hub and answers with a served
// file or a 401 page. The two hub list edits first pass authorizeEdit, then pick out their keys,
// change the list, write an audit record and answer with a served file or an error page. Edits
// turn each failure into 1, while login passes the hub's status on.
WGX_TRACE_UNIT("hub_actions");

namespace {

int unableToStart(WSQL_HttpServer* server) {
  // The page is the whole answer: a write that fails leaves nothing else to send.
  (void)server->returnError(WSQL_ERROR_REQUEST_FAILED, "Unable to start request.", 1);
  return WSQL_ACTION_NOT_DONE;
}

// The audit record of a hub list edit by `user` (empty on a hub that does not validate).
void auditEdit(WSQL_HttpServer* server, WSQL_Hub* hub, const std::string& user, const char* what, int status,
               const std::string& details) {
  AuditRecord record{user.c_str(), server->getRequestClient(), hub->getAliasName(), what, status, details.c_str()};
  AuditWrite(record);
}

// A hub list edit on a validating hub: valid Basic credentials of a user with update access.
// 0 when the edit may go on (*editor the user, empty when the hub does not validate);
// otherwise the 401 page has been sent.
int authorizeEdit(WSQL_HttpServer* server, WSQL_Hub* hub, std::string* editor) {
  WSQL_Request_t record;
  WSQL_ClearRequest(&record);
  if (!WSQL_HubValidates(hub)) return 0;
  int status = WSQL_CheckBasicAuth(server, hub, &record);
  if (status != 0) return status;
  char user[WSQL_FIXED_TEXT + 1];
  WSQL_FixedText(record.userid, user);
  WSQL_ClearRequest(&record);  // the password goes no further
  *editor = user;
  RequestNoteUser(user, sizeof user);
  if (hub->verifyUser(user) != HUB_ACCESS_UPDATE) {
    WGX_TRACE_ERROR("Hub list edit refused to '%s': no update access on hub %s", user, hub->getAliasName());
    WSQL_SendUnauthorized(server);
    return WSQL_ACTION_NOT_DONE;
  }
  return 0;
}

}  // namespace

int WSQL_QRV_Login(WSQL_HttpServer* server, WSQL_Hub* hub) {
  WGX_TRACE_ENTRY;
  const char* user = nullptr;
  const char* password = nullptr;
  bool unexpected = false;
  WSQL_QueryPair* items = server->getQueryItems();
  for (int i = 0; i < server->getNumQueryItems(); ++i) {
    const char* name = items[i].name;
    if (std::strcmp(name, "action") == 0) continue;
    if (WSQL_CaseCompare(name, "userid") == 0) {
      user = items[i].value;
    } else if (WSQL_CaseCompare(name, "password") == 0) {
      password = items[i].value;
    } else {
      unexpected = true;
      break;
    }
  }
  if (unexpected || user == nullptr || password == nullptr) {
    WGX_TRACE(TRC_ERROR, "Login request without user id and password, or with other keys");
    return WSQL_ACTION_NOT_DONE;
  }
  char area[WSQL_FIXED_TEXT];
  char client[WSQL_FIXED_TEXT + 1];
  WSQL_ClientAddress(server->getRequestClient(), area);
  int status = WSQL_HubLogin(hub, user, password, WSQL_FixedText(area, client));
  if (status == 0) {
    WSQL_FileServer::serveFile(server, hub);
  } else {
    // Refused credentials are a 401; a data server out of reach is a 503, never a
    // verdict on the password.
    WSQL_SendLogOnFailure(server, hub, status);
  }
  return status;
}

int WSQL_AddHub(WSQL_HttpServer* server, WSQL_Hub* hub) {
  WGX_TRACE_ENTRY;
  std::string editor;
  if (authorizeEdit(server, hub, &editor) != 0) return WSQL_ACTION_NOT_DONE;
  const char* qrvName = nullptr;
  const char* serviceName = nullptr;
  const char* alias = nullptr;
  const char* port = nullptr;
  WSQL_QueryPair* items = server->getQueryItems();
  for (int i = 0; i < server->getNumQueryItems(); ++i) {
    const char* name = items[i].name;
    const char* value = items[i].value;
    if (WSQL_CaseCompare(name, "qrvname") == 0) {
      qrvName = value;
    } else if (WSQL_CaseCompare(name, "servicename") == 0) {
      serviceName = value;
    } else if (WSQL_CaseCompare(name, "aliasname") == 0) {
      alias = value;
    } else if (WSQL_CaseCompare(name, "portno") == 0 && value[0] != '\0') {
      port = value;
    }
  }
  if (qrvName == nullptr || serviceName == nullptr || alias == nullptr) {
    WGX_TRACE(TRC_ERROR, "addhub needs qrvname, servicename and aliasname");
    return unableToStart(server);
  }
  bool running = false;
  int32_t status = WSQL_Add_New_Hub(qrvName, serviceName, alias, port, &running);
  WGX_TRACE(TRC_STATE, "Hub %s (%s) added: %d", alias, qrvName, status);
  auditEdit(server, hub, editor, "addhub", status,
            std::string("qrvname=") + qrvName + " servicename=" + serviceName + " aliasname=" + alias +
                (port != nullptr ? std::string(" portno=") + port : std::string()));
  if (status != 0) {
    std::string message = std::string("Hub ") + alias + " could not be added.";
    if (running) {
      message = std::string("Hub ") + alias +
                " is running but could not be saved in the hub list file; it is gone after the next start.";
    } else if (status == WSQL_ST_INVALID) {
      // The refused value is not repeated: it holds what the page cannot carry either.
      message = "Hub not added: a value holds a control character or a byte that is not UTF-8, which the hub "
                "list file cannot carry.";
    }
    (void)server->returnError(WSQL_ERROR_REQUEST_FAILED, message.c_str(), static_cast<uint32_t>(status));
    return WSQL_ACTION_NOT_DONE;
  }
  WSQL_FileServer::serveFile(server, hub);
  return 0;
}

int WSQL_DeleteHub(WSQL_HttpServer* server, WSQL_Hub* hub) {
  WGX_TRACE_ENTRY;
  std::string editor;
  if (authorizeEdit(server, hub, &editor) != 0) return WSQL_ACTION_NOT_DONE;
  WSQL_QueryPair* items = server->getQueryItems();
  for (int i = 0; i < server->getNumQueryItems(); ++i) {
    if (WSQL_CaseCompare(items[i].name, "DelHubList") != 0) continue;
    const char* value = items[i].value;
    if (value[0] != '#' || !std::isdigit(static_cast<unsigned char>(value[1]))) break;
    int32_t status = WSQL_Remove_Hubs(value);
    WGX_TRACE(TRC_STATE, "Hubs %s removed: %d", value, status);
    auditEdit(server, hub, editor, "delhub", status, std::string("DelHubList=") + value);
    if (status != 0) {
      const char* why = status == WSQL_ST_INVALID            ? "the hub numbers are not an ascending list of #N groups"
                        : status == WSQL_HUB_FILE_NOT_OPENED ? "the hub list file or its work file cannot be opened"
                                                             : "the hub list file could not be rewritten";
      std::string message = std::string("Hubs not removed: ") + why + ".";
      (void)server->returnError(WSQL_ERROR_REQUEST_FAILED, message.c_str(), static_cast<uint32_t>(status));
      return WSQL_ACTION_NOT_DONE;
    }
    (void)WSQL_FileServer::serveFile(server, hub);  // always 0: the page has been written
    return WSQL_ACTION_DONE;
  }
  WGX_TRACE(TRC_ERROR, "delhub needs DelHubList of the form #N#M");
  return unableToStart(server);
}

void WSQL_InstallServerActions() {
  // The three names are rows of the action table, so installing them cannot fail.
  [[maybe_unused]] int st = WSQL_InstallAction("login", WSQL_QRV_Login);
  assert(st == WSQL_ST_OK);
  st = WSQL_InstallAction("addhub", WSQL_AddHub);
  assert(st == WSQL_ST_OK);
  st = WSQL_InstallAction("delhub", WSQL_DeleteHub);
  assert(st == WSQL_ST_OK);
}
