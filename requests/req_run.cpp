// Running a request: the access check, log-on, creation and auxiliary runs (Start), and
// the answers: the SOAP form (Fetch) and the query-string document (WriteResponse).
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/catalog.h"
#include "foundation/util.h"
#include "hub/hub.h"
#include "platform/fault.h"
#include "platform/metrics.h"
#include "platform/trace.h"
#include "requests/dsr.h"
#include "requests/req.h"
#include "response/http.h"

WGX_TRACE_UNIT("req_run");

namespace {

// Namespace of the dt="number" datatype attribute of the query-string document.
const char* const kDatatypesUrn = "urn:schemas-microsoft-com:datatypes";

// Whether a statement text begins with the keyword SELECT (after blanks and parentheses).
bool IsSelect(const char* sql) {
  if (sql == nullptr) return true;
  while (*sql == ' ' || *sql == '\t' || *sql == '\r' || *sql == '\n' || *sql == '(') ++sql;
  if (WSQL_NCaseCompare(sql, "SELECT", 6) != 0) return false;
  char next = sql[6];
  return !((next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z') || (next >= '0' && next <= '9') ||
           next == '_');
}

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
  return allowed ? 0 : 6;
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
  if (record_ != nullptr && record_->sql != nullptr && !IsSelect(record_->sql)) return "sql";
  if (SqlIsCommand(sql_) || (aux_ != nullptr && record_ != nullptr && SqlIsCommand(record_->subSql)))
    return "command";
  return nullptr;
}

void WSQL_Request::reportLogOnFailure(WSQL_HttpServer* server, WSQL_Hub* hub, int status, const char* user) {
  switch (status) {
    case 1021: case 1005: case 1006: case 1010: case 1011: case 11: case 1015: case 8:
      server->setRequestError(true, "QRV logon validation failed.", user, 0);
      break;
    default:
      if (status == 107 && !hub->isHubNLS()) {
        server->setRequestError(true, "HUB Version is incompatible.", hub->getQRVName(), 0);
      } else {
        server->setRequestError(true, "Unable to connect to QRV.", hub->getQRVName(), 0);
      }
      break;
  }
}

int WSQL_Request::Start() {
  WGX_TRACE_ENTRY;
  FaultFrame frame("Abend detected starting Client Request", 8);
  return frame.run([&]() -> int {
    if (main_ == nullptr) return 5;
    changeKind_ = changeKind();
    RequestNoteUser(loginCopy_.userId, sizeof loginCopy_.userId);
    int status = 0;
    if (userLogin_ != nullptr) {
      status = verifyUser();
      if (status != 0) {
        requestError(true, "Hub User Access List Validation Failed.", nullptr);
        return status;
      }
    }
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
            status = 6;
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
            status = 6;
          } else {
            status = buildInput(record_);
          }
        }
      }
      if (status == -1) {
        WGX_TRACE(TRC_ERROR, "Request Protocol Error (-1) %d.", status);
        status = 6;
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

int WSQL_Request::writeRows() {
  WGX_TRACE_ENTRY;
  LinkedList columns(static_cast<WSQL_Lock*>(nullptr), nullptr);
  int rows = 0;
  while (main_->fetch() == 0) {
    SqlDescriptor* row = main_->getOutputSQLDA();
    if (rows == 0) {
      out("<DATA>\n");
      cacheAttributes(&columns, row);
    }
    writeRow(row, &columns);
    ++rows;
  }
  main_->close();
  if (rows > 0) out("</DATA>");
  return rows;
}

int WSQL_Request::Fetch(const char* action, bool) {
  WGX_TRACE_ENTRY;
  setExpiry();
  WSQL_HttpServer* server = server_.load();
  char head[1024];
  const char* name = table_ ? table_->TableName() : "";
  const char* object = table_ ? table_->ObjectName() : "";
  if (isPersisted()) {
    std::snprintf(head, sizeof(head), "<TABLE name=\"%s\" handle=\"%d\">\n<OBJECT>%s</OBJECT>\n", name,
                  static_cast<int>(alias_), object);
  } else {
    std::snprintf(head, sizeof(head), "<TABLE name=\"%s\">\n<OBJECT>%s</OBJECT>\n", name, object);
  }
  out(head);
  int status = 0;
  const uint32_t type = getType();
  const bool auxFlow = (type & WSQL_T_AUXILIARY) && (type & WSQL_T_INPUT);
  if (main_ != nullptr && main_->CurrentState() != DS_SQLRequest::SQLSTATE_OPEN && !auxFlow) {
    status = main_->open();
    // Only a request created with the exit record completes through the event (a
    // persisted request that is not a SOAP request runs synchronously).
    if ((type & WSQL_T_ASYNC) && (type & WSQL_T_SOAP) && status == 0) {
      if (WGX_TRACING(TRC_STATE)) WGX_TRACE(TRC_STATE, "Request waiting... %s", describe().c_str());
      uint32_t value = 0;
      {
        std::unique_lock<std::mutex> event(completion_.mutex());
        state_.fetch_or(WSQL_S_WAITING);
      }
      completion_.wait(&value);
      {
        std::unique_lock<std::mutex> event(completion_.mutex());
        state_.fetch_and(~WSQL_S_WAITING);
      }
      status = static_cast<int>(value);
      if (WGX_TRACING(TRC_STATE)) {
        WGX_TRACE(TRC_STATE, "Request signaled  status=%d %s", status, describe().c_str());
      }
    }
    if (status != 0) {
      char message[64];
      if (status == WSQL_STATUS_CANCELLED) {
        std::snprintf(message, sizeof(message), "Request has been cancelled");
      } else {
        std::snprintf(message, sizeof(message), "Unable to open request (%d)", status);
      }
      if (server != nullptr) server->setRequestError(false, message, nullptr, 0);
      if (WGX_TRACING(TRC_ERROR)) WGX_TRACE(TRC_ERROR, "%s %s", message, describe().c_str());
    }
  }
  if (main_ != nullptr && status == 0) {
    if (action == nullptr || WSQL_CaseCompare(action, "events") != 0) {
      int rows = writeRows();
      if (rows == 0 && action != nullptr && WSQL_CaseCompare(action, "insert") == 0) {
        out("<DATA>\n<ROW>\n");
        out("<RC>0</RC>");
        out("</ROW>\n</DATA>\n");
      }
    } else {
      buildEventsXML();
    }
  }
  out("\n</TABLE>\n");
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
  HttpHeader cache{59, 5, "cache"};
  server->writeXMLHeader(1, &cache);
  out("<REQUEST xmlns:dt=\"");
  out(kDatatypesUrn);
  out("\" >\n");
  out("<PARMS>\n");
  WSQL_QueryPair* items = server->getQueryItems();
  int count = server->getNumQueryItems();
  for (int i = 0; i < count; ++i) {
    const char* name = items[i].name ? items[i].name : "";
    // Client texts: escaped, so that they cannot add markup to the document.
    out("<");
    outText(name);
    out(">");
    if (WSQL_CaseCompare(name, "sql") != 0 && items[i].value != nullptr) outText(items[i].value);
    out("</");
    outText(name);
    out(">");
  }
  out("</PARMS>");
  std::string head = "<TABLE name=\"";
  head += table_ ? table_->TableName() : "";
  head += "\">\n<OBJECT>";
  head += table_ ? table_->ObjectName() : "";
  head += "</OBJECT>\n";
  out(head.c_str());
  int status = 0;
  if (main_ != nullptr && main_->CurrentState() != DS_SQLRequest::SQLSTATE_OPEN) status = main_->open();
  openStatus_ = status;  // the answer is sent either way; the audit record tells the result
  if (main_ != nullptr && status == 0) {
    const char* action = server->getQueryValue("action");
    if (action == nullptr || WSQL_CaseCompare(action, "events") != 0) {
      int rows = writeRows();
      if (rows == 0 && action != nullptr && WSQL_CaseCompare(action, "insert") == 0) {
        out("<DATA>\n<ROW>\n");
        out("<RC>0</RC>");
        for (int i = 0; i < count; ++i) {
          const char* name = items[i].name ? items[i].name : "";
          if (WSQL_CaseCompare(name, "xsl") == 0 || WSQL_CaseCompare(name, "table") == 0) continue;
          const char* element = name;
          const char* value = items[i].value ? items[i].value : "";
          if (WSQL_CaseCompare(name, "filter") == 0) {
            // column \0 operator \0 value, as the query parser split it.
            element = value;
            const char* oper = element + std::strlen(element) + 1;
            value = oper + std::strlen(oper) + 1;
          }
          out("<");
          outText(element);
          out(">");
          outText(value);
          out("</");
          outText(element);
          out(">");
        }
        out("</ROW>\n</DATA>\n");
      }
    } else {
      buildEventsXML();
    }
  }
  out("\n</TABLE>\n</REQUEST>\n");
  server->writeClientBufferUTF8();
  return 0;
}
