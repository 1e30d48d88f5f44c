// The special start: who may run a meta method (the log-on on a validating hub, then the
// hub's access lists), how deep meta requests nest, and which special request serves the
// method.
#include <cstring>
#include <memory>
#include <new>

#include "foundation/lst.h"
#include "foundation/xmlxp.h"
#include "hub/hub.h"
#include "platform/metrics.h"
#include "platform/status.h"
#include "platform/trace.h"
#include "requests/prs.h"
#include "requests/prs_auth.h"
#include "requests/prs_names.h"
#include "response/http.h"
#include "special/email.h"
#include "special/exprt.h"
#include "special/exreq.h"
#include "special/roreq.h"
#include "special/special.h"

WGX_TRACE_UNIT("mtrq_start");

namespace {

bool isMethodName(const char* name) {
  for (const WSQL_QWMethod_t* m = QWMethods; m->name != nullptr; ++m) {
    if (std::strcmp(name, m->name) == 0) return true;
  }
  return false;
}

// The method element: reached from the document element through first children, as the
// SOAP parser finds it (names compared by their local part, whatever their prefix).
WGX_DOMNode* methodElement(WGX_XML* document) {
  for (WGX_DOMNode* node = document->getRoot(); node != nullptr;) {
    if (isMethodName(WSQL_LocalName(node->getName()))) return node;
    bool envelope = std::strcmp(WSQL_LocalName(node->getName()), "Envelope") == 0;
    WGX_DOMNode* next = nullptr;
    for (WGX_DOMNode* child = node->firstChildNode(); child != nullptr; child = child->nextSibling()) {
      if (!envelope || std::strcmp(WSQL_LocalName(child->getName()), "Body") == 0) {
        next = child;
        break;
      }
    }
    node = next;
  }
  return nullptr;
}

// The text of the method element's child `name` (by local name), or null (also when empty).
const char* childText(WGX_DOMNode* method, const char* name) {
  if (method == nullptr) return nullptr;
  for (WGX_DOMNode* child = method->firstChildNode(); child != nullptr; child = child->nextSibling()) {
    if (std::strcmp(WSQL_LocalName(child->getName()), name) == 0) {
      const char* value = child->getValue();
      return value != nullptr && value[0] != '\0' ? value : nullptr;
    }
  }
  return nullptr;
}

void refuse(WSQL_HttpServer* server, const char* message, const char* detail = nullptr) {
  server->setRequestError(true, message, detail, 0);
}

}  // namespace

void WSQL_InstallSpecialRequests() {
  WSQL_XSLT::initOnce();
  if (WSQL_ExportRequest::initOnce() != 0) WGX_TRACE_ERROR("Snapshot header file not written");
  WSQL_SetSpecialStart(&WSQL_StartSpecialRequest);
}

int WSQL_StartSpecialRequest(WSQL_HttpServer* server, WSQL_Hub* hub, WSQL_Request_t* record, WGX_XML* document,
                             const char*) {
  WGX_TRACE_ENTRY;
  WSQL_MetaLevel level;
  if (WSQL_MetaDepth() > WSQL_META_MAX_DEPTH) {
    WGX_TRACE(TRC_ERROR, "Meta requests nested deeper than %d", WSQL_META_MAX_DEPTH);
    refuse(server, "Meta requests nested too deeply.");
    return WSQL_ST_INVALID;
  }
  // Credentials: the method's own, else those of an enclosing meta request (which put them
  // into the record of an executed file; the parser reads none for meta methods).
  WGX_DOMNode* method = methodElement(document);
  const char* user = childText(method, "userid");
  const char* password = childText(method, "password");
  char userid[WSQL_FIXED_TEXT] = {};
  char secret[WSQL_FIXED_TEXT] = {};
  bool own = user != nullptr || password != nullptr;
  bool given = own;
  if (own) {
    if (WSQL_SetFixedText(userid, user != nullptr ? user : "") != 0 ||
        WSQL_SetFixedText(secret, password != nullptr ? password : "") != 0) {
      // A text longer than the log-on holds is refused, never cut.
      refuse(server, "QRV logon validation failed.");
      return WSQL_ST_INVALID;
    }
  } else if (record->presence & (WSQL_P_USERID | WSQL_P_PASSWORD)) {
    std::memcpy(userid, record->userid, sizeof userid);
    std::memcpy(secret, record->password, sizeof secret);
    given = true;
  }
  // The access line names the user the call claims, as for a data request, also when the
  // log-on refuses it.
  char name[WSQL_FIXED_TEXT + 1];
  WSQL_FixedText(userid, name);
  RequestNoteUser(name, sizeof name);
  if (WSQL_HubValidates(hub)) {
    if (!given) {
      WGX_TRACE_ERROR("Must specify a Userid or Password for QRV validation.");
      refuse(server, "Missing Userid or Password for QRV validation.");
      return WSQL_ST_INVALID;
    }
    // Inherited credentials were verified by the enclosing meta request.
    if (own) {
      char pass[WSQL_FIXED_TEXT + 1];
      char client[WSQL_FIXED_TEXT + 1];
      int status = WSQL_HubLogin(hub, name, WSQL_FixedText(secret, pass),
                                 WSQL_FixedText(record->client, client));
      std::memset(pass, 0, sizeof pass);
      if (status != 0) {
        WGX_TRACE_ERROR("Meta request log-on of %.16s refused: %d", name, status);
        std::memset(secret, 0, sizeof secret);
        refuse(server, "QRV logon validation failed.", name);
        return WSQL_ST_INVALID;
      }
    }
  }
  uint32_t methods = record->methods;
  // The access lists, after the log-on, so that a user in no list is refused no sooner
  // than a wrong password is. Every meta method needs a place in the lists of a hub that
  // has them (its sub-requests are checked again as they run); an export writes a file or
  // a warehouse row and a mail sends the output away: both need the update right.
  bool updating = (methods & (WSQL_M_EMAIL | WSQL_M_EXPORT)) != 0;
  int32_t access = hub->verifyUser(given ? name : nullptr);
  if (updating ? access != HUB_ACCESS_UPDATE : access == HUB_ACCESS_NONE) {
    const char* methodName = WSQL_MethodName(methods);
    WGX_TRACE_ERROR("Meta request %s of '%s' refused by the access lists of hub %s (level %d)",
                    methodName != nullptr ? methodName : "", name, hub->getAliasName(), static_cast<int>(access));
    std::memset(secret, 0, sizeof secret);
    refuse(server, "Hub User Access List Validation Failed.");
    return WSQL_ST_INVALID;
  }
  std::unique_ptr<WSQL_MetaRequest> request;
  if (methods & WSQL_M_EMAIL) {
    request.reset(new (std::nothrow) WSQL_EMailRequest(hub, server, document));
  } else if (methods & WSQL_M_EXPORT) {
    request.reset(new (std::nothrow) WSQL_ExportRequest(hub, server, document));
  } else if (methods & WSQL_M_REDIRECT) {
    request.reset(new (std::nothrow) WSQL_RouteRequest(hub, server, document));
  } else {
    request.reset(new (std::nothrow) WSQL_ExecuteRequest(hub, server, document));
  }
  if (request == nullptr) {
    server->setRequestMemoryError();
    return WSQL_ST_NO_STORAGE;
  }
  request->setCredentials(userid, secret, given);
  std::memset(secret, 0, sizeof secret);
  int status = request->processRequest();
  // The access line names the caller, also after sub-requests that ran under their own.
  RequestNoteUser(name, sizeof name);
  return status;
}
