// A database file replaced by a copy while the process has it open, as an operator's
// restore by hand does it (a copy renamed over the file): the file under the name ends up
// whole and holds the copy's rows and the writes confirmed after the replacement, never
// the pages of the old file's write-ahead log. And the copies made and put back with the
// administration's own backup and restore.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "hosts/hub/database.h"
#include "platform/sqlclient.h"
#include "platform/sqlclient/admin.h"
#include "tests/platform/sqlclient/support/statement.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/test_hub_db.h"

namespace {

std::string InsertInto(const std::string& list, const std::string& node) {
  return "INSERT INTO Q7SRV.TNODELST (NODE, NODELIST) VALUES ('" + node + "', '" + list + "')";
}

int Rows(const std::string& file, const std::string& list, const std::string& prefix) {
  return SqliteScalar(
      file, "SELECT count(*) FROM \"Q7SRV.TNODELST\" WHERE NODELIST = '" + list + "' AND NODE LIKE '" + prefix + "%'");
}

TEST(DatabaseReplacedTest, ACopyRenamedOverTheOpenFileIsUsedWholeOnceTheOldConnectionsEnd) {
  TestHubDb db(false);
  const std::string list = "Restore_List";
  const std::string copy = db.dir() + "/copy.db";
  SqlHandle path;
  ASSERT_EQ(CreatePath(db.serverPath().c_str(), DefaultLogin(), &path), 0);
  {
    // Several connections in the pool, each with the old file and its log open.
    std::vector<std::unique_ptr<HeldStatement>> held;
    for (int i = 0; i < 4; ++i) held.emplace_back(new HeldStatement(path, "SELECT NODE FROM Q7SRV.TNODELST"));
    for (auto& statement : held) ASSERT_EQ(statement->run(), 0);
  }
  for (int i = 0; i < 5; ++i) ASSERT_EQ(RunOnce(path, InsertInto(list, "copied" + std::to_string(i)).c_str()), 0);
  std::string error;
  ASSERT_EQ(SqlAdminBackup(db.file(), copy, &error), 0) << error;
  // Writes after the copy stay in the old file's write-ahead log (no checkpoint).
  for (int i = 0; i < 5; ++i) ASSERT_EQ(RunOnce(path, InsertInto(list, "lost" + std::to_string(i)).c_str()), 0);
  std::unique_ptr<HeldStatement> inFlight(new HeldStatement(path, "SELECT NODE FROM Q7SRV.TNODELST"));
  ASSERT_EQ(inFlight->status(), 0);

  ASSERT_EQ(rename(copy.c_str(), db.file().c_str()), 0);

  // While a connection to the old file is in use, every write fails with a connection
  // status, on whichever connection it gets.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(RunOnce(path, InsertInto(list, "refused").c_str()), SQL_ST_CONN_MOVED) << i;
  inFlight.reset();
  // Then the file under the name is opened afresh: the hub rebuilds its path.
  (void)DropPath(path);
  ASSERT_EQ(CreatePath(db.serverPath().c_str(), DefaultLogin(), &path), 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(RunOnce(path, InsertInto(list, "after" + std::to_string(i)).c_str()), 0);
  int rows = 0;
  EXPECT_EQ(RunOnce(path, ("SELECT NODE FROM Q7SRV.TNODELST WHERE NODELIST = '" + list + "'").c_str(), &rows), 0);
  EXPECT_EQ(rows, 10);
  (void)DropPath(path);

  std::string integrity;
  SqliteScalar(db.file(), "PRAGMA integrity_check", &integrity);
  EXPECT_EQ(integrity, "ok");
  EXPECT_EQ(Rows(db.file(), list, "copied"), 5);
  EXPECT_EQ(Rows(db.file(), list, "lost"), 0) << "the old file's log was taken for the new file's";
  EXPECT_EQ(Rows(db.file(), list, "refused"), 0);
  EXPECT_EQ(Rows(db.file(), list, "after"), 5);
}

TEST(DatabaseReplacedTest, BackupAndRestoreThroughTheAdministration) {
  TestHubDb db(false);
  const std::string list = "Backup_List";
  const std::string copy = db.dir() + "/backup.db";
  SqlHandle path;
  ASSERT_EQ(CreatePath(db.serverPath().c_str(), DefaultLogin(), &path), 0);
  ASSERT_EQ(RunOnce(path, InsertInto(list, "kept").c_str()), 0);
  std::string error;
  ASSERT_EQ(SqlAdminBackup(db.file(), copy, &error), 0) << error;
  struct stat st;
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(access((copy + "-wal").c_str(), F_OK), 0) << "the copy is one file";
  EXPECT_EQ(Rows(copy, list, "kept"), 1);
  ASSERT_EQ(RunOnce(path, InsertInto(list, "later").c_str()), 0);
  (void)DropPath(path);

  // Refused: the copy over the database or its log, a copy that is no database, a copy
  // of another schema version.
  EXPECT_EQ(SqlAdminBackup(db.file(), db.file(), &error), 6);
  EXPECT_EQ(SqlAdminBackup(db.file(), db.file() + "-wal", &error), 6);
  const std::string junk = db.dir() + "/junk.db";
  { FILE* f = fopen(junk.c_str(), "w"); fputs("not a database at all, just some text\n", f); fclose(f); }
  EXPECT_NE(SqlAdminRestore(db.file(), junk, kHubSchemaVersion, &error), 0);
  EXPECT_EQ(SqlAdminRestore(db.file(), copy, kHubSchemaVersion + 1, &error), 6) << error;
  EXPECT_EQ(Rows(db.file(), list, "later"), 1) << "a refused restore changed the database";

  ASSERT_EQ(SqlAdminRestore(db.file(), copy, kHubSchemaVersion, &error), 0) << error;
  EXPECT_EQ(Rows(db.file(), list, "kept"), 1);
  EXPECT_EQ(Rows(db.file(), list, "later"), 0);
  std::string integrity;
  SqliteScalar(db.file(), "PRAGMA integrity_check", &integrity);
  EXPECT_EQ(integrity, "ok");

  // A missing database is made from the copy; a failed restore leaves none behind.
  for (const char* suffix : {"", "-wal", "-shm"}) unlink((db.file() + suffix).c_str());
  EXPECT_NE(SqlAdminRestore(db.file(), junk, kHubSchemaVersion, &error), 0);
  EXPECT_NE(access(db.file().c_str(), F_OK), 0);
  ASSERT_EQ(SqlAdminRestore(db.file(), copy, kHubSchemaVersion, &error), 0) << error;
  EXPECT_EQ(Rows(db.file(), list, "kept"), 1);
  ASSERT_EQ(stat(db.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
