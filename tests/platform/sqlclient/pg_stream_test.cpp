// The PostgreSQL back end's rows as a stream: a select's rows are read from the connection
// as they are fetched, a failure the server meets after some rows is the status of the
// fetch that meets it, and a run ended in the middle (close, drop) leaves its connection
// idle and usable by the next run, of the same statement or of another.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/sqlclient.h"
#include "tests/platform/sqlclient/support/pgdb.h"
#include "tests/platform/sqlclient/support/statement.h"

namespace {

// Rows of DEMO.PROCESS, the numbers 1 to kTableRows in column PID (see Fill).
constexpr int kTableRows = 100000;

// Fills DEMO.PROCESS of `db` with kTableRows rows.
void Fill(const TestPgDb& db) {
  ASSERT_TRUE(db.sql("INSERT INTO demo.process (ORIGINNODE, PID, NAME, USERNAME, CPUPCT, MEMKB, TIMESTAMP) "
                     "SELECT 'N', g, 'p' || g, 'u', 1, g, '1261222080000000' FROM generate_series(1, " +
                     std::to_string(kTableRows) + ") g"));
}

// The numbers 1 to `n` (at most kTableRows), one a row, in order.
std::string Numbers(int n) { return "SELECT PID FROM DEMO.PROCESS WHERE PID <= " + std::to_string(n); }

// A select whose rows do not end (kTableRows squared).
constexpr const char* kEndless = "SELECT a.PID FROM DEMO.PROCESS a, DEMO.PROCESS b";

// A statement kept open across fetches, on a path of its own test.
class OpenRun {
 public:
  OpenRun(SqlHandle path, const std::string& text) {
    status_ = PrepareStatement(path, text.c_str(), &stmt_);
    if (status_ == 0) status_ = CreateRequest(path, &req_, 0, 0, nullptr, 0, 1, &stmt_, &resultRef_, 0);
    if (status_ == 0) status_ = GetOutputDescriptor(result_, &out_);
  }
  ~OpenRun() {
    if (SqlHandleValid(req_)) (void)DropRequest(req_);
    if (SqlHandleValid(stmt_)) ReleaseStatement(stmt_);
  }
  OpenRun(const OpenRun&) = delete;
  OpenRun& operator=(const OpenRun&) = delete;

  int status() const { return status_; }
  int open() { return OpenRequest(req_, nullptr); }
  int close() { return CloseRequest(req_); }
  int drop() { return DropRequest(req_); }
  // Fetches up to `most` rows (-1: until a status other than 0); *rows gets how many came
  // and *last the value of the last one. Returns the status that ended the fetches (0 when
  // `most` rows came).
  int fetch(int most, int* rows, int* last) {
    *rows = 0;
    while (most < 0 || *rows < most) {
      int st = FetchRow(result_, out_);
      if (st != 0) return st;
      ++*rows;
      const SqlVariable* v = SqlDescriptorEntry(out_, 0);
      if (v->type == SQL_TYPE_INTEGER) {
        int32_t x;
        std::memcpy(&x, v->data, 4);
        *last = x;
      } else {
        *last = std::atoi(v->data);
      }
    }
    return 0;
  }

 private:
  SqlHandle stmt_{0, nullptr};
  SqlHandle req_{0, nullptr};
  SqlHandle result_{0, nullptr};
  SqlHandle* resultRef_ = &result_;
  SqlDescriptor* out_ = nullptr;
  int status_ = -1;
};

class PgStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.status(), 0);
    ASSERT_NO_FATAL_FAILURE(Fill(db_));
    ASSERT_EQ(CreatePath(db_.serverPath().c_str(), DefaultLogin(), &path_), 0);
    admin_ = PQconnectdb(db_.file().c_str());
    ASSERT_EQ(PQstatus(admin_), CONNECTION_OK) << PQerrorMessage(admin_);
  }
  void TearDown() override {
    if (SqlHandleValid(path_)) {
      EXPECT_EQ(DropPath(path_), 0);
    }
    PQfinish(admin_);
  }
  // The statements of the database's client connections the server is running now (the
  // test's own connection aside); "" when none is.
  std::string running() {
    PGresult* r = PQexec(admin_,
                         "SELECT string_agg(query, ' | ') FROM pg_stat_activity WHERE datname = current_database() "
                         "AND pid <> pg_backend_pid() AND backend_type = 'client backend' AND state <> 'idle'");
    std::string text = PQresultStatus(r) == PGRES_TUPLES_OK && !PQgetisnull(r, 0, 0) ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return text;
  }
  // Waits until the server runs no statement of the client (a cancelled one ends soon).
  std::string runningAfterAWhile() {
    std::string text;
    for (int i = 0; i < 200 && !(text = running()).empty(); ++i) usleep(10000);
    return text;
  }

  TestPgDb db_{false};
  SqlHandle path_{0, nullptr};
  PGconn* admin_ = nullptr;
};

TEST_F(PgStreamTest, AFailureAfterSomeRowsIsTheStatusOfTheFetchThatMeetsIt) {
  // The 1000th row divides by zero: the rows before it are fetched, then the fetch that
  // meets the failure reports it (not the end of rows), and the run is over.
  OpenRun run(path_, "SELECT 1000 * PID / (1000 - PID) FROM DEMO.PROCESS WHERE PID <= 5000");
  ASSERT_EQ(run.status(), 0);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(run.open(), 0) << "round " << round;
    int rows = 0;
    int last = 0;
    int st = run.fetch(-1, &rows, &last);
    EXPECT_EQ(st, SQL_ST_INPUT) << "round " << round;
    EXPECT_EQ(rows, 999) << "round " << round;
    EXPECT_EQ(last, 999 * 1000) << "round " << round;
    EXPECT_EQ(run.fetch(-1, &rows, &last), SQL_ST_END) << "round " << round;
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(run.close(), 0);
  }
  // The connection serves the next statements.
  int rows = 0;
  EXPECT_EQ(RunOnce(path_, Numbers(3000).c_str(), &rows), 0);
  EXPECT_EQ(rows, 3000);
  EXPECT_EQ(running(), "");
}

