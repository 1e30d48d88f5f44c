// The data request of a query string (actions start, insert, delete, update, events): the
// query keys fill a request record, which is run as a request object answering with the
// REQUEST document. On a hub that validates users the caller's credentials come from HTTP
// Basic authentication and the request logs on with them.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "foundation/util.h"
#include "foundation/util_number.h"
#include "hub/hub.h"
#include "platform/status.h"
#include "platform/trace.h"
#include "requests/prs.h"
#include "requests/prs_fill.h"
#include "requests/req.h"
#include "response/http.h"

WGX_TRACE_UNIT("prs_start");

namespace {

bool beginsCaseless(const char* text, const char* prefix) {
  return WSQL_NCaseCompare(text, prefix, std::strlen(prefix)) == 0;
}

// Fills the record from the query items, in order, up to the first error: 0 or 1.
int readQueryItems(WSQL_HttpServer* server, WSQL_Request_t* record) {
  WGX_TRACE_ENTRY;
  WSQL_QueryPair* items = server->getQueryItems();
  const char* path = server->getPathInfo();
  for (int i = 0; i < server->getNumQueryItems(); ++i) {
    const char* key = items[i].name;
    char* value = items[i].value;
    if (WSQL_CaseCompare(key, "table") == 0) {
      record->table = value;
    } else if (WSQL_CaseCompare(key, "results") == 0) {
      if (WSQL_CaseCompare(value, "parse") == 0) record->parseResults = 1;
    } else if (WSQL_CaseCompare(key, "intv") == 0) {
      if (!WSQL_ReadInt32(value, &record->intv)) {
        WGX_TRACE(TRC_ERROR, "Request %s has an invalid intv value.", path);
        return 1;
      }
    } else if (WSQL_CaseCompare(key, "targets") == 0) {
      if (WSQL_AddParma(record, "NODELIST", value) != 0) {
        WGX_TRACE(TRC_ERROR, "Request %s has too many parma settings.", path);
        return 1;
      }
    } else if (WSQL_CaseCompare(key, "parma") == 0) {
      char* parts[2] = {};
      if (WSQL_SplitInPlace(value, ';', 1, parts) != 0) {
        WGX_TRACE(TRC_ERROR, "Request %s has incorrectly formatted parma.", path);
        return 1;
      }
      if (WSQL_AddParma(record, parts[0], parts[1]) != 0) {
        WGX_TRACE(TRC_ERROR, "Request %s has too many parma settings.", path);
        return 1;
      }
    } else if (beginsCaseless(key, "filter") || beginsCaseless(key, "afilter")) {
      // The parts are separated in place: the answer document reads them back that way.
      char* parts[3] = {};
      if (record->numFilters >= WSQL_MAX_FILTERS || WSQL_SplitInPlace(value, ';', 2, parts) != 0) {
        WGX_TRACE(TRC_ERROR, "Malformed filter: %s", value);
        return 1;
      }
      (void)WSQL_AddFilter(record, parts[0], parts[1], parts[2], key[0] == 'a' || key[0] == 'A');  // room checked above
    } else if (WSQL_CaseCompare(key, "name") == 0) {
      if (WSQL_AddParma(record, "SITNAME", value) != 0) return 1;
    } else if (WSQL_CaseCompare(key, "xsl") == 0) {
      (void)server->addXSLReference(value);  // an href the answer cannot carry is left out
    } else if (WSQL_CaseCompare(key, "history") == 0) {
      record->history = (value[0] == 'Y' || value[0] == 'y') ? 1 : 0;
    } else if (WSQL_CaseCompare(key, "column") == 0) {
      WSQL_AddColumn(record, value);  // beyond 200 ignored
    } else if (WSQL_CaseCompare(key, "sql") == 0) {
      record->sql = value;
    } else if (WSQL_CaseCompare(key, "thrunode") == 0) {
      record->thrunode = value;
    } else if (WSQL_CaseCompare(key, "limit") == 0) {
      record->limit = value;
    } else if (WSQL_CaseCompare(key, "offset") == 0) {
      record->offset = value;
    }
  }
  return 0;
}

// The scope of a read's ETag: the caller (the login of a validating hub), the path and the
// query keys as sent (before they are split in place), and the answer's form, so that a
// tag of one user, query or form never stands for another's answer.
std::string TagScope(WSQL_HttpServer* server, const WSQL_Request_t& record) {
  std::string scope = "start";
  auto add = [&scope](const char* text, size_t length) {
    scope += '\n';
    scope += std::to_string(length);
    scope += ':';
    scope.append(text, length);
  };
  if (record.presence & WSQL_P_USERID) add(record.userid, strnlen(record.userid, sizeof(record.userid)));
  else add("", 0);
  add(server->getPathInfo(), std::strlen(server->getPathInfo()));
  WSQL_QueryPair* items = server->getQueryItems();
  for (int i = 0; i < server->getNumQueryItems(); ++i) {
    add(items[i].name, std::strlen(items[i].name));
    add(items[i].value, std::strlen(items[i].value));
  }
  scope += '\n';
  scope += std::to_string(static_cast<int>(server->answerForm()));
  return scope;
}

// Only a plain GET read is validated: no change, no persisted request (its rows come in
// parts over several requests), nothing that came in a SOAP envelope.
bool IsValidatedRead(WSQL_HttpServer* server, const char* action) {
  return std::strcmp(server->getRequestMethod(), "GET") == 0 && action != nullptr &&
         WSQL_CaseCompare(action, "start") == 0 && !server->cameInEnvelope();
}

}  // namespace

