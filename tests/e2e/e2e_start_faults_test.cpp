// The hub's database as an operator meets it: a start on a read-only file leaves nothing
// that blocks the next start, a home that had a database refuses to start without it (and
// a PostgreSQL database without the hub's schema is refused), backup and restore of a
// live hub, a database file replaced under a running hub by hand, and a shared-memory
// file that can no longer be written.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/soap_answers.h"
#include "tests/platform/sqlclient/support/pgdb.h"
#include "tests/support/sqlite_file.h"

namespace {

namespace fs = std::filesystem;

const std::string kHubBinary = WEBSQL_BINARY_DIR "/hosts/hub/websql-hub";
const std::string kEnv = "env -u WGX_HUB_DB -u WGX_DATASERVERS WEBSQL_SHARE=" WEBSQL_SOURCE_DIR
                         " WEBSQL_LIB=" WEBSQL_BINARY_DIR "/libwebsql.so ";

int Shell(const std::string& command, std::string* output) { return RunShell(command + " 2>&1", output); }

std::string SqlCall(const HubProcess& hub, const std::string& sql) {
  return SoapCall(hub.url("/soap/"), std::string("<QW_SQL><userid>") + kE2EUser + "</userid><password>" +
                                         kE2EPassword + "</password><table>Q7SRV.TNODELST</table><sql>" + sql +
                                         "</sql></QW_SQL>");
}

std::string Insert(const std::string& node) {
  return "INSERT INTO Q7SRV.TNODELST (NODE, NODELIST) VALUES (\"" + node + "\", \"Faults_List\")";
}

int Members(const std::string& file, const std::string& prefix) {
  return SqliteScalar(
      file, "SELECT count(*) FROM \"Q7SRV.TNODELST\" WHERE NODELIST = 'Faults_List' AND NODE LIKE '" + prefix + "%'");
}

bool Has(const std::string& file, const std::string& node) {
  return SqliteScalar(file, "SELECT count(*) FROM \"Q7SRV.TNODELST\" WHERE NODELIST = 'Faults_List' AND NODE = '" +
                                node + "'") > 0;
}

std::string Integrity(const std::string& file) {
  std::string text;
  SqliteScalar(file, "PRAGMA integrity_check", &text);
  return text;
}

class StartFaults : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(hub_.addUser(kE2EUser, kE2EPassword), 0); }
  std::string db() const { return hub_.home() + "/data/hub.db"; }
  HubProcess hub_{true, E2EExtraSql()};
};

// A start on a read-only database fails; once the file is writable again the next start
// works: the log files the failed start made read-only do not keep it read-only.
TEST_F(StartFaults, AFailedStartOnAReadOnlyDatabaseDoesNotBlockTheNextStart) {
  std::string out;
  // File modes bind the super-user only through another user.
  const std::string as = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  if (geteuid() == 0) {
    ASSERT_EQ(Shell("chown -R 65534:65534 " + hub_.home(), &out), 0) << out;
  }
  ASSERT_EQ(chmod(db().c_str(), 0444), 0);
  out.clear();
  EXPECT_EQ(Shell(kEnv + as + kHubBinary + " start --home " + hub_.home(), &out), 1) << out;
  EXPECT_NE(out.find("readonly"), std::string::npos) << out;
  ASSERT_EQ(chmod(db().c_str(), 0600), 0);
  out.clear();
  EXPECT_EQ(Shell(kEnv + as + kHubBinary + " init --home " + hub_.home(), &out), 0) << out;
  for (const char* suffix : {"-wal", "-shm"}) {
    struct stat st;
    if (stat((db() + suffix).c_str(), &st) == 0) {
      EXPECT_NE(st.st_mode & 0200, 0u) << suffix;
    }
  }
  if (geteuid() == 0) Shell("chown -R 0:0 " + hub_.home(), &out);
  ASSERT_TRUE(hub_.start()) << hub_.log();
  EXPECT_EQ(SoapFault(SqlCall(hub_, Insert("Writable"))), "");
  EXPECT_TRUE(hub_.stopCleanly());
}

