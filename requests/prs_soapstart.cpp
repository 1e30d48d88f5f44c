// The SOAP start: parses the body into a request record, chooses the hub, checks what each
// method requires, completes the record (method defaults, QW_Get setup) and creates,
// resumes and runs the data request. Every refusal is recorded on the server object and
// becomes the fault of the SOAP answer.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/util.h"
#include "foundation/util_number.h"
#include "foundation/xmlxp.h"
#include "hub/hub.h"
#include "hub/hublist.h"
#include "platform/metrics.h"
#include "platform/status.h"
#include "platform/trace.h"
#include "requests/dsr.h"
#include "requests/prs.h"
#include "requests/prs_auth.h"
#include "requests/prs_fill.h"
#include "requests/req.h"
#include "response/http.h"

WGX_TRACE_UNIT("prs_soapstart");

namespace {

void refuse(WSQL_HttpServer* server, const char* message) { server->setRequestError(true, message, nullptr, 0); }

// The hub's data-server path, looked up and logged on once over the global path.
void contactHub(WSQL_HttpServer* server, WSQL_Hub* hub) {
  if (hub->hasServerPath()) return;
  DS_SQLRequest request(hub, "");
  request.useGlobalPath();
  int status = request.login(0);
  if (status == 0) return;
  WGX_TRACE_ERROR("Hub %s not contacted: %d", hub->getQRVName(), status);
  if (status == DSR_ST_NOT_NLS && !hub->isHubNLS()) {
    server->setRequestError(true, "HUB Version is incompatible.", hub->getQRVName(), 0);
  } else {
    refuse(server, "Unable to contact QRV server.");
  }
}

// The checks of QW_Thresholds, in order; the first failing one is recorded.
void checkThresholds(WSQL_HttpServer* server, const WSQL_Request_t* record) {
  uint32_t p = record->presence;
  const char* message = nullptr;
  bool target = (p & WSQL_P_TARGET) != 0;
  if (p & WSQL_P_OVERRIDES) {
    if (!target) message = "Must specify a target with QW Thresholds method";
  } else if (target && (p & WSQL_P_NAME) && (p & WSQL_P_THRESHOLDNAME) && (p & WSQL_P_THRESHOLDVALUE)) {
    bool keyName = (p & WSQL_P_KEYNAME) != 0;
    bool keyValue = (p & WSQL_P_KEYVALUE) != 0;
    if (keyValue && !keyName) message = "Must specify a key name with key value for QW Thresholds method";
    if (keyName && !keyValue) message = "Must specify a key value with key name for QW Thresholds method";
  } else if (!target) {
    message = "Must specify a target with QW Thresholds method";
  } else if ((p & WSQL_P_NAME) == 0) {
    message = "Must specify a situation name with QW Thresholds method";
  } else {
    message = "Must specify Threshold Name/Value with QW Thresholds method.";
  }
  if (message != nullptr) {
    WGX_TRACE_ERROR("QW Thresholds method Error Http Status %d: '%s'", 400, message);
    refuse(server, message);
  }
}

// Method checks and completion. Returns the completion's status (0 when none ran).
int checkMethod(WSQL_HttpServer* server, WSQL_Hub* hub, WSQL_Request_t* record, uint32_t method, char* buffer) {
  uint32_t p = record->presence;
  auto defaults = [&]() { return WSQL_SetupMethodDefaults(server, hub, record, buffer, WSQL_DEFAULTS_BUFFER, method); };
  if (method == WSQL_M_WTO) {
    if ((p & WSQL_P_DATA) == 0) {
      refuse(server, "Must specify data for QW WTO method");
      return 0;
    }
    return defaults();
  }
  if (method == WSQL_M_GET || method == (WSQL_M_GET | WSQL_M_ACTION)) return WSQL_SetupGetMethod(server, record);
  bool status = method == WSQL_M_ALERT || method == WSQL_M_ACKNOWLEDGE || method == WSQL_M_RESET ||
                method == WSQL_M_RESURFACE;
  bool activation = method == WSQL_M_ACTIVATE || method == WSQL_M_DEACTIVATE;
  if (status) {
    if (method == WSQL_M_ALERT && (p & WSQL_P_SOURCE) == 0) {
      WGX_TRACE_ERROR("Must specify an source name with QW_Alert.");
      refuse(server, "Invalid or missing source name for QW_Alert.");
    }
    if (p & WSQL_P_RESULTS) {
      if ((p & WSQL_P_TIMESTAMP) == 0) {
        refuse(server, "Missing timestamp for results in QW status method.");
      } else if (p & WSQL_P_DATA) {
        refuse(server, "Results and data cannot both be specified in QW status method.");
      }
    }
    long long expire = 0;  // a whole positive number
    if (method == WSQL_M_ACKNOWLEDGE && record->expire != nullptr &&
        !WSQL_ReadDecimal(record->expire, 1, INT64_MAX, &expire)) {
      refuse(server, "Invalid QW_Alert expire value.");
    }
  }
  if (status || activation) {
    if ((p & WSQL_P_NAME) == 0) {
      WGX_TRACE_ERROR("Must specify an object name with QW status method.");
      refuse(server, "Invalid or missing object name.");
    } else if (activation && (p & WSQL_P_TYPE) == 0) {
      WGX_TRACE_ERROR("Must specify an object type with QW Activation method.");
      refuse(server, "Invalid or missing object name.");
    }
    if (server->isRequestErrorSet()) return 0;
    return defaults();
  }
  if (method == WSQL_M_THRESHOLDS) {
    checkThresholds(server, record);
    if (server->isRequestErrorSet()) return 0;
    return defaults();
  }
  return 0;
}

bool validAction(const char* action) {
  static const char* const kActions[] = {"start", "insert", "delete", "events"};
  for (const char* a : kActions) {
    if (std::strcmp(action, a) == 0) return true;
  }
  return false;
}

// On a hub that validates users, a call that names a handle proves its credentials as a new
// request's log-on does before the handle is looked up: the resumed request runs on its
// creator's path and would otherwise take a user id on trust, and a handle that names
// nothing costs the same checks as one that names a request. 0, or the log-on's status
// (the refusal recorded).
int logOnToResume(WSQL_HttpServer* server, WSQL_Hub* hub, WSQL_Request_t* record) {
  WGX_TRACE_ENTRY;
  if (hub->getValidate() == 1) return 0;
  char user[WSQL_FIXED_TEXT + 1];
  char password[WSQL_FIXED_TEXT + 1];
  char client[WSQL_FIXED_TEXT + 1];
  WSQL_FixedText(record->userid, user);
  WSQL_FixedText(record->password, password);
  WSQL_FixedText(record->client, client);
  int status = WSQL_HubLogin(hub, user, password, client);
  std::memset(password, 0, sizeof password);
  if (status == 1) status = SQL_ST_LOGON;  // no user id: refused as credentials are
  if (status != 0) {
    WGX_TRACE(TRC_ERROR, "Resume of request %s refused: log-on of '%s' failed (%d)", record->handle, user, status);
    WSQL_Request::reportLogOnFailure(server, hub, status, user);
  }
  return status;
}

}  // namespace

