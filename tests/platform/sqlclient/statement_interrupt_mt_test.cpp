// Ending the runs in flight (the server's stop): a run inside the database on another
// thread ends with its status; a run that begins afterwards is not touched.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/sqlclient.h"
#include "tests/support/test_hub_db.h"
#include "tests/platform/sqlclient/support/statement.h"

namespace {

TEST(StatementInterrupt, EndsTheRunsInFlightOnly) {
  TestHubDb db;
  SqlHandle path;
  ASSERT_EQ(CreatePath(db.serverPath().c_str(), DefaultLogin(), &path), 0);
  ScopedSqlTimeout none("0");
  std::atomic<int> status{-1};
  std::thread runaway([&] { status = RunOnce(path, kRunawayStatement); });
  // The run may not have begun when the interrupt comes: then it is not ended, and the
  // interrupt is given again until it is.
  for (int i = 0; i < 200 && status == -1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SqlInterruptRunning();
  }
  runaway.join();
  EXPECT_EQ(status, SQL_ST_INTERRUPTED);
  // A run that begins afterwards is not ended.
  int rows = 0;
  EXPECT_EQ(RunOnce(path,
                    "SELECT count(*) FROM Q7SRV.TNODELST WHERE NODE IN (WITH RECURSIVE r(n) AS "
                    "(SELECT 1 UNION ALL SELECT n+1 FROM r WHERE n < 100000) SELECT n FROM r)",
                    &rows),
            0);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(DropPath(path), 0);
}

}  // namespace
