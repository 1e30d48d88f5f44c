// Hubs whose data is on PostgreSQL: `websql-hub init --database` and the user commands,
// two gateway processes over one database, a second hub of the hub list on PostgreSQL
// beside a local hub on SQLite, and the faults of the database server (an outage while
// the hubs run, a statement past its time-out, a unique-key failure).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hosts/hub/database.h"
#include "platform/sqlclient/admin.h"
#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/soap_answers.h"
#include "tests/platform/sqlclient/support/pgdb.h"

namespace {

// A database on the shared test cluster, dropped at the end.
class PgDatabase {
 public:
  PgDatabase() : name_(TestPgCluster::NewName()) {
    made_ = TestPgCluster::Psql("postgres", "CREATE DATABASE " + name_);
    EXPECT_TRUE(made_) << "no test cluster (run the tests with ctest)";
  }
  virtual ~PgDatabase() {
    if (made_) TestPgCluster::Psql("postgres", "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  }
  PgDatabase(const PgDatabase&) = delete;
  PgDatabase& operator=(const PgDatabase&) = delete;
  std::string uri() const { return TestPgCluster::Uri(name_); }
  bool made() const { return made_; }

 private:
  std::string name_;
  bool made_ = false;
};

std::string As(const std::string& method, const std::string& inner, const char* user = kE2EUser,
               const char* password = kE2EPassword) {
  return "<" + method + "><userid>" + user + "</userid><password>" + password + "</password>" + inner + "</" +
         method.substr(0, method.find(' ')) + ">";
}

std::string InsertMember(const std::string& node, const std::string& list) {
  return "<action>insert</action><table>Q7SRV.TNODELST</table><row><column name=\"NODE\">" + node +
         "</column><column name=\"NODELIST\">" + list + "</column><column name=\"AFFINITIES\">" + kLinuxAffinity +
         "</column></row>";
}

std::string Members(const std::string& list) {
  return "<table>Q7SRV.TNODELST</table><column>NODE</column><filter>NODELIST;EQ;" + list + "</filter>";
}

int Shell(const std::string& command, std::string* output) { return RunShell(command + " 2>&1", output); }

const std::string kHubBinary = WEBSQL_BINARY_DIR "/hosts/hub/websql-hub";

// init --database makes the hub's schema in an existing database and records its address;
// the user commands then work on that database; a second init finds the schema there.
TEST(PostgresHome, InitWithADatabaseAndTheUserCommands) {
  PgDatabase db;
  ASSERT_TRUE(db.made());
  char pattern[] = "/tmp/websql-pghome-XXXXXX";
  std::string home = mkdtemp(pattern);
  std::string out;
  std::string env = "env -u WGX_HUB_DB -u WGX_DATASERVERS WEBSQL_SHARE=" WEBSQL_SOURCE_DIR " ";
  ASSERT_EQ(Shell(env + kHubBinary + " init --home " + home + " --database '" + db.uri() + "'", &out), 0) << out;
  std::ifstream conf(home + "/hub.conf");
  std::string text((std::istreambuf_iterator<char>(conf)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("WGX_HUB_DB=" + db.uri()), std::string::npos) << text;
  std::ifstream dir(home + "/dataservers.txt");
  std::string line;
  std::getline(dir, line);
  EXPECT_EQ(line, "HUB_LOCAL HUB_LOCAL " + db.uri());
  int version = 0;
  std::string error;
  ASSERT_EQ(SqlAdminSchemaVersion(db.uri(), &version, &error), 0) << error;
  EXPECT_EQ(version, kHubSchemaVersion);
  out.clear();
  EXPECT_EQ(Shell("echo 'Pw-of-ann' | " + env + kHubBinary + " user add ann --password-stdin --home " + home, &out), 0)
      << out;
  out.clear();
  EXPECT_EQ(Shell("echo 'Pw-of-ann' | " + env + kHubBinary + " user add ann --password-stdin --home " + home, &out), 2)
      << out;  // exists already
  out.clear();
  EXPECT_EQ(Shell(env + kHubBinary + " user list --home " + home, &out), 0);
  EXPECT_EQ(out, "ann\n");
  std::vector<std::string> users;
  ASSERT_EQ(SqlAdminListUsers(db.uri(), &users, &error), 0) << error;
  EXPECT_EQ(users, std::vector<std::string>{"ann"});
  out.clear();
  EXPECT_EQ(Shell(env + kHubBinary + " user del ann --home " + home, &out), 0) << out;
  out.clear();
  EXPECT_EQ(Shell(env + kHubBinary + " init --home " + home + " --database '" + db.uri() + "'", &out), 0) << out;
  out.clear();
  EXPECT_EQ(Shell(env + kHubBinary + " init --home " + home + " --database /tmp/not-a-uri", &out), 2) << out;
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

// Two gateway processes, each with its own home and port, over one database.
class TwoGateways : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db = new PgDatabase;
    first = new HubProcess(true, E2EExtraSql(), db->uri());
    second = new HubProcess(true, std::string(), db->uri());
    ASSERT_TRUE(first->start()) << first->log();
    ASSERT_TRUE(second->start()) << second->log();
    ASSERT_EQ(first->addUser(kE2EUser, kE2EPassword), 0);
  }
  static void TearDownTestSuite() {
    EXPECT_TRUE(first->stopCleanly());
    EXPECT_TRUE(second->stopCleanly());
    delete first;
    delete second;
    delete db;
  }
  static std::string call(HubProcess* hub, const std::string& body) { return SoapCall(hub->url("/soap/"), body); }
  static inline PgDatabase* db = nullptr;
  static inline HubProcess* first = nullptr;
  static inline HubProcess* second = nullptr;
};

TEST_F(TwoGateways, WhatOneWritesTheOtherReadsAtOnce) {
  std::string before = call(second, As("QW_Get", Members("E2E_Shared")));
  EXPECT_EQ(SoapFault(before), "") << before;
  EXPECT_EQ(Occurrences(before, "<ROW>"), 0u);
  std::string insert = call(first, As("QW_Get", InsertMember("E2E_N01", "E2E_Shared")));
  ASSERT_EQ(SoapFault(insert), "") << insert;
  std::string after = call(second, As("QW_Get", Members("E2E_Shared")));
  EXPECT_EQ(Occurrences(after, "<ROW>"), 1u) << after;
  EXPECT_NE(after.find("E2E_N01"), std::string::npos) << after;
  // And back: the second writes, the first reads.
  ASSERT_EQ(SoapFault(call(second, As("QW_Get", InsertMember("E2E_N02", "E2E_Shared")))), "");
  EXPECT_EQ(Occurrences(call(first, As("QW_Get", Members("E2E_Shared"))), "<ROW>"), 2u);
}

TEST_F(TwoGateways, ListEditsThroughOneAreSeenByTheOthersCaches) {
  // The list members the cache of the second gateway answers with (each request reads them).
  auto members = [](HubProcess* hub) {
    return SoapCall(hub->url("/soap/"), As("QW_Get", "<table>DEMO.DISK</table><column>ORIGINNODE</column>"
                                                     "<target>E2E_Cached</target>"));
  };
  ASSERT_EQ(SoapFault(call(first, As("QW_Get", InsertMember("Primary:web1:LZ", "E2E_Cached")))), "");
  std::string seen = members(second);
  EXPECT_EQ(SoapFault(seen), "") << seen;
  EXPECT_EQ(Occurrences(seen, "<ROW>"), 2u) << seen;  // the two disks of Primary:web1:LZ
  CliRun add = RunCli(second->url("/soap"), kE2EUser, kE2EPassword, "editsystemlist -l E2E_Cached -a Primary:web2:LZ -f");
  ASSERT_EQ(add.status, 0) << add.output;
  EXPECT_EQ(Occurrences(members(first), "<ROW>"), 3u);
}

// A persisted request lives in the process that made it: its handle means nothing to the
// other process, which answers as for any unknown handle (a new request).
TEST_F(TwoGateways, APersistedHandleIsNotFoundInTheOtherProcess) {
  std::string made = call(first, As("QW_Get persist=\"yes\"", Members("Web_Servers")));
  std::string handle = Between(made, "handle=\"", "\"");
  ASSERT_FALSE(handle.empty()) << made;
  std::string here = call(first, As("QW_Get handle=\"" + handle + "\"", Members("Web_Servers")));
  EXPECT_NE(here.find("handle=\"" + handle + "\""), std::string::npos) << here;
  std::string there = call(second, As("QW_Get handle=\"" + handle + "\"", Members("Web_Servers")));
  EXPECT_EQ(there.find("handle=\"" + handle + "\""), std::string::npos) << there;
  EXPECT_EQ(SoapFault(there), "") << there;
  EXPECT_EQ(Occurrences(there, "<ROW>"), 2u) << there;
}

// A unique-key failure is refused as such and writes nothing.
TEST_F(TwoGateways, AUniqueKeyFailureWritesNothing) {
  const std::string changed = "<action>insert</action><table>Q7SRV.TNODELST</table><row><column name=\"NODE\">"
                              "Primary:web1:LZ</column><column name=\"NODELIST\">Web_Servers</column>"
                              "<column name=\"AFFINITIES\">changed</column></row>";
  std::string answer = call(second, As("QW_Get", changed));
  EXPECT_NE(SoapFault(answer), "") << answer;
  EXPECT_EQ(first->count("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODELIST = \"Web_Servers\""), 2);
  EXPECT_EQ(first->count("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE AFFINITIES = \"changed\""), 0);
}

// A second hub of the hub list whose data server is on PostgreSQL, beside the local hub on
// SQLite: the request's hub element reaches it.
TEST(PostgresRemoteHub, TheHubElementReachesAHubOnPostgres) {
  PgDatabase db;
  ASSERT_TRUE(db.made());
  std::string error;
  ASSERT_EQ(SqlAdminCreate(db.uri(), {WEBSQL_SOURCE_DIR "/schema/postgresql/hub.sql"}, &error), 0) << error;
  ASSERT_EQ(SqlAdminSetUser(db.uri(), kE2EUser, kE2EPassword, true, &error), 0) << error;
  const std::string rows = "INSERT INTO q7srv.tnodelst (NODE, NODELIST, AFFINITIES) VALUES ('PG_ONLY', 'PG_List', 'x');";
  ASSERT_TRUE(TestPgCluster::Psql(db.uri().substr(db.uri().rfind('/') + 1), rows));
  HubProcess local(true, E2EExtraSql());
  std::ofstream(local.home() + "/dataservers.txt") << "PGHUB PG_NODE " << db.uri() << "\n";
  // The hub list file lives in the document directory (laid out here, before the start).
  std::filesystem::copy(WEBSQL_SOURCE_DIR "/html", local.home() + "/HTML", std::filesystem::copy_options::recursive);
  std::ofstream(local.home() + "/HTML/wgxxhubs.xml")
      << "<ENTERPRISE>\n<HUB>\n<QRV_Name>PGHUB</QRV_Name>\n<Service_Name>pghub</Service_Name>\n"
         "<Alias>PGHUB</Alias>\n</HUB>\n</ENTERPRISE>\n";
  ASSERT_TRUE(local.start()) << local.log();
  ASSERT_EQ(local.addUser(kE2EUser, kE2EPassword), 0);
  std::string there = SoapCall(local.url("/soap/"), As("QW_Get", Members("PG_List") + "<hub>PGHUB</hub>"));
  EXPECT_EQ(SoapFault(there), "") << there;
  EXPECT_EQ(Occurrences(there, "<ROW>"), 1u) << there;
  EXPECT_NE(there.find("PG_ONLY"), std::string::npos) << there;
  std::string here = SoapCall(local.url("/soap/"), As("QW_Get", Members("PG_List")));
  EXPECT_EQ(Occurrences(here, "<ROW>"), 0u) << here;  // the local hub's own data
  EXPECT_TRUE(local.stopCleanly());
}

// A statement past WGX_SQL_TIMEOUT_MS is ended by the server and answered with a fault;
// the hub serves the next request.
TEST(PostgresFaults, AStatementPastTheTimeOutIsAFault) {
  PgDatabase db;
  ASSERT_TRUE(db.made());
  setenv("WGX_SQL_TIMEOUT_MS", "300", 1);
  HubProcess hub(true, E2EExtraSql(), db.uri());
  bool started = hub.start();
  unsetenv("WGX_SQL_TIMEOUT_MS");
  ASSERT_TRUE(started) << hub.log();
  ASSERT_EQ(hub.addUser(kE2EUser, kE2EPassword), 0);
  auto started_at = std::chrono::steady_clock::now();
  std::string slow = SoapCall(hub.url("/soap/"),
                              As("QW_SQL", "<table>Q7SRV.INODESTS</table><sql>SELECT A.NODE FROM Q7SRV.INODESTS A, "
                                           "Q7SRV.INODESTS B, Q7SRV.INODESTS C, Q7SRV.INODESTS D, Q7SRV.INODESTS E "
                                           "WHERE A.NODE || B.NODE || C.NODE || D.NODE || E.NODE = \"none\"</sql>"));
  EXPECT_NE(SoapFault(slow), "") << slow;
  EXPECT_LT(std::chrono::steady_clock::now() - started_at, std::chrono::seconds(20));
  std::string next = SoapCall(hub.url("/soap/"), As("QW_Get", Members("Web_Servers")));
  EXPECT_EQ(SoapFault(next), "") << next;
  EXPECT_EQ(Occurrences(next, "<ROW>"), 2u) << next;
  EXPECT_TRUE(hub.stopCleanly());
}

// The database server stopped while the hub runs: requests get the faults of an
// unreachable data server, and once it is back the hub serves again without a restart.
TEST(PostgresFaults, AnOutageGivesServerFaultsAndServiceResumes) {
  char pattern[] = "/tmp/websql-pgown-XXXXXX";
  std::string info = mkdtemp(pattern);
  const std::string cluster = WEBSQL_SOURCE_DIR "/scripts/pgcluster ";
  std::string out;
  ASSERT_EQ(Shell(cluster + "start " + info, &out), 0) << out;
  std::string base;
  std::getline(std::ifstream(info + "/base"), base);
  std::string bin;
  std::getline(std::ifstream(info + "/bindir"), bin);
  ASSERT_EQ(Shell("'" + bin + "/psql' -q -d '" + base + "/postgres' -c 'CREATE DATABASE outage'", &out), 0) << out;
  {
    HubProcess hub(true, E2EExtraSql(), base + "/outage");
    ASSERT_TRUE(hub.start()) << hub.log();
    ASSERT_EQ(hub.addUser(kE2EUser, kE2EPassword), 0);
    const std::string query = As("QW_Get", Members("Web_Servers"));
    EXPECT_EQ(Occurrences(SoapCall(hub.url("/soap/"), query), "<ROW>"), 2u);
    ASSERT_EQ(Shell(cluster + "halt " + info, &out), 0) << out;
    for (int i = 0; i < 3; ++i) {
      long status = 0;
      std::string down = SoapCall(hub.url("/soap/"), query, &status);
      // The gateway's faults for a data server it cannot reach (the first request meets
      // the lost connection, the next ones the failed log-on).
      std::string fault = SoapFault(down);
      EXPECT_TRUE(fault == "Unable to connect to QRV." || fault == "Unable to contact QRV server.") << down;
    }
    ASSERT_EQ(Shell(cluster + "resume " + info, &out), 0) << out;
    std::string back;
    for (int attempt = 0; attempt < 3 && Occurrences(back, "<ROW>") != 2u; ++attempt) {
      back = SoapCall(hub.url("/soap/"), query);
    }
    EXPECT_EQ(Occurrences(back, "<ROW>"), 2u) << back;
    // Writes work again too.
    EXPECT_EQ(SoapFault(SoapCall(hub.url("/soap/"), As("QW_Get", InsertMember("E2E_N03", "E2E_After")))), "");
    EXPECT_EQ(hub.count("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODELIST = \"E2E_After\""), 1);
    EXPECT_TRUE(hub.stopCleanly());
  }
  Shell(cluster + "stop " + info, &out);
  std::error_code ec;
  std::filesystem::remove_all(info, ec);
}

}  // namespace
