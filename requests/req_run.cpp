// Running a request: the access check, log-on, creation and auxiliary runs (Start), and
// the answers: the SOAP form (Fetch) and the query-string document (WriteResponse).
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/catalog.h"
#include "foundation/util.h"
#include "hub/hub.h"
#include "platform/fault.h"
#include "platform/status.h"
#include "platform/metrics.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "requests/dsr.h"
#include "requests/req.h"
#include "response/http.h"

WGX_TRACE_UNIT("req_run");

namespace {

// Namespace of the dt="number" datatype attribute of the query-string document.
const char* const kDatatypesUrn = "urn:schemas-microsoft-com:datatypes";

}  // namespace

int WSQL_Request::verifyUser() {
  WGX_TRACE_ENTRY;
  char user[WSQL_FIXED_TEXT + 1];
  WSQL_FixedText(loginCopy_.userId, user);
  int32_t level = hub_->verifyUser(user);
  // Updating methods, every statement other than a SELECT, and a select on a command table
  // (a command the data server writes to its command log) need the update level.
  bool updating = changeKind() != nullptr;
  bool allowed = updating ? level == HUB_ACCESS_UPDATE : level != HUB_ACCESS_NONE;
  WGX_TRACE(TRC_DETAIL, "User %s access level %d, %s request: %s", user, level, updating ? "updating" : "query",
            allowed ? "allowed" : "refused");
  return allowed ? WSQL_ST_OK : WSQL_ST_INVALID;
}

const char* WSQL_Request::changeKind() const {
  uint32_t methods = record_ ? record_->methods : 0;
  const uint32_t type = getType();
  if (methods & WSQL_M_ALERT) return "QW_Alert";
  if (methods & WSQL_M_ACKNOWLEDGE) return "QW_Acknowledge";
  if (methods & WSQL_M_RESET) return "QW_Reset";
  if (methods & WSQL_M_RESURFACE) return "QW_Resurface";
  if (methods & WSQL_M_ACTIVATE) return "QW_Activate";
  if (methods & WSQL_M_DEACTIVATE) return "QW_Deactivate";
  if (methods & WSQL_M_THRESHOLDS) return "QW_Thresholds";
  if (methods & WSQL_M_WTO) return "QW_WTO";
  if (type & WSQL_T_INSERT) return "insert";
  if (type & WSQL_T_UPDATE) return "update";
  if (type & WSQL_T_DELETE) return "delete";
  if (record_ != nullptr && record_->sql != nullptr && !SqlBeginsWithSelect(record_->sql)) return "sql";
  if (SqlIsCommand(statement_.text()) || (aux_ != nullptr && record_ != nullptr && SqlIsCommand(record_->subSql)))
    return "command";
  return nullptr;
}

void WSQL_Request::reportLogOnFailure(WSQL_HttpServer* server, WSQL_Hub* hub, int status, const char* user) {
  if (WSQL_IsRefusedLogOn(status)) {  // "QRV logon validation failed."
    server->setRequestError(true, "QRV logon validation failed.", user, 0);
  } else if (status == DSR_ST_NOT_NLS && !hub->isHubNLS()) {
    server->setRequestError(true, "HUB Version is incompatible.", hub->getQRVName(), 0);
  } else {
    server->setRequestError(true, "Unable to connect to QRV.", hub->getQRVName(), 0);
  }
}

