// The PostgreSQL back end's connections between a log-on and the path's first statement:
// the log-on's connection serves that statement only while the server has not ended it.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/sqlclient.h"
#include "platform/sqlclient/admin.h"
#include "platform/sqlclient/pg_internal.h"
#include "tests/platform/sqlclient/support/pgdb.h"

namespace {

// Runs the path's statement `text` and returns the status of its first fetch (0 for a row).
int FirstRow(SqlHandle path, const char* text) {
  SqlHandle stmt{0, nullptr};
  SqlHandle req{0, nullptr};
  SqlHandle result{0, nullptr};
  SqlHandle* resultRef = &result;
  int st = PrepareStatement(path, text, &stmt);
  if (st == 0) st = CreateRequest(path, &req, 0, 0, nullptr, 0, 1, &stmt, &resultRef, 0);
  SqlDescriptor* out = nullptr;
  if (st == 0) st = GetOutputDescriptor(result, &out);
  if (st == 0) st = OpenRequest(req, nullptr);
  if (st == 0) st = FetchRow(result, out);
  if (SqlHandleValid(req)) (void)DropRequest(req);
  if (SqlHandleValid(stmt)) ReleaseStatement(stmt);
  return st;
}

TEST(PgPool, AConnectionTheServerEndedAfterALogOnIsNotUsedByTheStatement) {
  TestPgDb db;
  ASSERT_EQ(db.status(), 0);
  db.setValidate(true);
  std::string error;
  ASSERT_EQ(SqlAdminSetUser(db.file(), "alice", "s3cret-pass", true, &error), 0) << error;
  PGconn* admin = PQconnectdb(db.file().c_str());
  ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
  SqlLogin login = MakeLogin("alice", "s3cret-pass");
  // The server ends every connection of the client (the log-on's one among them) between
  // the log-on and the statement; the statement is answered all the same. A statement
  // later than kParkedMillis after its log-on takes its connection from the pool (whose
  // own check then applies), so rounds repeat until one came well within that time.
  bool withinParkedTime = false;
  for (int round = 0; round < 10 && !withinParkedTime; ++round) {
    SqlHandle path;
    ASSERT_EQ(CreatePath(db.serverPath().c_str(), &login, &path), 0);
    auto loggedOn = std::chrono::steady_clock::now();
    PGresult* ended = PQexec(admin,
                             "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                             "WHERE datname = current_database() AND pid <> pg_backend_pid()");
    EXPECT_EQ(PQresultStatus(ended), PGRES_TUPLES_OK) << PQerrorMessage(admin);
    EXPECT_GE(PQntuples(ended), 1);
    PQclear(ended);
    // Until the server processes are gone (their sockets closed).
    for (int wait = 0; wait < 5000; ++wait) {
      PGresult* left = PQexec(admin,
                              "SELECT 1 FROM pg_stat_activity WHERE datname = current_database() "
                              "AND pid <> pg_backend_pid() AND backend_type = 'client backend'");
      int rows = PQntuples(left);
      PQclear(left);
      if (rows == 0) break;
      usleep(200);
    }
    withinParkedTime = std::chrono::steady_clock::now() - loggedOn <
                       std::chrono::milliseconds(sqlclient::kParkedMillis / 2);
    EXPECT_EQ(FirstRow(path, "SELECT NAME FROM DEMO.PROCESS"), 0) << "round " << round;
    EXPECT_EQ(DropPath(path), 0);
  }
  EXPECT_TRUE(withinParkedTime) << "no round reached the statement while the log-on's connection was kept";
  PQfinish(admin);
}

}  // namespace
