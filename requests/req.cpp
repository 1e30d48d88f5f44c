// A request's life: its registration, the place of a persisted request, the parking of an
// inactive one, its end (Done) and its destruction.
#include "requests/req.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "catalog/catalog.h"
#include "platform/base.h"
#include "platform/status.h"
#include "platform/trace.h"
#include "requests/dsr.h"

WGX_TRACE_UNIT("req");

int WSQL_Request::reservePersisted(const char* userId) {
  WGX_TRACE_ENTRY;
  if (holdsPersistedPlace_) return WSQL_ST_OK;
  std::string user(userId, strnlen(userId, WSQL_FIXED_TEXT));
  int status = WSQL_RequestRegistry::reservePlace(user);
  if (status != WSQL_ST_OK) return status;
  persistedUser_ = user;
  holdsPersistedPlace_ = true;
  return WSQL_ST_OK;
}

int WSQL_Request::park() {
  WGX_TRACE_ENTRY;
  const uint32_t type = getType();
  // The auxiliary flow keeps both its requests as they are.
  if (main_ == nullptr || aux_ != nullptr || ((type & WSQL_T_AUXILIARY) && (type & WSQL_T_INPUT))) return 0;
  if (main_->CurrentState() != DS_SQLRequest::SQLSTATE_CREATED) return 0;
  return main_->park();
}

int WSQL_Request::unpark() {
  WGX_TRACE_ENTRY;
  if (main_ == nullptr || !main_->isParked()) return 0;
  const uint32_t type = getType();
  bool async = (type & WSQL_T_SOAP) && (type & WSQL_T_ASYNC);
  int status = main_->unpark(0, async ? &exit_ : nullptr);
  if (status == -1) status = WSQL_ST_INVALID;
  if (status != 0) WGX_TRACE(TRC_ERROR, "Persisted request %u not made again: %d", alias_, status);
  return status;
}

WSQL_Request::WSQL_Request(WSQL_Hub* hub, WSQL_HttpServer* server)
    : hub_(hub), server_(server), statement_(hub, server_), rows_(hub, server_) {
  WGX_TRACE_ENTRY;
  setExpiry();
  state_.store(WSQL_S_ACTIVE);
  alias_ = WSQL_RequestRegistry::add(this);
  WGX_TRACE(TRC_STATE, "Request created (%p) %u", static_cast<void*>(this), alias_);
}

WSQL_Request::~WSQL_Request() {
  WGX_TRACE_ENTRY;
  WSQL_RequestRegistry::remove(this, alias_);
  if (holdsPersistedPlace_) WSQL_RequestRegistry::releasePlace(persistedUser_);
  delete aux_;
  aux_ = nullptr;
  delete main_;
  main_ = nullptr;
  if (ownsTable_) delete table_;
  table_ = nullptr;
  if (getType() & WSQL_T_ASYNC) {
    WSQL_MutexLock hold(completion_.mutex());
    if (state_.load() & WSQL_S_TERM_WAIT) {
      state_.fetch_and(~WSQL_S_TERM_WAIT);
      WGX_TRACE(TRC_STATE, "Signal term wait (%p) %d", static_cast<void*>(this), static_cast<int>(alias_));
      WSQL_RequestRegistry::requestEnded();
    }
  }
}

int WSQL_Request::Done(int status) {
  WGX_TRACE_ENTRY;
  if (aux_ != nullptr) {
    aux_->Lock();
    aux_->close();
    aux_->drop();
    aux_->Unlock();
  }
  if (main_ != nullptr) {
    main_->Lock();
    if (main_->CurrentState() == DS_SQLRequest::SQLSTATE_OPEN && status != WSQL_STATUS_CANCELLED) main_->close();
    if (status != WSQL_STATUS_CANCELLED || main_->CurrentState() != DS_SQLRequest::SQLSTATE_OPEN) main_->drop();
    main_->Unlock();
  }
  return 0;
}

void WSQL_Request::setExpiry() {
  WGX_TRACE_ENTRY;
  expiry_.store(BaseGetTime().seconds + WSQL_RequestRegistry::expiryInterval());
  WGX_TRACE(TRC_DETAIL, "_expiry set to %lld", static_cast<long long>(expiry_.load()));
}

std::string WSQL_Request::describeShort() const {
  char text[48];
  std::snprintf(text, sizeof(text), "(%p) %d", static_cast<const void*>(this), static_cast<int>(alias_));
  return text;
}

std::string WSQL_Request::describeFull() const {
  char user[WSQL_FIXED_TEXT + 1];
  char client[WSQL_FIXED_TEXT + 1];
  WSQL_FixedText(loginCopy_.userId, user);
  WSQL_FixedText(loginCopy_.client, client);
  char text[80];
  std::snprintf(text, sizeof(text), "%s %.16s[%.16s] (%p) %d", table_ ? table_->TableName() : "", user, client,
                static_cast<const void*>(this), static_cast<int>(alias_));
  return text;
}

