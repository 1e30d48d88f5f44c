// The budget of a meta request: sub-requests counted, the clock, the answer's limit on the
// response buffer, the client and the gateway's stop.
#include "special/mtlimits.h"

#include <atomic>
#include <cassert>
#include <string>

#include "foundation/util.h"
#include "platform/base.h"
#include "platform/status.h"
#include "platform/trace.h"
#include "response/http.h"

// Bounds what a meta request may use. The outermost WSQL_MetaScope on a thread creates the budget
// and publishes it in tBudget, where nested requests find it and draw on the same counters and
// deadline. Work is charged through take and polled through check; the first failure marks the
// budget exhausted for good. The stop flag is shared by all threads, so one call reaches every
// running budget.
WGX_TRACE_UNIT("mtlimits");

namespace {

thread_local WSQL_MetaBudget* tBudget = nullptr;
std::atomic<bool> gCancelled{false};

long setting(const char* name, long fallback) {
  long value = BaseGetEnvNumber(name, fallback);
  return value > 0 ? value : fallback;
}

}  // namespace

void WSQL_CancelMetaRequests() { gCancelled.store(true); }
void WSQL_ResumeMetaRequests() { gCancelled.store(false); }
bool WSQL_MetaRequestsCancelled() { return gCancelled.load(); }
uint64_t WSQL_MetaMaxBytes() { return static_cast<uint64_t>(setting("WGX_META_MAX_BYTES", 32L << 20)); }

WSQL_MetaBudget::WSQL_MetaBudget(WSQL_HttpServer* server) : server_(server) {
  deadlineMs_ = XsltClockMs() + setting("WGX_META_TIMEOUT_MS", 60000);
  maxSubRequests_ = static_cast<uint32_t>(setting("WGX_META_MAX_SUBREQUESTS", 1000));
  uint64_t maxBytes = WSQL_MetaMaxBytes();
  WSQL_ResponseBuffer* buffer = server_ != nullptr ? server_->getBuffer() : nullptr;
  if (buffer != nullptr) {
    previousLimit_ = buffer->getLimit();
    // The allowance is added to what the buffer already holds: with 1000 bytes present and the
    // default 33554432, the limit is 33555432. An earlier limit of 0 means none, and a tighter one
    // stays in force.
    uint64_t limit = buffer->getLength() + maxBytes;
    if (previousLimit_ == 0 || limit < previousLimit_) buffer->setLimit(limit);
    limited_ = true;
  }
}

WSQL_MetaBudget::~WSQL_MetaBudget() {
  WSQL_ResponseBuffer* buffer = server_ != nullptr ? server_->getBuffer() : nullptr;
  if (limited_ && buffer != nullptr) buffer->setLimit(previousLimit_);
}

WSQL_MetaBudget* WSQL_MetaBudget::current() { return tBudget; }

WSQL_MetaScope::WSQL_MetaScope(WSQL_HttpServer* server) : budget_(tBudget), previous_(tBudget) {
  if (budget_ == nullptr) {
    // own_ holds the budget inside the scope, so the pointer stays valid for the scope's life; a
    // nested scope leaves own_ empty.
    budget_ = &own_.emplace(server);
    tBudget = budget_;
  }
  assert(budget_ != nullptr && tBudget == budget_);
}

WSQL_MetaScope::~WSQL_MetaScope() {
  assert(tBudget == budget_);  // scopes end in the reverse order of their start
  // Runs before own_ is destroyed, so tBudget never points to a dead budget.
  tBudget = previous_;
}

int WSQL_MetaBudget::fail(const char* message, const char* detail) {
  WGX_TRACE_ENTRY;
  if (!exhausted_) WGX_TRACE(TRC_ERROR, "Meta request ended: %s", message);
  exhausted_ = true;  // and stays so: every later check fails
  if (server_ != nullptr) server_->setRequestError(true, message, detail, 0);
  return WSQL_ST_INVALID;
}

long WSQL_MetaBudget::remainingMs() const {
  if (exhausted_) return 0;
  int64_t left = deadlineMs_ - XsltClockMs();
  return left > 0 ? static_cast<long>(left) : 0;
}

bool WSQL_MetaBudget::cancelled() const {
  return gCancelled.load() || (server_ != nullptr && server_->isClientGone());
}

int WSQL_MetaBudget::check() {
  // Returns without recording anything, so the first fault stays the one reported.
  if (exhausted_) return WSQL_ST_INVALID;
  if (gCancelled.load()) return fail("The gateway is stopping.");
  if (server_ != nullptr && server_->isClientGone()) return fail("The client has closed its connection.");
  if (remainingMs() == 0) {
    std::string detail = std::to_string(setting("WGX_META_TIMEOUT_MS", 60000)) + " ms";
    return fail("The meta request ran longer than its time limit.", detail.c_str());
  }
  WSQL_ResponseBuffer* buffer = server_ != nullptr ? server_->getBuffer() : nullptr;
  if (buffer != nullptr && buffer->hasFailed()) {
    std::string detail = std::to_string(setting("WGX_META_MAX_BYTES", 32L << 20)) + " bytes";
    return fail("The answer of the meta request is larger than its limit.", detail.c_str());
  }
  return 0;
}

int WSQL_MetaBudget::take(uint32_t count) {
  assert(subRequests_ <= maxSubRequests_);  // what is counted never passes the limit
  if (check() != 0) return WSQL_ST_INVALID;
  // Comparing with the remainder avoids overflow in the sum: at 990 of 1000, a count of 10 passes
  // and 11 fails. A refused count is not added.
  if (count > maxSubRequests_ - subRequests_) {
    std::string detail = std::to_string(maxSubRequests_);
    return fail("The meta request has more sub-requests than allowed.", detail.c_str());
  }
  subRequests_ += count;
  return 0;
}

XsltLimits WSQL_MetaBudget::xsltLimits() const {
  XsltLimits limits;
  limits.maxDepth = static_cast<int>(setting("WGX_XSLT_MAX_DEPTH", 1000));
  limits.maxVars = static_cast<int>(setting("WGX_XSLT_MAX_VARS", 15000));
  limits.maxBytes = static_cast<size_t>(setting("WGX_XSLT_MAX_BYTES", 64L << 20));
  // The deadline is a fixed point in time, so the transformation gets only what the sub-requests
  // left.
  limits.deadlineMs = deadlineMs_;
  limits.cancelled = [](void* data) { return static_cast<const WSQL_MetaBudget*>(data)->cancelled(); };
  // The budget must outlive the transformation that polls it. The callback only reads it and
  // records no fault; transformResults calls check afterwards for that.
  limits.cancelData = const_cast<WSQL_MetaBudget*>(this);
  return limits;
}