TEST_F(PgStreamTest, ARunEndedInTheMiddleLeavesItsConnectionUsable) {
  // A short rest (it has arrived: read and dropped) and a long one (cancelled on the
  // server), ended by a close (the same request runs again) or by a drop (the next
  // statement of the path may get the connection from the pool).
  struct Case {
    const char* what;
    std::string text;
    int fetched;  // rows fetched before the run is ended
    bool drop;
  };
  const Case cases[] = {
      {"short rest", Numbers(50), 1, false},
      {"short rest", Numbers(50), 10, true},
      {"long rest", Numbers(kTableRows), 10, false},
      {"long rest", Numbers(kTableRows), 1, true},
      {"endless", kEndless, 1, false},
      {"endless", kEndless, 10, true},
      {"endless", kEndless, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << ", " << c.fetched << " fetched, " << (c.drop ? "drop" : "close"));
    const bool ordered = c.text != kEndless;
    {
      OpenRun run(path_, c.text);
      ASSERT_EQ(run.status(), 0);
      ASSERT_EQ(run.open(), 0);
      int rows = 0;
      int last = 0;
      ASSERT_EQ(run.fetch(c.fetched, &rows, &last), 0);
      if (c.fetched > 0 && ordered) {
        EXPECT_EQ(last, c.fetched);
      }
      if (c.drop) {
        ASSERT_EQ(run.drop(), 0);
      } else {
        ASSERT_EQ(run.close(), 0);
        EXPECT_EQ(runningAfterAWhile(), "");
        // The same request runs from the start again on its connection.
        ASSERT_EQ(run.open(), 0);
        EXPECT_EQ(run.fetch(3, &rows, &last), 0);
        if (ordered) {
          EXPECT_EQ(last, 3);
        }
        ASSERT_EQ(run.close(), 0);
      }
    }
    EXPECT_EQ(runningAfterAWhile(), "");
    int rows = 0;
    EXPECT_EQ(RunOnce(path_, Numbers(1234).c_str(), &rows), 0);
    EXPECT_EQ(rows, 1234);
  }
}

TEST_F(PgStreamTest, AConnectionStreamingRowsServesNoOtherRequest) {
  // While a run's rows stream, other statements of the same path run whole on other
  // connections, and the stream goes on where it was.
  OpenRun streaming(path_, Numbers(kTableRows));
  ASSERT_EQ(streaming.status(), 0);
  ASSERT_EQ(streaming.open(), 0);
  int rows = 0;
  int last = 0;
  ASSERT_EQ(streaming.fetch(10, &rows, &last), 0);
  for (int i = 0; i < 5; ++i) {
    int others = 0;
    EXPECT_EQ(RunOnce(path_, Numbers(100 + i).c_str(), &others), 0);
    EXPECT_EQ(others, 100 + i);
  }
  {
    OpenRun second(path_, Numbers(500));
    ASSERT_EQ(second.status(), 0);
    ASSERT_EQ(second.open(), 0);
    int secondRows = 0;
    int secondLast = 0;
    EXPECT_EQ(second.fetch(20, &secondRows, &secondLast), 0);
    EXPECT_EQ(streaming.fetch(10, &rows, &last), 0);
    EXPECT_EQ(last, 20);
    EXPECT_EQ(second.fetch(-1, &secondRows, &secondLast), SQL_ST_END);
    EXPECT_EQ(secondLast, 500);
  }
  EXPECT_EQ(streaming.fetch(-1, &rows, &last), SQL_ST_END);
  EXPECT_EQ(rows, kTableRows - 20);
  EXPECT_EQ(last, kTableRows);
}

TEST(PgStreamTimeOutTest, TheStatementTimeOutEndsAStreamThatOutlastsIt) {
  // The time-out counts from the run's start, as on SQLite: a run whose rows are still
  // coming when it passes ends with the time-out at a fetch, never as an end of rows.
  // (Set before the database's first connection is made: connections take it then.)
  ScopedSqlTimeout timeout("300");
  TestPgDb db(false);
  ASSERT_EQ(db.status(), 0);
  ASSERT_NO_FATAL_FAILURE(Fill(db));
  SqlHandle path{0, nullptr};
  ASSERT_EQ(CreatePath(db.serverPath().c_str(), DefaultLogin(), &path), 0);
  {
    OpenRun run(path, kEndless);
    ASSERT_EQ(run.status(), 0);
    ASSERT_EQ(run.open(), 0);
    int rows = 0;
    int last = 0;
    ASSERT_EQ(run.fetch(1, &rows, &last), 0);
    usleep(600000);
    EXPECT_EQ(run.fetch(-1, &rows, &last), SQL_ST_TIMEOUT);
    EXPECT_EQ(run.close(), 0);
    // The connection runs the statement again.
    ASSERT_EQ(run.open(), 0);
    EXPECT_EQ(run.fetch(2, &rows, &last), 0);
  }
  EXPECT_EQ(DropPath(path), 0);
}

}  // namespace
