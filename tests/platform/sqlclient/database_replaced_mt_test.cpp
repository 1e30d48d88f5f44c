// A copy renamed over the database file while several threads write and read through
// their own paths: each statement succeeds or fails with the connection status of a
// replaced file, the file is reopened once the old connections are gone, and it ends up
// whole, with none of the rows that went into the old file's log.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sqlclient.h"
#include "platform/sqlclient/admin.h"
#include "tests/platform/sqlclient/support/statement.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/test_hub_db.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Has(const std::string& file, const std::string& node) {
  return SqliteScalar(file, "SELECT count(*) FROM \"Q7SRV.TNODELST\" WHERE NODE = '" + node + "'") > 0;
}

TEST(DatabaseReplacedMtTest, WritersAndReadersAcrossAReplacedFile) {
  TestHubDb db(false);
  const std::string copy = db.dir() + "/copy.db";
  constexpr int kThreads = 6;
  constexpr int kEach = 300;
  std::atomic<bool> replaced{false};
  std::atomic<int> started{0};
  std::atomic<int> unexpected{0};
  // Per insert: confirmed, and whether its answer came before the rename.
  std::vector<std::pair<bool, bool>> done(kThreads * kEach);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kEach; ++k) {
        SqlHandle path;
        int st = CreatePath(db.serverPath().c_str(), DefaultLogin(), &path);
        if (st == 0) {
          const int i = t * kEach + k;
          const std::string node = "Mt_" + std::to_string(i);
          if (k % 2 == 0) {
            st = RunOnce(path, ("INSERT INTO Q7SRV.TNODELST (NODE, NODELIST) VALUES ('" + node + "', 'Mt_List')").c_str());
            done[i] = {st == 0, !replaced.load()};
          } else {
            st = RunOnce(path, "SELECT NODE FROM Q7SRV.TNODELST WHERE NODELIST = 'Mt_List'");
          }
          (void)DropPath(path);
        }
        if (st != 0 && st != SQL_ST_CONN_MOVED) ++unexpected;
        ++started;
      }
    });
  }
  while (started.load() < kThreads * 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::string error;
  ASSERT_EQ(SqlAdminBackup(db.file(), copy, &error), 0) << error;
  const std::string kept = db.dir() + "/kept.db";
  ASSERT_EQ(SqlAdminBackup(copy, kept, &error), 0) << error;  // what the copy held
  ASSERT_EQ(rename(copy.c_str(), db.file().c_str()), 0);
  replaced = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(unexpected.load(), 0);

  SqlHandle path;
  ASSERT_EQ(CreatePath(db.serverPath().c_str(), DefaultLogin(), &path), 0);
  EXPECT_EQ(RunOnce(path, "INSERT INTO Q7SRV.TNODELST (NODE, NODELIST) VALUES ('Mt_last', 'Mt_List')"), 0);
  (void)DropPath(path);
  int fromOldLog = 0;
  for (size_t i = 0; i < done.size(); ++i) {
    if (!done[i].first || !done[i].second) continue;
    const std::string node = "Mt_" + std::to_string(i);
    if (Has(db.file(), node) && !Has(kept, node)) ++fromOldLog;
  }
  EXPECT_EQ(fromOldLog, 0);
  EXPECT_TRUE(Has(db.file(), "Mt_last"));
  sqlite3* c = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db.file().c_str(), &c, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(c, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
  sqlite3_finalize(st);
  sqlite3_close_v2(c);
}

}  // namespace
