// Change watches over one database: a commit on another connection (SQLite) or another
// watcher's announcement (PostgreSQL) reaches a watch's next poll without a query; a
// watch does not hear its own announcements; a PostgreSQL watch whose listening
// connection the server ended reports the loss, waits its retry time and comes back.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/sqlclient.h"
#include "tests/platform/sqlclient/support/pgdb.h"
#include "tests/platform/sqlclient/support/statement.h"
#include "tests/support/test_hub_db.h"

namespace {

constexpr uint32_t kNodes = 0x2;

// A watch's polls until one reports marks or fails, for at most five seconds (a
// notification crosses the server on its own time): the last status, the marks in *marks.
int PollUntilMarked(SqlChangeWatch* watch, uint32_t* marks) {
  *marks = 0;
  int st = SQL_ST_OK;
  for (int i = 0; i < 500; ++i) {
    st = watch->poll(marks);
    if (st != SQL_ST_OK || *marks != 0) return st;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return st;
}

class ChangeWatchTest : public ::testing::TestWithParam<TestBackEnd> {
 protected:
  ChangeWatchTest() : db_(MakeTestDatabase(GetParam())) {}
  void SetUp() override {
    ASSERT_EQ(db_->status(), 0);
    ASSERT_EQ(CreatePath(db_->serverPath().c_str(), DefaultLogin(), &path_), 0);
  }
  void TearDown() override {
    if (SqlHandleValid(path_)) {
      EXPECT_EQ(DropPath(path_), 0);
    }
  }
  // A watch that has begun (its first poll reports every mark).
  std::unique_ptr<SqlChangeWatch> begun() {
    std::unique_ptr<SqlChangeWatch> watch;
    EXPECT_EQ(SqlWatchChanges(db_->serverPath().c_str(), &watch), 0);
    if (watch == nullptr) return watch;
    uint32_t marks = 0;
    EXPECT_EQ(watch->poll(&marks), 0);
    EXPECT_EQ(marks, ~0u) << "what came before the watch is not known";
    marks = 0;
    EXPECT_EQ(watch->poll(&marks), 0);
    EXPECT_EQ(marks, 0u) << "nothing changed since";
    return watch;
  }
  // A change through the client, as a gateway makes it, announced by `by`.
  void change(SqlChangeWatch* by) {
    ASSERT_EQ(RunOnce(path_, "UPDATE Q7SRV.TNODELST SET NODETYPE = \"V\" WHERE NODE = \"REMOTE_A\""), 0);
    EXPECT_EQ(by->announce(kNodes), 0);
  }
  std::unique_ptr<TestDatabase> db_;
  SqlHandle path_{0, nullptr};
};

INSTANTIATE_TEST_SUITE_P(BackEnds, ChangeWatchTest, ::testing::Values(TestBackEnd::kSqlite, TestBackEnd::kPostgres),
                         BackEndName);

// Two watchers (two gateways) and a change one of them made and announced: the other
// hears the change's marks (every mark on SQLite, whose data version cannot tell which
// tables changed); the announcer hears its own change only on SQLite, where the commit
// was another connection's; a read changes nothing.
TEST_P(ChangeWatchTest, AChangeReachesTheOtherWatchersNextPoll) {
  std::unique_ptr<SqlChangeWatch> a = begun();
  std::unique_ptr<SqlChangeWatch> b = begun();
  ASSERT_TRUE(a != nullptr && b != nullptr);
  const bool postgres = GetParam() == TestBackEnd::kPostgres;

  change(a.get());
  uint32_t marks = 0;
  EXPECT_EQ(PollUntilMarked(b.get(), &marks), 0);
  EXPECT_EQ(marks, postgres ? kNodes : ~0u);
  marks = 0;
  EXPECT_EQ(b->poll(&marks), 0);
  EXPECT_EQ(marks, 0u) << "told once";

  marks = 0;
  if (postgres) {
    // The other's announcement does arrive while a's own does not.
    EXPECT_EQ(b->announce(0x1), 0);
    EXPECT_EQ(PollUntilMarked(a.get(), &marks), 0);
    EXPECT_EQ(marks, 0x1u);
  } else {
    EXPECT_EQ(a->poll(&marks), 0);
    EXPECT_EQ(marks, ~0u);
  }

  ASSERT_EQ(RunOnce(path_, "SELECT NODE FROM Q7SRV.TNODELST"), 0);
  for (SqlChangeWatch* w : {a.get(), b.get()}) {
    marks = 0;
    EXPECT_EQ(w->poll(&marks), 0);
    EXPECT_EQ(marks, 0u);
  }
}

TEST(ChangeWatch, APathThatNamesNoDatabaseHasNothingToWatch) {
  std::unique_ptr<SqlChangeWatch> watch;
  EXPECT_EQ(SqlWatchChanges("NCS:{SOCKET=ip.pipe:#10.0.0.1[1918]} QW/DS:{SERVER=SRVR01}", &watch),
            SQL_ST_CONN_ADDRESS);
  EXPECT_EQ(watch, nullptr);
  EXPECT_EQ(SqlWatchChanges(nullptr, &watch), SQL_ST_INVALID);
  EXPECT_EQ(SqlWatchChanges("QW/DS:{SERVER=SRVR01}", nullptr), SQL_ST_INVALID);
}

// Runs `sql` on the database as its superuser: the number of rows of its answer, -1 on failure.
int AdminRows(const TestPgDb& db, const std::string& sql) {
  PGconn* c = PQconnectdb(db.file().c_str());
  int rows = -1;
  if (PQstatus(c) == CONNECTION_OK) {
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) == PGRES_TUPLES_OK) rows = PQntuples(r);
    PQclear(r);
  }
  PQfinish(c);
  return rows;
}