int WSQL_Request::Start() {
  WGX_TRACE_ENTRY;
  FaultFrame frame("Abend detected starting Client Request", WSQL_ST_FAULT);
  return frame.run([&]() -> int {
    if (main_ == nullptr) return WSQL_ST_NOT_FOUND;
    changeKind_ = changeKind();
    RequestNoteUser(loginCopy_.userId, sizeof loginCopy_.userId);
    int status = 0;
    // A SOAP request logs on with the caller's own login. So does a query-string request
    // that carries one, when the hub validates users (the global path is then given up).
    int mode = 0;
    if (userLogin_ != nullptr && (getType() & WSQL_T_SOAP)) {
      std::memcpy(main_->loginId(), userLogin_, sizeof(SqlLogin));
      mode = 1;
    } else {
      main_->useGlobalPath();
      if (userLogin_ != nullptr && userLogin_->userId[0] != '\0') {
        std::memcpy(main_->loginId(), userLogin_, sizeof(SqlLogin));
        mode = 1;
      }
    }
    status = main_->login(mode);
    // The access lists are checked after the log-on: a caller in no list costs the same
    // password check as any other, so that the answer's time tells no one whether a user
    // is listed, and a wrong password is refused as a wrong password.
    if (status == 0 && userLogin_ != nullptr) {
      status = verifyUser();
      if (status != 0) {
        requestError(true, "Hub User Access List Validation Failed.", nullptr);
        return status;
      }
    }
    if (status == 0) {
      const uint32_t type = getType();
      if ((type & WSQL_T_AUXILIARY) && (type & WSQL_T_INPUT) && aux_ != nullptr) {
        aux_->useGlobalPath();
        status = aux_->login(mode);
        if (status == 0) status = aux_->create(0, nullptr);
        if (status == 0) status = main_->create(0, nullptr);
        if (status == 0) status = aux_->open();
        while (status == 0) {
          status = aux_->fetch();
          if (status != 0) break;
          if (main_->CurrentState() != DS_SQLRequest::SQLSTATE_CREATED &&
              main_->CurrentState() != DS_SQLRequest::SQLSTATE_OPEN) {
            WGX_TRACE(TRC_ERROR, "Request not Created %d.", static_cast<int>(main_->CurrentState()));
            status = WSQL_ST_INVALID;
            break;
          }
          if (main_->CurrentState() == DS_SQLRequest::SQLSTATE_OPEN) main_->close();
          status = buildInput(record_);
          if (status == 0) status = main_->open();
          if (status == 0) status = main_->close();
        }
        if (status == SQL_ST_END) status = 0;
      } else {
        bool async = (type & WSQL_T_SOAP) && (type & WSQL_T_ASYNC);
        status = main_->create(0, async ? &exit_ : nullptr);
        if (status == 0 && (type & WSQL_T_INPUT)) {
          if (main_->CurrentState() != DS_SQLRequest::SQLSTATE_CREATED) {
            WGX_TRACE(TRC_ERROR, "Request not Created %d.", static_cast<int>(main_->CurrentState()));
            status = WSQL_ST_INVALID;
          } else {
            status = buildInput(record_);
          }
        }
      }
      if (status == -1) {
        WGX_TRACE(TRC_ERROR, "Request Protocol Error (-1) %d.", status);
        status = WSQL_ST_INVALID;
      } else if (status != 0) {
        WGX_TRACE(TRC_ERROR, "Request Error %d.", status);
      }
    } else if (server_.load() != nullptr) {
      char user[WSQL_FIXED_TEXT + 1];
      reportLogOnFailure(server_.load(), hub_, status, WSQL_FixedText(loginCopy_.userId, user));
    }
    // The record belongs to the call that started the request: a resumed call brings its own.
    record_ = nullptr;
    return status;
  });
}

int WSQL_Request::writeRows(int* status) {
  int failed = 0;
  const int rows = rows_.writeRows(main_, status, &failed);
  if (failed != 0) recordDataServerFault(failed, "Unable to fetch rows");
  return rows;
}

int WSQL_Request::answerFailed() {
  WGX_TRACE_ENTRY;
  WGX_TRACE(TRC_ERROR, "The answer could not be built whole: %s", describe().c_str());
  requestError(false, WSQL_ANSWER_CUT_MESSAGE, nullptr);
  return WSQL_ST_NO_STORAGE;
}

void WSQL_Request::recordDataServerFault(int status, const char* what) {
  WGX_TRACE_ENTRY;
  WSQL_HttpServer* server = server_.load();
  char message[96];
  if (status == WSQL_STATUS_CANCELLED) {
    std::snprintf(message, sizeof(message), "Request has been cancelled");
  } else if (status == SQL_ST_TIMEOUT) {
    std::snprintf(message, sizeof(message), "The statement ran longer than the time-out.");
  } else if (status == SQL_ST_INTERRUPTED) {
    std::snprintf(message, sizeof(message), "The statement was ended: the server stops.");
  } else {
    std::snprintf(message, sizeof(message), "%s (%d)", what, status);
  }
  if (server != nullptr) server->setRequestError(false, message, nullptr, 0);
  if (WGX_TRACING(TRC_ERROR)) WGX_TRACE(TRC_ERROR, "%s %s", message, describe().c_str());
}

int WSQL_Request::awaitCompletion() {
  WGX_TRACE_ENTRY;
  if (WGX_TRACING(TRC_STATE)) WGX_TRACE(TRC_STATE, "Request waiting... %s", describe().c_str());
  uint32_t value = 0;
  {
    WSQL_MutexLock event(completion_.mutex());
    state_.fetch_or(WSQL_S_WAITING);
  }
  (void)completion_.wait(&value);  // always 0
  {
    WSQL_MutexLock event(completion_.mutex());
    state_.fetch_and(~WSQL_S_WAITING);
  }
  const int status = static_cast<int>(value);
  if (WGX_TRACING(TRC_STATE)) WGX_TRACE(TRC_STATE, "Request signaled  status=%d %s", status, describe().c_str());
  return status;
}

