// Many request threads on one shared path: selects and inserts at once, synchronous and
// with exit records, plus concurrent validated log-ons of one user; against each back end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sqlclient.h"
#include "platform/sqlclient/admin.h"
#include "tests/support/test_hub_db.h"
#include "tests/support/threads.h"
#include "tests/platform/sqlclient/support/pgdb.h"

namespace {

// RunOnPath takes one statement from preparation to release and folds the outcome into one int,
// which the tests compare with exact row counts. For an asynchronous run, Done is the meeting
// point: Post fills it from the exit routine, and RunOnPath waits on it before its first fetch.
// Worker threads record their outcomes in atomics, and the expectations on those totals come after
// RunThreads.
struct Done {
  std::mutex mutex;
  std::condition_variable cv;
  bool posted = false;
  long status = 0;
};

void Post(long status, void* user) {
  auto* d = static_cast<Done*>(user);
  std::lock_guard<std::mutex> guard(d->mutex);
  d->posted = true;
  d->status = status;
  // Notified with the mutex held: Done lives on the waiter's stack, and the waiter cannot leave
  // its wait and destroy cv until the guard is released.
  d->cv.notify_all();
}

// Runs one statement on the shared path; returns the rows fetched or -status.
int RunOnPath(SqlHandle path, const std::string& text, bool async) {
  SqlHandle stmt, req, result;
  SqlHandle* ref = &result;
  int st = PrepareStatement(path, text.c_str(), &stmt);
  if (st != 0) return -st;
  Done done;
  SqlExit exit{};
  exit.kind = 2;
  exit.routine = Post;
  exit.userData = &done;
  st = CreateRequest(path, &req, 0, 0, async ? &exit : nullptr, 0, 1, &stmt, &ref, 0);
  int rows = 0;
  if (st == 0) {
    SqlDescriptor* in = nullptr;
    SqlDescriptor* out = nullptr;
    (void)GetInputDescriptor(req, &in);
    (void)GetOutputDescriptor(result, &out);
    st = OpenRequest(req, in);
    if (st == 0 && async) {
      std::unique_lock<std::mutex> lock(done.mutex);
      done.cv.wait(lock, [&] { return done.posted; });
      st = static_cast<int>(done.status);
    }
    while (st == 0 && (st = FetchRow(result, out)) == 0) ++rows;
    if (st == SQL_ST_END) st = 0;
    (void)CloseRequest(req);
    (void)DropRequest(req);
  }
  ReleaseStatement(stmt);
  return st == 0 ? rows : -st;
}

class SqlClientMtTest : public ::testing::TestWithParam<TestBackEnd> {};

INSTANTIATE_TEST_SUITE_P(BackEnds, SqlClientMtTest, ::testing::Values(TestBackEnd::kSqlite, TestBackEnd::kPostgres),
                         BackEndName);

TEST_P(SqlClientMtTest, SixtyFourThreadsSelectAndInsertOnASharedPath) {
  std::unique_ptr<TestDatabase> holder = MakeTestDatabase(GetParam(), false);
  TestDatabase& db = *holder;
  ASSERT_EQ(db.status(), 0);
  SqlHandle path;
  ASSERT_EQ(CreatePath(db.serverPath().c_str(), DefaultLogin(), &path), 0);
  constexpr int kThreads = 64;
  constexpr int kRounds = 15;
  std::atomic<int> failures{0};
  RunThreads(kThreads, [&](int t) {
    // Each thread has its own node name, so its selects count only its own rows whatever the
    // others insert.
    std::string node = "Primary:mt" + std::to_string(t) + ":LZ";
    for (int i = 0; i < kRounds; ++i) {
      // Insert and select of a round use opposite modes: with t = 0, round 0 inserts
      // asynchronously and selects synchronously, round 1 the reverse.
      bool async = (t + i) % 3 == 0;
      std::string insert = "INSERT INTO DEMO.DISK AT (\"*HUB\") ( ORIGINNODE,MOUNTPT,SIZEMB) VALUES( \"" + node +
                           "\", \"/m" + std::to_string(i) + "\",  " + std::to_string(i) + "  )";
      if (RunOnPath(path, insert, async) != 0) ++failures;
      int rows = RunOnPath(path, "SELECT MOUNTPT, SIZEMB FROM DEMO.DISK WHERE ORIGINNODE = \"" + node + "\"", !async);
      // Rounds count from 0, so after the insert of round i the thread must see i + 1 rows.
      if (rows != i + 1) ++failures;
    }
  });
  EXPECT_EQ(failures.load(), 0);
  // 64 threads times 15 rounds gives 960 rows, which also requires that the table started without
  // any.
  EXPECT_EQ(RunOnPath(path, "SELECT ORIGINNODE FROM DEMO.DISK", false), kThreads * kRounds);
  EXPECT_EQ(DropPath(path), 0);
}

TEST_P(SqlClientMtTest, ConcurrentValidatedLogOnsOfOneUser) {
  std::unique_ptr<TestDatabase> holder = MakeTestDatabase(GetParam(), false);
  TestDatabase& db = *holder;
  ASSERT_EQ(db.status(), 0);
  std::string error;
  ASSERT_EQ(SqlAdminSetUser(db.file(), "carol", "pw-of-carol", true, &error), 0) << error;
  std::atomic<int> accepted{0};
  std::atomic<int> refused{0};
  RunThreads(8, [&](int t) {
    for (int i = 0; i < 4; ++i) {
      SqlLogin login = MakeLogin("carol", t % 2 == 0 ? "pw-of-carol" : "wrong");
      SqlHandle path;
      int st = CreatePath(db.serverPath().c_str(), &login, &path);
      if (st == 0) {
        ++accepted;
        (void)DropPath(path);
      } else if (st == SQL_ST_LOGON) {
        ++refused;
      }
    }
  });
  EXPECT_EQ(accepted.load(), 16);
  EXPECT_EQ(refused.load(), 16);
}

// Validated log-ons of many threads, each path running its statement at once, a moment
// later, or none: every statement sees the rows (on PostgreSQL a log-on's connection
// serves its path's first statement, and connections go back to the threads that used
// them).
TEST_P(SqlClientMtTest, ValidatedPathsRunTheirStatementsWhileOthersLogOn) {
  std::unique_ptr<TestDatabase> holder = MakeTestDatabase(GetParam());
  TestDatabase& db = *holder;
  ASSERT_EQ(db.status(), 0);
  db.setValidate(true);
  std::string error;
  ASSERT_EQ(SqlAdminSetUser(db.file(), "dave", "pw-of-dave", true, &error), 0) << error;
  std::atomic<int> answered{0};
  std::atomic<int> wrong{0};
  RunThreads(8, [&](int t) {
    SqlLogin login = MakeLogin("dave", "pw-of-dave");
    for (int i = 0; i < 8; ++i) {
      SqlHandle path;
      if (CreatePath(db.serverPath().c_str(), &login, &path) != 0) {
        ++wrong;
        continue;
      }
      int kind = (t + i) % 4;  // 0, 1: at once; 2: none; 3: a moment later
      if (kind == 3) std::this_thread::sleep_for(std::chrono::milliseconds(t == 0 && i == 3 ? 150 : 2));
      if (kind != 2) {
        int rows = RunOnPath(path, "SELECT NAME FROM DEMO.PROCESS", false);
        if (rows == 4) {
          ++answered;
        } else {
          ++wrong;
        }
      }
      (void)DropPath(path);
    }
  });
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(answered.load(), 48);
}

}  // namespace
