// A statement of a test held on a path: prepared and made a request on construction,
// released on destruction, so that a test can keep several at once (each holds a
// connection of the pool while it lives).
#ifndef WEBSQL_TESTS_SQLCLIENT_SUPPORT_STATEMENT_H
#define WEBSQL_TESTS_SQLCLIENT_SUPPORT_STATEMENT_H

#include <stdlib.h>

#include <string>

#include "platform/sqlclient.h"
#include "tests/support/scoped_env.h"

// A recursion without end inside the database: one step that never returns.
constexpr const char* kRunawayStatement =
    "SELECT count(*) FROM Q7SRV.TNODELST WHERE NODE IN "
    "(WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM r) SELECT n FROM r)";

// WGX_SQL_TIMEOUT_MS set for the object's life; what was there comes back after.
class ScopedSqlTimeout : public ScopedEnv {
 public:
  explicit ScopedSqlTimeout(const char* milliseconds) : ScopedEnv("WGX_SQL_TIMEOUT_MS", milliseconds) {}
};

class HeldStatement {
 public:
  HeldStatement(SqlHandle path, const char* text) {
    status_ = PrepareStatement(path, text, &stmt_);
    if (status_ == 0) status_ = CreateRequest(path, &req_, 0, 0, nullptr, 0, 1, &stmt_, &resultRef_, 0);
    if (status_ == 0) {
      (void)GetInputDescriptor(req_, &in_);
      (void)GetOutputDescriptor(result_, &out_);
    }
  }
  virtual ~HeldStatement() {
    if (SqlHandleValid(req_)) (void)DropRequest(req_);
    if (SqlHandleValid(stmt_)) ReleaseStatement(stmt_);
  }
  HeldStatement(const HeldStatement&) = delete;
  HeldStatement& operator=(const HeldStatement&) = delete;

  // The preparation's status.
  int status() const { return status_; }
  // Opens, fetches every row and closes: 0 (rows in *rows when given) or the first failure.
  int run(int* rows = nullptr) {
    if (status_ != 0) return status_;
    int st = OpenRequest(req_, in_);
    int n = 0;
    while (st == 0 && (st = FetchRow(result_, out_)) == 0) ++n;
    (void)CloseRequest(req_);
    if (rows != nullptr) *rows = n;
    return st == SQL_ST_END ? 0 : st;
  }
  // The first output column of the current row as text.
  const char* firstText() const { return SqlDescriptorEntry(out_, 0)->data; }

 private:
  SqlHandle stmt_{0, nullptr};
  SqlHandle req_{0, nullptr};
  SqlHandle result_{0, nullptr};
  SqlHandle* resultRef_ = &result_;
  SqlDescriptor* in_ = nullptr;
  SqlDescriptor* out_ = nullptr;
  int status_ = -1;
};

// Prepares and runs `text` on `path` once: 0 or the first failure (rows in *rows).
inline int RunOnce(SqlHandle path, const char* text, int* rows = nullptr) {
  HeldStatement statement(path, text);
  return statement.run(rows);
}

#endif