constexpr const char kListeners[] =
    "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND query LIKE 'LISTEN%'";

// A notification on the watch's channel that no watch sent (a tool's, by hand) says that
// something changed: every mark.
TEST(PgChangeWatch, ANotificationOfAnotherSenderMarksEverything) {
  TestPgDb db;
  ASSERT_EQ(db.status(), 0);
  std::unique_ptr<SqlChangeWatch> watch;
  ASSERT_EQ(SqlWatchChanges(db.serverPath().c_str(), &watch), 0);
  uint32_t marks = 0;
  ASSERT_EQ(watch->poll(&marks), 0);
  for (const char* sql : {"NOTIFY websql_hub_caches", "NOTIFY websql_hub_caches, 'x 12'",
                          "NOTIFY websql_hub_caches, 'x 99999999999'"}) {
    ASSERT_TRUE(db.sql(sql)) << sql;
    EXPECT_EQ(PollUntilMarked(watch.get(), &marks), 0) << sql;
    EXPECT_EQ(marks, std::string(sql).find("12") != std::string::npos ? 12u : ~0u) << sql;
  }
}

// The server ends the listening connection: the next poll that sees it reports the loss,
// polls within the retry time do not connect, and the first after it listens again and
// reports every mark (what was announced meanwhile was missed); announcements reach the
// watch again.
TEST(PgChangeWatch, ALostListenerComesBackAfterItsRetryTime) {
  TestPgDb db;
  ASSERT_EQ(db.status(), 0);
  std::unique_ptr<SqlChangeWatch> watch;
  std::unique_ptr<SqlChangeWatch> other;
  ASSERT_EQ(SqlWatchChanges(db.serverPath().c_str(), &watch), 0);
  ASSERT_EQ(SqlWatchChanges(db.serverPath().c_str(), &other), 0);
  uint32_t marks = 0;
  ASSERT_EQ(watch->poll(&marks), 0);
  ASSERT_EQ(AdminRows(db, kListeners), 1);

  ASSERT_EQ(AdminRows(db, std::string("SELECT pg_terminate_backend(pid) FROM (") + kListeners + ") l"), 1);
  int st = PollUntilMarked(watch.get(), &marks);
  EXPECT_TRUE(st >= 150 && st <= 199) << st;
  auto lost = std::chrono::steady_clock::now();
  EXPECT_EQ(other->announce(kNodes), 0);  // missed: nobody listens
  st = watch->poll(&marks);
  if (std::chrono::steady_clock::now() - lost < std::chrono::milliseconds(SqlChangeWatch::kRetryMillis)) {
    EXPECT_TRUE(st >= 150 && st <= 199) << st;
    EXPECT_EQ(AdminRows(db, kListeners), 0) << "no connect within the retry time";
  }

  std::this_thread::sleep_for(std::chrono::milliseconds(SqlChangeWatch::kRetryMillis + 100));
  marks = 0;
  EXPECT_EQ(watch->poll(&marks), 0);
  EXPECT_EQ(marks, ~0u);
  EXPECT_EQ(AdminRows(db, kListeners), 1);
  EXPECT_EQ(other->announce(kNodes), 0);
  EXPECT_EQ(PollUntilMarked(watch.get(), &marks), 0);
  EXPECT_EQ(marks, kNodes);
}

}  // namespace