int WSQL_RunDataRequest(WSQL_HttpServer* server, WSQL_Hub* hub, WSQL_Request_t* record, const char* action) {
  WGX_TRACE_ENTRY;
  int status = 0;
  WSQL_Request* request = nullptr;
  bool keep = false;  // a resumed request left as it is
  if (record->handle != nullptr) {
    status = logOnToResume(server, hub, record);
    if (status != 0) return status;
    // Answers show the handle as a signed 32-bit number: "-5" names the same request as
    // "4294967291".
    char* end = nullptr;
    errno = 0;
    long long handle = std::strtoll(record->handle, &end, 10);
    if (end != record->handle && *end == '\0' && errno == 0 && handle >= INT32_MIN && handle <= UINT32_MAX) {
      request = WSQL_Request::locateRequest(static_cast<unsigned int>(static_cast<uint32_t>(handle)), server,
                                            record->userid);
    }
    WGX_TRACE(TRC_STATE, "Resume of request %s: %s", record->handle, request != nullptr ? "found" : "not found");
  }
  if (request != nullptr) {
    if ((request->getType() & WSQL_T_INPUT) != 0) {
      if (record->numValues == 0 && record->numFilters == 0) {
        refuse(server, "Invalid or missing updates to resume request.");
        keep = true;
      } else {
        status = request->unpark();
        if (status == 0) status = request->buildInput(record);
      }
    } else {
      status = request->unpark();
    }
    if (!keep && status == 0) status = request->Fetch(action, true);
    if (!keep && status == 0) status = request->Process(action);
  } else {
    request = new (std::nothrow) WSQL_Request(hub, server);
    if (request == nullptr) return WSQL_ST_NO_STORAGE;
    // Persisted requests are limited per user and in all: each stays until it expires.
    if (record->presence & WSQL_P_PERSIST) status = request->reservePersisted(record->userid);
    if (status != 0) {
      WGX_TRACE(TRC_ERROR, "Persisted request refused (%d)", status);
      refuse(server, status == WSQL_ST_INVALID ? "Too many persisted requests for this user." : "Too many persisted requests.");
    }
    if (status == 0) status = request->InitReq(record, action);
    if (status == 0) status = request->Start();
    if (status == 0) status = request->Fetch(action, true);
    if (status == 0) status = request->Process(action);
  }
  if (!keep) request->recordChange(status);  // a refused resume ran nothing
  if (keep || (request->isPersisted() && status == 0)) {
    // Until the next call the request holds no database connection.
    // One that cannot give its connection back keeps it until it is resumed or expires.
    if (!keep) (void)request->park();
    request->deactiveRequest();
  } else {
    request->Done(status);
    delete request;
  }
  return status;
}