int WSQL_StartRequest(WSQL_HttpServer* server, WSQL_Hub* hub) {
  WGX_TRACE_ENTRY;
  WSQL_Request_t record;
  WSQL_ClearRequest(&record);
  int status = WSQL_CheckBasicAuth(server, hub, &record);
  if (status != 0) return status;  // the 401 page has been sent
  if (record.presence & WSQL_P_USERID) {
    // A validating hub: the request logs on with the caller's own login.
    record.flags |= WSQL_F_SOAP;
  }
  // A password given as a query key is never used (credentials come from Basic
  // authentication): it is blanked, so that the answer's echo of the keys cannot show it.
  WSQL_QueryPair* items = server->getQueryItems();
  for (int i = 0; i < server->getNumQueryItems(); ++i) {
    if (WSQL_CaseCompare(items[i].name, "password") == 0) std::memset(items[i].value, 0, std::strlen(items[i].value));
  }
  std::string scope;
  if (IsValidatedRead(server, server->getQueryValue("action"))) {
    try {
      scope = TagScope(server, record);
    } catch (const std::bad_alloc&) {
      scope.clear();  // the answer goes without a tag
    }
  }
  status = readQueryItems(server, &record);
  if (status == 0 && (record.table == nullptr || record.table[0] == '\0')) {
    WGX_TRACE(TRC_ERROR, "Must specify a table with request.");
    status = 1;
  }
  if (status == 0) {
    const char* action = server->getQueryValue("action");
    auto* request = new (std::nothrow) WSQL_Request(hub, server);
    if (request == nullptr) {
      status = WSQL_ST_NO_STORAGE;
    } else {
      status = request->InitReq(&record, action);
      if (status == 0) status = request->Start();
      if (status == 0 && !scope.empty() && !request->isPersisted()) server->setTagScope(std::move(scope));
      if (status == 0) status = request->WriteResponse();
      request->recordChange(status);
      if (request->isPersisted() && status == 0) {
        request->deactiveRequest();
      } else {
        request->Done(status);
        delete request;
      }
    }
  }
  WSQL_ClearRequest(&record);  // the password goes no further
  if (status != 0) {
    (void)server->returnError(WSQL_ERROR_REQUEST_FAILED, "Unable to start request.", static_cast<uint32_t>(status));
  }
  return status;
}