int WSQL_Request::Fetch(const char* action, bool) {
  WGX_TRACE_ENTRY;
  setExpiry();
  WSQL_HttpServer* server = server_.load();
  rows_.chooseForm(action);
  rows_.writeTableHead(isPersisted() ? &alias_ : nullptr);
  int status = 0;
  int written = 0;  // 7 when the rows or the events could not be written whole
  const uint32_t type = getType();
  const bool auxFlow = (type & WSQL_T_AUXILIARY) && (type & WSQL_T_INPUT);
  if (main_ != nullptr && main_->CurrentState() != DS_SQLRequest::SQLSTATE_OPEN && !auxFlow) {
    status = main_->open();
    // Only a request created with the exit record completes through the event (a
    // persisted request that is not a SOAP request runs synchronously).
    if ((type & WSQL_T_ASYNC) && (type & WSQL_T_SOAP) && status == 0) status = awaitCompletion();
    if (status != 0) recordDataServerFault(status, "Unable to open request");
  }
  if (main_ != nullptr && status == 0) {
    if (action == nullptr || WSQL_CaseCompare(action, "events") != 0) {
      int rows = writeRows(&written);
      if (rows == 0 && action != nullptr && WSQL_CaseCompare(action, "insert") == 0) {
        rows_.writeInsertAnswer(nullptr, 0);
      }
    } else {
      written = buildEventsXML();
    }
  }
  if (rows_.xmlForm()) {
    rows_.out("\n</TABLE>\n");
  } else {
    rows_.finishForm();
  }
  // An answer with a piece missing is never sent as a success (a failed fetch has recorded
  // its own fault already).
  if (status == 0 && written != 0 && server != nullptr && server->isRequestErrorSet()) {
    status = written;
  } else if (status == 0 && (written != 0 || rows_.answerStatus() != 0)) {
    status = answerFailed();
  }
  if (server != nullptr && server->getBuffer() != nullptr && WGX_TRACING(TRC_DETAIL)) {
    WSQL_ResponseBuffer* buffer = server->getBuffer();
    WGX_TRACE(TRC_DETAIL, "Response is l'%d:\n\"%s\"", static_cast<int>(buffer->getLength()), buffer->getBuffer());
  }
  return status;
}

int WSQL_Request::Process(const char*) { return 0; }

int WSQL_Request::WriteResponse() {
  WGX_TRACE_ENTRY;
  WSQL_HttpServer* server = server_.load();
  if (server == nullptr) return 0;
  rows_.chooseForm(server->getQueryValue("action"));
  WSQL_QueryPair* items = server->getQueryItems();
  int count = server->getNumQueryItems();
  if (rows_.xmlForm()) {
    rows_.out("<REQUEST xmlns:dt=\"");
    rows_.out(kDatatypesUrn);
    rows_.out("\" >\n");
    rows_.writeQueryItems(items, count);
  }
  rows_.writeTableHead(nullptr);
  int status = 0;
  int written = 0;  // 7 when the rows or the events could not be written whole
  if (main_ != nullptr && main_->CurrentState() != DS_SQLRequest::SQLSTATE_OPEN) status = main_->open();
  if (status != 0) {
    // The statement did not run (a key the database refused, a lost database ...): no
    // document is sent, the starter answers its "Request Failed" page with the status.
    recordDataServerFault(status, "Unable to open request");
    if (WSQL_ResponseBuffer* buffer = server->getBuffer()) buffer->clear();
    return status;
  }
  if (main_ != nullptr) {
    const char* action = server->getQueryValue("action");
    if (action == nullptr || WSQL_CaseCompare(action, "events") != 0) {
      int rows = writeRows(&written);
      if (rows == 0 && action != nullptr && WSQL_CaseCompare(action, "insert") == 0) rows_.writeInsertAnswer(items, count);
    } else {
      written = buildEventsXML();
    }
  }
  if (rows_.xmlForm()) {
    rows_.out("\n</TABLE>\n</REQUEST>\n");
  } else {
    rows_.finishForm();
  }
  // The document is built whole before anything is sent: one with a piece missing is not
  // sent at all, and the starter answers its "Request Failed" page instead.
  if (written != 0 || rows_.answerStatus() != 0) {
    if (WSQL_ResponseBuffer* buffer = server->getBuffer()) buffer->clear();
    // A fetch that failed has recorded its own fault; a cut answer records its own.
    return written != 0 && server->isRequestErrorSet() ? written : answerFailed();
  }
  int rc = 0;
  if (rows_.xmlForm()) {
    HttpHeader headers[2] = {{HTTP_HEADER_CACHE, 8, "no-store"}, {}};
    const uint32_t headerCount = server->tagScopeHeader(&headers[1]) ? 2 : 1;
    rc = server->writeXMLHeader(headerCount, headers);
    if (rc == 0) rc = server->writeClientBufferUTF8();
  } else {
    rc = server->writeFormAnswer();
  }
  if (rc != 0) WGX_TRACE(TRC_ERROR, "The answer could not be sent, status %d: %s", rc, describe().c_str());
  return 0;
}