int WSQL_StartSoapRequest(WSQL_HttpServer* server, WSQL_Hub* hub, const char* body, uint32_t length,
                          WSQL_Request_t* record, const char** action) {
  WGX_TRACE_ENTRY;
  WSQL_ClientAddress(server->getRequestClient(), record->client);
  WGX_XML document;
  char buffer[WSQL_DEFAULTS_BUFFER];
  int status = WSQL_ParseSoapRequest(server, hub, body, length, record, action, &document);
  uint32_t method = record->methods & WSQL_M_SOAP_MASK;
  RequestNoteMethod(WSQL_MethodName(record->methods));
  if (status == 0 && record->hub != nullptr) {
    WSQL_Hub* named = searchHubList(record->hub);
    if (named == nullptr) {
      refuse(server, "Invalid Hub Alias.");
    } else {
      hub = named;
    }
  }
  if (status == 0 && !server->isRequestErrorSet()) contactHub(server, hub);
  if (status == 0 && !server->isRequestErrorSet() && method == 0) {
    WGX_TRACE_ERROR("Must specify a valid QW method in request.");
    refuse(server, "Invalid or missing QW method in string.");
  }
  bool meta = (method & WSQL_M_META_MASK) != 0;
  if (status == 0 && !server->isRequestErrorSet() && !meta && hub->getValidate() == 3 &&
      (record->presence & (WSQL_P_USERID | WSQL_P_PASSWORD)) == 0) {
    WGX_TRACE_ERROR("Must specify a Userid or Password for QRV validation.");
    refuse(server, "Missing Userid or Password for QRV validation.");
  }
  if (status == 0 && !server->isRequestErrorSet()) status = checkMethod(server, hub, record, method, buffer);
  if (status == 0 && !server->isRequestErrorSet()) {
    if (meta) {
      WSQL_SpecialStart start = WSQL_GetSpecialStart();
      // The server frame installs the start at gateway start; without one (the request layer
      // on its own) the request cannot be started.
      status = start != nullptr ? start(server, hub, record, &document, *action) : WSQL_ST_NOT_FOUND;
    } else if ((record->table == nullptr || record->table[0] == '\0') && method != WSQL_M_SQL) {
      WGX_TRACE_ERROR("Must specify a table with request.");
      refuse(server, "Invalid or missing object or table in request string.");
    } else if (*action == nullptr || ((record->methods & WSQL_M_ACTION) && !validAction(*action))) {
      WGX_TRACE_ERROR("Must specify a valid action with request.");
      refuse(server, "Invalid or missing action in query string.");
    } else {
      status = WSQL_RunDataRequest(server, hub, record, *action);
    }
  }
  if (status != 0 && !server->isRequestErrorSet()) {
    char message[64];
    std::snprintf(message, sizeof message, "Unable to start request (%d)", status);
    server->setRequestError(false, message, nullptr, 0);
  }
  // The password goes no further than this request.
  std::memset(record->password, 0, sizeof record->password);
  return status;
}
