// The rules every back end keeps alike because one core keeps them: the request's states
// (open, closed, rows at their end), handles of the wrong kind or of another path, and the
// row loop of FetchRows, as one table of steps run on SQLite and PostgreSQL; and objects of
// one back end handed to a path of the other.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sqlclient.h"
#include "tests/platform/sqlclient/support/pgdb.h"
#include "tests/support/test_hub_db.h"

namespace {

constexpr const char kNodes[] = "SELECT NODE FROM Q7SRV.TNODELST ORDER BY NODE";
constexpr int kNodeRows = 7;  // the demo database's node list

// A path with one prepared statement and its request.
struct Client {
  explicit Client(const std::string& serverPath, const char* text = kNodes) {
    status = CreatePath(serverPath.c_str(), DefaultLogin(), &path);
    if (status == SQL_ST_OK) status = PrepareStatement(path, text, &statement);
    if (status == SQL_ST_OK) status = CreateRequest(path, &request, 0, 0, nullptr, 0, 1, &statement, &resultRef, 0);
  }
  ~Client() {
    // Dropping the path drops the request; a test may have dropped either already.
    if (SqlHandleValid(statement)) ReleaseStatement(statement);
    if (SqlHandleValid(path)) {
      EXPECT_EQ(DropPath(path), SQL_ST_OK);
    }
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  // Fetches to the end: the rows, or -status when something else than 514 ended them.
  int rest() {
    int rows = 0;
    int st;
    while ((st = FetchRow(result, nullptr)) == SQL_ST_OK) ++rows;
    return st == SQL_ST_END ? rows : -st;
  }
  int status = SQL_ST_OK;
  SqlHandle path{0, nullptr};
  SqlHandle statement{0, nullptr};
  SqlHandle request{0, nullptr};
  SqlHandle result{0, nullptr};
  SqlHandle* resultRef = &result;
};

class BackEndCoreTest : public ::testing::TestWithParam<TestBackEnd> {
 protected:
  BackEndCoreTest() : db_(MakeTestDatabase(GetParam())) {}
  void SetUp() override { ASSERT_EQ(db_->status(), 0); }
  std::unique_ptr<TestDatabase> db_;
};

INSTANTIATE_TEST_SUITE_P(BackEnds, BackEndCoreTest, ::testing::Values(TestBackEnd::kSqlite, TestBackEnd::kPostgres),
                         BackEndName);

// One step on a request and what it must answer.
struct Step {
  enum Op { kOpen, kFetch, kClose, kRest, kFetchRowsStopAt2, kFetchRowsNoRoutine, kOpenResult, kFetchRequest };
  Op op;
  int expected;  // a status, or for kRest the rows (negative: -status)
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

int Do(Client* run, Step::Op op) {
  switch (op) {
    case Step::kOpen: return OpenRequest(run->request, nullptr);
    case Step::kFetch: return FetchRow(run->result, nullptr);
    case Step::kClose: return CloseRequest(run->request);
    case Step::kRest: return run->rest();
    case Step::kFetchRowsStopAt2: {
      int seen = 0;
      auto each = [](void* user) { return ++*static_cast<int*>(user) == 2 ? 1 : 0; };
      int st = FetchRows(run->result, nullptr, each, &seen);
      return st == SQL_ST_OK && seen == 2 ? SQL_ST_OK : 1000 + st;
    }
    case Step::kFetchRowsNoRoutine: return FetchRows(run->result, nullptr, nullptr, nullptr);
    case Step::kOpenResult: return OpenRequest(run->result, nullptr);   // a result is no request
    case Step::kFetchRequest: return FetchRow(run->request, nullptr);  // a request is no result
  }
  return -1;
}

TEST_P(BackEndCoreTest, RequestStatesAnswerAlike) {
  using S = Step;
  const std::vector<Sequence> sequences = {
      {"not open yet", {{S::kFetch, SQL_ST_STATE}, {S::kClose, SQL_ST_STATE}, {S::kOpen, SQL_ST_OK}}},
      {"opened twice", {{S::kOpen, SQL_ST_OK}, {S::kOpen, SQL_ST_STATE}, {S::kRest, kNodeRows}}},
      {"rows to their end and past it",
       {{S::kOpen, SQL_ST_OK}, {S::kRest, kNodeRows}, {S::kFetch, SQL_ST_END}, {S::kClose, SQL_ST_OK},
        {S::kClose, SQL_ST_STATE}, {S::kFetch, SQL_ST_STATE}}},
      {"closed halfway and opened again",
       {{S::kOpen, SQL_ST_OK}, {S::kFetch, SQL_ST_OK}, {S::kClose, SQL_ST_OK}, {S::kOpen, SQL_ST_OK},
        {S::kRest, kNodeRows}}},
      {"FetchRows stops where the routine says and FetchRow goes on",
       {{S::kOpen, SQL_ST_OK}, {S::kFetchRowsStopAt2, SQL_ST_OK}, {S::kRest, kNodeRows - 2}}},
      {"FetchRows without a routine", {{S::kOpen, SQL_ST_OK}, {S::kFetchRowsNoRoutine, SQL_ST_INVALID}}},
      {"wrong kinds of handle",
       {{S::kOpenResult, SQL_ST_STALE}, {S::kOpen, SQL_ST_OK}, {S::kFetchRequest, SQL_ST_STALE},
        {S::kRest, kNodeRows}}},
  };
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    Client run(db_->serverPath());
    ASSERT_EQ(run.status, SQL_ST_OK);
    for (size_t i = 0; i < sequence.steps.size(); ++i) {
      EXPECT_EQ(Do(&run, sequence.steps[i].op), sequence.steps[i].expected) << "step " << i + 1;
    }
  }
}

TEST_P(BackEndCoreTest, AStatementServesOnlyItsOwnPath) {
  Client a(db_->serverPath());
  ASSERT_EQ(a.status, SQL_ST_OK);
  SqlHandle other;
  ASSERT_EQ(CreatePath(db_->serverPath().c_str(), DefaultLogin(), &other), SQL_ST_OK);
  SqlHandle statement, request, result;
  SqlHandle* ref = &result;
  ASSERT_EQ(PrepareStatement(other, kNodes, &statement), SQL_ST_OK);
  // The statement of path `other` on path `a` of the same database: a wrong argument.
  EXPECT_EQ(CreateRequest(a.path, &request, 0, 0, nullptr, 0, 1, &statement, &ref, 0), SQL_ST_INVALID);
  // Its own path takes it, and the first path's request is untouched.
  ASSERT_EQ(CreateRequest(other, &request, 0, 0, nullptr, 0, 1, &statement, &ref, 0), SQL_ST_OK);
  ASSERT_EQ(OpenRequest(a.request, nullptr), SQL_ST_OK);
  EXPECT_EQ(a.rest(), kNodeRows);
  // Dropping a path ends its requests and no other path's.
  ASSERT_EQ(DropPath(other), SQL_ST_OK);
  EXPECT_FALSE(SqlHandleValid(request));
  EXPECT_FALSE(SqlHandleValid(result));
  EXPECT_TRUE(SqlHandleValid(a.request));
  ReleaseStatement(statement);
  EXPECT_FALSE(SqlHandleValid(statement));
}

// Live objects of one back end handed to a path of the other are wrong arguments (6), not
// stale handles (2): the handles are current, they only belong to another path.
TEST(BackEndMixTest, ObjectsOfOneBackEndAreWrongArgumentsForTheOther) {
  std::unique_ptr<TestDatabase> sqlite = MakeTestDatabase(TestBackEnd::kSqlite);
  std::unique_ptr<TestDatabase> pg = MakeTestDatabase(TestBackEnd::kPostgres);
  ASSERT_EQ(sqlite->status(), 0);
  ASSERT_EQ(pg->status(), 0);
  struct Case {
    const char* name;
    TestDatabase* pathOf;       // the database of the path CreateRequest is given
    TestDatabase* statementOf;  // the database the statement was prepared on
  };
  const Case cases[] = {
      {"a PostgreSQL statement on an SQLite path", sqlite.get(), pg.get()},
      {"an SQLite statement on a PostgreSQL path", pg.get(), sqlite.get()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client host(c.pathOf->serverPath());
    Client guest(c.statementOf->serverPath());
    ASSERT_EQ(host.status, SQL_ST_OK);
    ASSERT_EQ(guest.status, SQL_ST_OK);
    // The guest's statement is in use by its own request: a fresh one of its path.
    SqlHandle statement, request, result;
    SqlHandle* ref = &result;
    ASSERT_EQ(PrepareStatement(guest.path, kNodes, &statement), SQL_ST_OK);
    EXPECT_EQ(CreateRequest(host.path, &request, 0, 0, nullptr, 0, 1, &statement, &ref, 0), SQL_ST_INVALID);
    // Both requests still run on their own back ends.
    ASSERT_EQ(OpenRequest(host.request, nullptr), SQL_ST_OK);
    ASSERT_EQ(OpenRequest(guest.request, nullptr), SQL_ST_OK);
    EXPECT_EQ(host.rest(), kNodeRows);
    EXPECT_EQ(guest.rest(), kNodeRows);
    ReleaseStatement(statement);
  }
}

}  // namespace
