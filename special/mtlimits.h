// WSQL_MetaBudget: what one meta request may cost, the meta requests nested in it (executed
// files that hold meta methods) included: its sub-requests in all, its time, the bytes of
// its answer and the work of its style sheet. A client that leaves, or the gateway's stop,
// ends it as well.
//
// Settings (read when the outermost meta request starts):
//   WGX_META_MAX_SUBREQUESTS  sub-requests in all (request elements, executed files); 1000
//   WGX_META_TIMEOUT_MS       time from its start; 60000. Routed calls get what remains.
//   WGX_META_MAX_BYTES        bytes the answer may grow by; 32 MiB
//   WGX_XSLT_MAX_BYTES        memory the style sheet's transformation may take; 64 MiB
//   WGX_XSLT_MAX_DEPTH        nested template calls of a style sheet; 1000
//   WGX_XSLT_MAX_VARS         variables and params alive at once in a style sheet; 15000
// A value that is not a positive number keeps the default.
//
// The outermost meta request of a thread makes the budget (WSQL_MetaScope); those
// nested in it on the same thread find it with current(). The answer's limit is set on the
// server's response buffer for the budget's life, so that no writer takes more; the
// buffer's earlier limit comes back when the budget ends. A budget that has run out stays
// so: every later check fails, with the first fault recorded on the server.
#ifndef WEBSQL_SPECIAL_MTLIMITS_H
#define WEBSQL_SPECIAL_MTLIMITS_H

#include <cstdint>
#include <optional>

#include "platform/xslt.h"

class WSQL_HttpServer;

class WSQL_MetaBudget {
 public:
  explicit WSQL_MetaBudget(WSQL_HttpServer* server);
  virtual ~WSQL_MetaBudget();
  WSQL_MetaBudget(const WSQL_MetaBudget&) = delete;
  WSQL_MetaBudget& operator=(const WSQL_MetaBudget&) = delete;

  // The budget of the meta request running on this thread, null outside any.
  static WSQL_MetaBudget* current();

  // Whether the meta request may go on: 0, or 6 once the time is up, the answer has
  // reached its limit, the client has left or the gateway stops (the fault recorded).
  [[nodiscard]] int check();
  // check(), then `count` more sub-requests are counted: 6 when they pass the limit.
  [[nodiscard]] int take(uint32_t count = 1);
  // True once a check has failed.
  bool exhausted() const { return exhausted_; }
  // Milliseconds left (at least 1 while the budget holds; 0 once the time is up).
  long remainingMs() const;
  // The client has left or the gateway stops (no fault recorded).
  bool cancelled() const;
  // The limits of a style sheet's transformation within what is left.
  XsltLimits xsltLimits() const;

 private:
  [[nodiscard]] int fail(const char* message, const char* detail = nullptr);

  WSQL_HttpServer* server_;   // borrowed
  int64_t deadlineMs_ = 0;    // XsltClockMs() time
  uint32_t maxSubRequests_ = 0;
  uint32_t subRequests_ = 0;
  uint64_t previousLimit_ = 0;  // the buffer's limit before this budget
  bool limited_ = false;        // the buffer's limit was set
  bool exhausted_ = false;
};

// Makes the thread's budget for its life when the thread has none (the outermost meta
// request), else uses the one there is.
class WSQL_MetaScope {
 public:
  explicit WSQL_MetaScope(WSQL_HttpServer* server);
  virtual ~WSQL_MetaScope();
  WSQL_MetaScope(const WSQL_MetaScope&) = delete;
  WSQL_MetaScope& operator=(const WSQL_MetaScope&) = delete;
  WSQL_MetaBudget* budget() const { return budget_; }

 private:
  std::optional<WSQL_MetaBudget> own_;  // when this scope made the budget
  WSQL_MetaBudget* budget_;
  WSQL_MetaBudget* previous_;
};

// At the gateway's stop: every meta request ends at its next check (and routed calls and
// style sheets at once), so that the stop's grace is enough. WSQL_ResumeMetaRequests
// clears it when the gateway starts again.
void WSQL_CancelMetaRequests();
// WGX_META_MAX_BYTES: also the largest file a meta request reads (attach, execute, prefix).
uint64_t WSQL_MetaMaxBytes();
void WSQL_ResumeMetaRequests();
bool WSQL_MetaRequestsCancelled();

#endif