// A home that had a database refuses to start without it, says why and makes none; a
// copy taken with backup is put back with restore, which is refused while the hub runs.
TEST_F(StartFaults, AMissingDatabaseIsRefusedAndRestoredFromABackup) {
  const std::string copy = hub_.home() + "/../" + fs::path(hub_.home()).filename().string() + "-copy.db";
  ASSERT_TRUE(hub_.start()) << hub_.log();
  ASSERT_EQ(SoapFault(SqlCall(hub_, Insert("Backed_up"))), "");
  std::string out;
  // A consistent copy while the hub writes.
  EXPECT_EQ(Shell(kEnv + kHubBinary + " backup --home " + hub_.home() + " " + copy, &out), 0) << out;
  EXPECT_EQ(Integrity(copy), "ok");
  EXPECT_EQ(Members(copy, "Backed_up"), 1);
  out.clear();
  EXPECT_EQ(Shell(kEnv + kHubBinary + " restore --home " + hub_.home() + " " + copy, &out), 2) << out;
  EXPECT_NE(out.find("a hub runs"), std::string::npos) << out;
  ASSERT_EQ(SoapFault(SqlCall(hub_, Insert("After_copy"))), "");
  ASSERT_EQ(hub_.stop(), 0);

  for (const char* suffix : {"", "-wal", "-shm"}) unlink((db() + suffix).c_str());
  out.clear();
  EXPECT_EQ(Shell(kEnv + "timeout 20 " + kHubBinary + " start --home " + hub_.home(), &out), 1) << out;
  EXPECT_NE(out.find("is missing, and this home had one"), std::string::npos) << out;
  EXPECT_NE(access(db().c_str(), F_OK), 0) << "an empty database was made";

  out.clear();
  EXPECT_EQ(Shell(kEnv + kHubBinary + " restore --home " + hub_.home() + " " + copy, &out), 0) << out;
  unlink((hub_.home() + "/hub.log").c_str());  // the start waits for its own log
  ASSERT_TRUE(hub_.start()) << hub_.log();
  std::string rows = SqlCall(hub_, "SELECT NODE FROM Q7SRV.TNODELST WHERE NODELIST = \"Faults_List\"");
  EXPECT_EQ(SoapFault(rows), "") << rows;  // the users are back: the log-on works
  EXPECT_EQ(Occurrences(rows, "<ROW>"), 1u) << rows;
  EXPECT_TRUE(hub_.stopCleanly());
  unlink(copy.c_str());
}

