// The audit record of a request that changed (or tried to change) a hub's data, and the
// method name a SOAP request is recorded under.
#include <cstring>

#include "foundation/util.h"
#include "hub/hub.h"
#include "platform/auditlog.h"
#include "requests/prs.h"
#include "requests/req.h"
#include "response/http.h"

void WSQL_Request::recordChange(int status) {
  if (changeKind_ == nullptr) return;
  char user[WSQL_FIXED_TEXT + 1];
  WSQL_FixedText(loginCopy_.userId, user);
  char client[WSQL_FIXED_TEXT + 1];
  WSQL_HttpServer* server = server_.load();
  const char* from = server != nullptr ? server->getRequestClient() : WSQL_FixedText(loginCopy_.client, client);
  AuditRecord record{user, from, hub_ != nullptr ? hub_->getAliasName() : nullptr, changeKind_, status, statement_.text()};
  AuditWrite(record);
}

const char* WSQL_MethodName(uint32_t methods) {
  const WSQL_QWMethod_t* action = nullptr;
  for (const WSQL_QWMethod_t* row = QWMethods; row->name != nullptr; ++row) {
    if ((methods & row->type) == 0) continue;
    if (row->type == WSQL_M_ACTION) {
      action = row;
      continue;
    }
    return row->name;
  }
  return action != nullptr ? action->name : nullptr;
}
