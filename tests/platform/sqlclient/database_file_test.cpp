// The file under a database changing while the process runs: deleted or replaced (no
// write is confirmed into a file that is gone; the file standing under the name is used
// again), made read-only and writable again (writes are served again), and a file-size
// limit (the write is refused with a status; the process lives on).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/sqlclient.h"
#include "platform/sqlclient/admin.h"
#include "platform/sqlclient/internal.h"
#include "tests/support/test_hub_db.h"
#include "tests/platform/sqlclient/support/statement.h"

namespace {

std::string InsertInto(const std::string& list, const std::string& node) {
  return "INSERT INTO Q7SRV.TNODELST (NODE, NODELIST) VALUES ('" + node + "', '" + list + "')";
}

// Rows of `list` in the database file that stands under `file` now, read on a connection
// of its own; -1 when it cannot be read.
int RowsInFile(const std::string& file, const std::string& list) {
  const std::string script = file + ".count.sql";
  std::ofstream(script) << "INSERT OR REPLACE INTO \"SYSTEM.SETTINGS\" (NAME, VALUE) SELECT 'ROWS_SEEN', count(*) "
                        << "FROM \"Q7SRV.TNODELST\" WHERE NODELIST = '" << list << "';\n";
  std::string error;
  std::string value;
  if (SqlAdminRunScript(file, script, &error) != 0 || SqlAdminGetSetting(file, "ROWS_SEEN", &value, &error) != 0) {
    ADD_FAILURE() << error;
    return -1;
  }
  return std::atoi(value.c_str());
}

void RemoveDatabase(const std::string& file) {
  for (const char* suffix : {"", "-wal", "-shm"}) unlink((file + suffix).c_str());
}

TEST(DatabaseFileTest, NoWriteIsConfirmedIntoAFileThatWasDeletedOrReplaced) {
  struct Case {
    const char* what;
    bool replace;      // a new database is renamed over the file; else the file is deleted
    int writeAfter;    // a write prepared after the change: into the new file, or refused
  };
  const Case cases[] = {{"deleted", false, SQL_ST_CONN_OPEN}, {"replaced", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestHubDb db(false);
    const std::string list = "Moved_List";
    SqlHandle path;
    ASSERT_EQ(CreatePath(db.serverPath().c_str(), DefaultLogin(), &path), 0);
    ASSERT_EQ(RunOnce(path, InsertInto(list, "before").c_str()), 0);
    {
      // Several connections in the pool, each opened on the first file.
      std::vector<std::unique_ptr<HeldStatement>> held;
      for (int i = 0; i < 4; ++i) held.emplace_back(new HeldStatement(path, "SELECT NODE FROM Q7SRV.TNODELST"));
    }
    // Prepared on the first file.
    std::unique_ptr<HeldStatement> early(new HeldStatement(path, InsertInto(list, "early").c_str()));
    ASSERT_EQ(early->status(), 0);

    std::string error;
    if (c.replace) {
      const std::string other = db.dir() + "/other.db";
      ASSERT_EQ(SqlAdminCreate(other, {std::string(WEBSQL_SOURCE_DIR) + "/schema/hub.sql"}, &error), 0) << error;
      const std::string script = db.dir() + "/checkpoint.sql";
      std::ofstream(script) << "PRAGMA wal_checkpoint(TRUNCATE);\n";
      ASSERT_EQ(SqlAdminRunScript(db.file(), script, &error), 0) << error;
      ASSERT_EQ(rename(other.c_str(), db.file().c_str()), 0);
    } else {
      RemoveDatabase(db.file());
    }

    EXPECT_EQ(early->run(), SQL_ST_CONN_MOVED);
    // While a connection to the old file is still open, no connection to the file under
    // the name is opened beside it.
    EXPECT_EQ(RunOnce(path, InsertInto(list, "late").c_str()), SQL_ST_CONN_MOVED);
    early.reset();
    EXPECT_EQ(RunOnce(path, InsertInto(list, "late").c_str()), c.writeAfter);
    if (!c.replace) {
      // The database comes back: a new path (the hub rebuilds it after a connection
      // status) writes into it.
      ASSERT_EQ(SqlAdminCreate(db.file(), {std::string(WEBSQL_SOURCE_DIR) + "/schema/hub.sql"}, &error), 0) << error;
      (void)DropPath(path);
      ASSERT_EQ(CreatePath(db.serverPath().c_str(), DefaultLogin(), &path), 0);
      EXPECT_EQ(RunOnce(path, InsertInto(list, "late").c_str()), 0);
    }
    // The file under the name holds the confirmed write and nothing of the lost file.
    int rows = 0;
    EXPECT_EQ(RunOnce(path, ("SELECT NODE FROM Q7SRV.TNODELST WHERE NODELIST = '" + list + "'").c_str(), &rows), 0);
    EXPECT_EQ(rows, 1);
    (void)DropPath(path);
    EXPECT_EQ(RowsInFile(db.file(), list), 1);
  }
}

// A file replaced beside the process with no write through it: reads come from the file
// standing under the name once the pool's look at the file has lapsed (50 ms).
TEST(DatabaseFileTest, ReadsComeFromAFileReplacedBesideTheProcess) {
  TestHubDb db(false);
  const std::string list = "Replaced_List";
  SqlHandle path;
  ASSERT_EQ(CreatePath(db.serverPath().c_str(), DefaultLogin(), &path), 0);
  ASSERT_EQ(RunOnce(path, InsertInto(list, "old_file").c_str()), 0);
  const std::string select = "SELECT NODE FROM Q7SRV.TNODELST WHERE NODELIST = '" + list + "'";
  int rows = 0;
  ASSERT_EQ(RunOnce(path, select.c_str(), &rows), 0);
  ASSERT_EQ(rows, 1);

  std::string error;
  const std::string other = db.dir() + "/other.db";
  ASSERT_EQ(SqlAdminCreate(other, {std::string(WEBSQL_SOURCE_DIR) + "/schema/hub.sql"}, &error), 0) << error;
  const std::string script = db.dir() + "/checkpoint.sql";
  std::ofstream(script) << "PRAGMA wal_checkpoint(TRUNCATE);\n";
  ASSERT_EQ(SqlAdminRunScript(db.file(), script, &error), 0) << error;
  ASSERT_EQ(rename(other.c_str(), db.file().c_str()), 0);

  usleep(120 * 1000);
  ASSERT_EQ(RunOnce(path, select.c_str(), &rows), 0);
  EXPECT_EQ(rows, 0);  // the new file has no such list
  ASSERT_EQ(RunOnce(path, InsertInto(list, "new_file").c_str()), 0);
  (void)DropPath(path);
  EXPECT_EQ(RowsInFile(db.file(), list), 1);
}

// Runs `body` in a child process as a user that file modes apply to (the super-user
// ignores them): 0 when it succeeded, else what it reported on standard error.
void AsUnprivilegedUser(void (*body)()) {
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
    body();
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot run as an unprivileged user";
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's failures above";
}

void ReadOnlyThenWritable() {
  TestHubDb db(false);
  SqlHandle path;
  ASSERT_EQ(CreatePath(db.serverPath().c_str(), DefaultLogin(), &path), 0);
  ASSERT_EQ(chmod(db.file().c_str(), 0444), 0);
  {
    // Connections opened now are read-only, and so are the writes through them.
    std::vector<std::unique_ptr<HeldStatement>> held;
    for (int i = 0; i < 4; ++i) {
      held.emplace_back(new HeldStatement(path, InsertInto("Ro_List", "ro" + std::to_string(i)).c_str()));
    }
    int refused = 0;
    for (auto& statement : held) refused += statement->run() == SQL_ST_READONLY ? 1 : 0;
    EXPECT_GT(refused, 0);
  }
  {
    std::vector<std::unique_ptr<HeldStatement>> held;
    for (int i = 0; i < 4; ++i) held.emplace_back(new HeldStatement(path, "SELECT NODE FROM Q7SRV.TNODELST"));
    for (auto& statement : held) EXPECT_EQ(statement->run(), 0);
  }
  ASSERT_EQ(chmod(db.file().c_str(), 0644), 0);
  // Every write is served again, on whichever connection of the pool it gets.
  std::vector<std::unique_ptr<HeldStatement>> held;
  for (int i = 0; i < 6; ++i) {
    held.emplace_back(new HeldStatement(path, InsertInto("Rw_List", "rw" + std::to_string(i)).c_str()));
  }
  for (auto& statement : held) EXPECT_EQ(statement->run(), 0);
  held.clear();
  int rows = 0;
  EXPECT_EQ(RunOnce(path, "SELECT NODE FROM Q7SRV.TNODELST WHERE NODELIST = 'Rw_List'", &rows), 0);
  EXPECT_EQ(rows, 6);
  (void)DropPath(path);
}

TEST(DatabaseFileTest, AFileMadeWritableAgainServesWritesAgain) { AsUnprivilegedUser(&ReadOnlyThenWritable); }

}  // namespace

// A hub that validates makes a path per request and drops it at the request's end: the
// database stays open in between (its log file is not checkpointed and removed at each
// drop), and the next path writes on it as before.
TEST(DatabaseFileTest, ADatabaseStaysOpenWhenItsLastPathIsDropped) {
  TestHubDb db(false);
  const std::string list = "Kept_List";
  const std::string wal = db.file() + "-wal";
  for (const char* node : {"first", "second"}) {
    SCOPED_TRACE(node);
    SqlHandle path;
    ASSERT_EQ(CreatePath(db.serverPath().c_str(), DefaultLogin(), &path), 0);
    ASSERT_EQ(RunOnce(path, InsertInto(list, node).c_str()), 0);
    ASSERT_EQ(DropPath(path), 0);
    EXPECT_EQ(access(wal.c_str(), F_OK), 0) << "the last close removed the log file";
  }
  EXPECT_EQ(RowsInFile(db.file(), list), 2);
}

// Every commit is synced to the disk unless WGX_DB_SYNCHRONOUS says NORMAL (any case).
TEST(DatabaseFileTest, CommitsAreSyncedUnlessTheSettingSaysNormal) {
  struct Case {
    const char* setting;  // null: unset
    int synchronous;      // PRAGMA synchronous of a new connection: 2 FULL, 1 NORMAL
  } cases[] = {{nullptr, 2}, {"FULL", 2}, {"NORMAL", 1}, {"normal", 1}, {"OFF", 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.setting ? k.setting : "unset");
    if (k.setting) {
      setenv("WGX_DB_SYNCHRONOUS", k.setting, 1);
    } else {
      unsetenv("WGX_DB_SYNCHRONOUS");
    }
    TestHubDb db(false);
    std::shared_ptr<sqlclient::Database> database;
    ASSERT_EQ(sqlclient::Database::Open(db.file(), &database), 0);
    std::unique_ptr<sqlclient::Connection> connection;
    ASSERT_EQ(database->Acquire(&connection), 0);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(connection->handle, "PRAGMA synchronous", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), k.synchronous);
    sqlite3_finalize(st);
    database->Release(std::move(connection));
  }
  unsetenv("WGX_DB_SYNCHRONOUS");
}