// The restore an operator does by hand while the hub writes: a copy renamed over the
// database file, with a reader open beside it. The hub lives on, and the file ends up
// whole with the copy's rows and none that went into the old file's log after the copy.
TEST_F(StartFaults, ADatabaseReplacedUnderTheRunningHubStaysWhole) {
  using Clock = std::chrono::steady_clock;
  ASSERT_TRUE(hub_.start()) << hub_.log();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(SoapFault(SqlCall(hub_, Insert("Copied_" + std::to_string(i)))), "");
  constexpr int kWriters = 3;
  constexpr int kEach = 400;
  std::atomic<bool> stop{false};
  std::atomic<int> confirmed{0};
  // Per insert: confirmed, and when its answer came.
  std::vector<std::pair<bool, Clock::time_point>> done(kWriters * kEach);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int k = 0; k < kEach && !stop.load(); ++k) {
        const int i = w * kEach + k;
        std::string answer = SqlCall(hub_, Insert("Running_" + std::to_string(i)));
        done[i] = {!answer.empty() && SoapFault(answer).empty(), Clock::now()};
        if (done[i].first) ++confirmed;
      }
    });
  }
  while (confirmed.load() < 20) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::string home = hub_.home();
  std::string out;
  // A reader of the file beside the hub while the copy is put in place.
  std::thread reader([&] {
    std::string ignored;
    RunShell("for i in 1 2 3 4 5 6 7 8 9 10; do sqlite3 " + db() +
                 " 'SELECT count(*) FROM \"Q7SRV.TNODELST\"' >/dev/null 2>&1; sleep 0.05; done",
             &ignored);
  });
  EXPECT_EQ(Shell("cd " + home + "/data && sqlite3 hub.db \".backup b\" && cp b .n", &out), 0) << out;
  // Inserts answered before the move began went into the old file; those answered while
  // the move ran may have gone into either (the hub may see the new file before the
  // shell has returned), so only the first are checked below.
  const Clock::time_point moving = Clock::now();
  EXPECT_EQ(Shell("cd " + home + "/data && mv .n hub.db", &out), 0) << out;
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  reader.join();
  stop = true;
  for (std::thread& t : writers) t.join();
  EXPECT_TRUE(hub_.running()) << hub_.log();
  // Writes are served again, into the file under the name.
  std::string answer;
  for (int i = 0; i < 100; ++i) {
    answer = SqlCall(hub_, Insert("After_move_" + std::to_string(i)));
    if (SoapFault(answer).empty() && !answer.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(SoapFault(answer), "") << answer;
  EXPECT_NE(hub_.log().find("was replaced or deleted while open"), std::string::npos) << hub_.log();
  EXPECT_TRUE(hub_.stopCleanly()) << hub_.log();
  EXPECT_EQ(Integrity(db()), "ok");
  EXPECT_EQ(Members(db(), "Copied_"), 5);
  EXPECT_EQ(Members(db(), "After_move_"), 1);
  // An insert answered before the copy was moved into place is in the file only when the
  // copy has it: the rest went into the old file's log, which belongs to no file now.
  const std::string copy = home + "/data/b";
  int fromOldLog = 0;
  for (size_t i = 0; i < done.size(); ++i) {
    if (!done[i].first || done[i].second >= moving) continue;
    const std::string node = "Running_" + std::to_string(i);
    if (Has(db(), node) && !Has(copy, node)) ++fromOldLog;
  }
  EXPECT_EQ(fromOldLog, 0) << "rows of the old file's log were taken into the new file";
}

// A shared-memory file that cannot be written any more (immutable): writes fail with a
// fault instead of ending the hub, and are served again once it can be written.
TEST_F(StartFaults, AnUnwritableSharedMemoryFileIsAFaultNotACrash) {
  ASSERT_TRUE(hub_.start()) << hub_.log();
  ASSERT_EQ(SoapFault(SqlCall(hub_, Insert("Before_lock"))), "");
  const std::string shm = db() + "-shm";
  std::string out;
  if (Shell("chattr +i " + shm, &out) != 0) GTEST_SKIP() << "chattr +i is not available here: " << out;
  int faults = 0;
  for (int i = 0; i < 10; ++i) {
    std::string answer = SqlCall(hub_, Insert("Locked_" + std::to_string(i)));
    if (answer.empty()) break;
    faults += SoapFault(answer).empty() ? 0 : 1;
    std::string read = SqlCall(hub_, "SELECT NODE FROM Q7SRV.TNODELST WHERE NODELIST = \"Faults_List\"");
    if (read.empty()) break;
  }
  bool running = hub_.running();
  Shell("chattr -i " + shm, &out);
  ASSERT_TRUE(running) << hub_.log();
  EXPECT_EQ(faults, 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string answer = SqlCall(hub_, Insert("After_unlock"));
  EXPECT_EQ(SoapFault(answer), "") << answer;
  // A stop while it cannot be written ends the hub normally too.
  ASSERT_EQ(Shell("chattr +i " + shm, &out), 0) << out;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(SoapFault(SqlCall(hub_, Insert("Locked_again"))), "");
  const bool clean = hub_.stopCleanly();
  Shell("chattr -i " + shm, &out);
  EXPECT_TRUE(clean) << hub_.log();
  EXPECT_EQ(Members(db(), "Before_lock"), 1);
  EXPECT_EQ(Members(db(), "Locked_"), 0);
  EXPECT_EQ(Members(db(), "After_unlock"), 1);
}

// A PostgreSQL database without the hub's schema: start refuses it and says why (and
// makes no schema there); init makes it.
TEST(StartFaultsOnPostgres, ADatabaseWithoutTheHubSchemaIsRefused) {
  const std::string name = TestPgCluster::NewName();
  ASSERT_TRUE(TestPgCluster::Psql("postgres", "CREATE DATABASE " + name)) << "no test cluster (run with ctest)";
  const std::string uri = TestPgCluster::Uri(name);
  char pattern[] = "/tmp/websql-pgfault-XXXXXX";
  const std::string home = mkdtemp(pattern);
  std::ofstream(home + "/hub.conf") << "WGX_HTTP_ADDRESS=127.0.0.1\nWGX_HTTP_PORT=0\nWGX_HUB_DB=" << uri << "\n";
  std::string out;
  EXPECT_EQ(Shell(kEnv + "timeout 20 " + kHubBinary + " start --home " + home, &out), 1) << out;
  EXPECT_NE(out.find("holds no hub schema"), std::string::npos) << out;
  out.clear();
  EXPECT_EQ(Shell(TestPgCluster::BinDir() + "/psql -tA -d '" + uri +
                      "' -c \"SELECT count(*) FROM pg_namespace WHERE nspname = 'system'\"",
                  &out),
            0);
  EXPECT_EQ(out, "0\n") << "start made a schema";
  out.clear();
  EXPECT_EQ(Shell(kEnv + kHubBinary + " init --home " + home + " --database '" + uri + "'", &out), 0) << out;
  std::error_code ec;
  fs::remove_all(home, ec);
  TestPgCluster::Psql("postgres", "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

}  // namespace

namespace {

// An attribute folder without attribute files: the start warns, and /health says the
// catalog is empty (a hub that answers "Not Found" to every table is not healthy silently).
TEST(StartFaultsCatalog, AnEmptyAttributeFolderIsSaidAtStartAndInHealth) {
  HubProcess hub(true, E2EExtraSql());
  ASSERT_EQ(hub.addUser(kE2EUser, kE2EPassword), 0);
  std::error_code ec;
  fs::remove_all(hub.home() + "/attrlib", ec);
  fs::create_directories(hub.home() + "/attrlib");
  ASSERT_TRUE(hub.start()) << hub.log();
  EXPECT_NE(hub.log().find("warning: the catalog is empty (no attribute files) in attrlib"), std::string::npos)
      << hub.log();
  CurlReply health = HttpGet(hub.url("/health"));
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "ok\nHUB_LOCAL reachable\ncatalog is empty (no attribute files)\n");
  EXPECT_TRUE(hub.stopCleanly());
}

}  // namespace
