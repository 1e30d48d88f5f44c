// The data-server client against a real hub database: lookup through the directory, the
// hub's properties from the data server, validated private paths, a missing database that
// appears later, and refused changes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <string>

#include "hub/hub.h"
#include "platform/sqlclient/admin.h"
#include "requests/dsr.h"
#include "tests/support/test_hub_db.h"

namespace {

// Fills the 48-byte login record in 16-byte fields, user at offset 0 and password at 16; the last
// 16 bytes stay zero here. strncpy stops after 16 bytes, so a name of full length has no
// terminator and a longer one is cut.
void SetUser(DS_SQLRequest* r, const char* user, const char* password) {
  char* rec = r->loginId();
  std::memset(rec, 0, 48);
  std::strncpy(rec, user, 16);
  std::strncpy(rec + 16, password, 16);
}

// Rows of a select, or -status.
int Rows(WSQL_Hub* hub, const char* sql, bool global, const char* user = nullptr, const char* password = nullptr) {
  // Uses mode 1 for global and private requests alike, so the hub's validate level decides whether
  // a global one keeps the shared path. A private request needs a user and a password, because
  // their null defaults would reach strncpy.
  DS_SQLSelect s(hub, sql);
  if (global) {
    s.useGlobalPath();
  } else {
    SetUser(&s, user, password);
  }
  int st = s.login(1);
  // A step runs only while st is 0, so st keeps the first failure through to the return.
  if (st == 0) st = s.create(0, nullptr);
  if (st == 0) st = s.open();
  int rows = 0;
  while (st == 0 && (st = s.fetch()) == 0) ++rows;
  // 514 is the normal end of the rows, not an error. A select that finds nothing therefore returns
  // 0, while a failed one returns a negative number.
  if (st == 514) st = 0;
  // Runs after failures too; its result is dropped so that it cannot hide the status in st.
  s.close();
  return st == 0 ? rows : -st;
}

class DsrLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.status(), 0);
    // Must be set before a test's first log-on, which finds the server through this directory.
    // TearDown removes it again so that later tests in the process do not inherit it.
    setenv("WGX_DATASERVERS", db_.directory().c_str(), 1);
    std::string error;
    // The private log-ons succeed only because this user exists in the database file.
    ASSERT_EQ(SqlAdminSetUser(db_.file(), "alice", "alice-pw", true, &error), 0) << error;
  }
  void TearDown() override { unsetenv("WGX_DATASERVERS"); }
  TestHubDb db_;
};

TEST_F(DsrLiveTest, GlobalAndValidatedPrivatePaths) {
  WSQL_Hub hub("HUB_TEST", "soap", "HUB_TEST", nullptr);
  // This select comes first because its log-on is what teaches the hub its node ID, validate level
  // and NLS support, checked next.
  EXPECT_EQ(Rows(&hub, "SELECT NODE FROM Q7SRV.TNODELST WHERE NODELIST = \"Web_Servers\"", true), 2);
  EXPECT_STREQ(hub.getNodeID(), "HUB_LOCAL");
  EXPECT_EQ(hub.getValidate(), 3);  // the new hub validates
  EXPECT_EQ(hub.isHubNLS(), 1);
  EXPECT_EQ(Rows(&hub, "SELECT NODE FROM Q7SRV.TNODELST", false, "alice", "alice-pw"), 7);
  // Rows negates the status, hence the minus sign. A wrong password and an unknown user give the
  // same status.
  EXPECT_EQ(Rows(&hub, "SELECT NODE FROM Q7SRV.TNODELST", false, "alice", "wrong"), -SQL_ST_LOGON);
  EXPECT_EQ(Rows(&hub, "SELECT NODE FROM Q7SRV.TNODELST", false, "mallory", "alice-pw"), -SQL_ST_LOGON);
  // A validating hub turns mode-1 global requests into private ones with their own login.
  DS_SQLSelect s(&hub, "SELECT NODE FROM Q7SRV.TNODELST");
  SetUser(&s, "alice", "bad");
  s.useGlobalPath();
  EXPECT_EQ(s.login(1), SQL_ST_LOGON);
}

TEST_F(DsrLiveTest, UnvalidatedHubSharesTheGlobalPath) {
  // Has to precede the hub's first log-on, since the hub keeps the level it learns there.
  db_.setValidate(false);
  WSQL_Hub hub("HUB_TEST", "soap", "HUB_TEST", nullptr);
  EXPECT_EQ(Rows(&hub, "SELECT NODE FROM Q7SRV.TNODELST", true), 7);
  EXPECT_EQ(hub.getValidate(), 1);
  DS_SQLSelect s(&hub, "SELECT NODE FROM Q7SRV.TNODELST");
  // No such user was set up. The mode-1 log-on still succeeds because at level 1 the request stays
  // on the global path and its own record is not checked.
  SetUser(&s, "anyone", "anything");
  s.useGlobalPath();
  EXPECT_EQ(s.login(1), 0);
}

TEST_F(DsrLiveTest, MissingDatabaseIsAConnectionStatusAndTheNextLogOnRetries) {
  std::string later = db_.dir() + "/later.db";
  // Replaces the directory with a single entry for a database that does not exist yet. The
  // temporary stream closes at the end of the statement, so the line is on disk before the hub
  // looks it up.
  std::ofstream(db_.directory()) << "HUB_LATER HUB_L sqlite:" << later << "\n";
  WSQL_Hub hub("HUB_LATER", "soap", "HUB_LATER", nullptr);
  EXPECT_EQ(Rows(&hub, "SELECT NODE FROM Q7SRV.TNODELST", true), -SQL_ST_CONN_OPEN);
  EXPECT_EQ(hub.getServerPath(), nullptr);  // the hub forgot its server
  std::string error;
  // Creates the database from the schema alone, so the same hub object now reads an empty table: 0
  // means success without rows, not a failure.
  ASSERT_EQ(SqlAdminCreate(later, {std::string(WEBSQL_SOURCE_DIR) + "/schema/hub.sql"}, &error), 0) << error;
  EXPECT_EQ(Rows(&hub, "SELECT NODE FROM Q7SRV.TNODELST", true), 0);
  EXPECT_NE(hub.getServerPath(), nullptr);
}

TEST_F(DsrLiveTest, TransactionsAndRefusedChanges) {
  WSQL_Hub hub("HUB_TEST", "soap", "HUB_TEST", nullptr);
  const char* insert =
      "INSERT INTO Q7SRV.TNODELST(AFFINITIES,LOCFLAG,LSTDATE,LSTUSRPRF,NODE,NODELIST,NODETYPE,QIBCLASSID) "
      "VALUES('aff','','','&QIBUSER','Primary:new:LZ','Web_Servers','M','5529')";
  {
    DS_SQLTransaction t(&hub, insert);
    t.useGlobalPath();
    // Mode 0 keeps the request on the global path even though this hub validates, so no login
    // record is needed.
    ASSERT_EQ(t.login(0), 0);
    ASSERT_EQ(t.create(0, nullptr), 0);
    EXPECT_EQ(t.executeTransaction(), 0);
    // One create serves both executions; the second is refused by the database and adds nothing.
    // The count below is thus 2 rows from before plus 1, which is 3.
    EXPECT_EQ(t.executeTransaction(), SQL_ST_CONSTRAINT);  // the same row again
  }
  EXPECT_EQ(Rows(&hub, "SELECT NODE FROM Q7SRV.TNODELST WHERE NODELIST = 'Web_Servers'", true), 3);
  // Markers bound from input values, converted by the column's type.
  DS_SQLSelect s(&hub, "SELECT NODE, PRODUCT FROM Q7SRV.INODESTS WHERE PRODUCT = ? OR  PRODUCT = ?;");
  s.useGlobalPath();
  ASSERT_EQ(s.login(0), 0);
  ASSERT_EQ(s.create(0, nullptr), 0);
  char em[] = "EM";
  char sm[] = "SM";
  // Input values can be set only after create and must be in place before open. Indexes count the
  // markers from 0.
  ASSERT_EQ(s.setInputValue(0, em, 2), 0);
  ASSERT_EQ(s.setInputValue(1, sm, 2), 0);
  ASSERT_EQ(s.open(), 0);
  int rows = 0;
  char value[40];
  // Stops on any nonzero status, so the row count afterwards is what exposes a fetch that failed
  // early.
  while (s.fetch() == 0) {
    // Cleared for each row so that no characters of a longer earlier value can remain behind a
    // shorter one.
    std::memset(value, 0, sizeof(value));
    ASSERT_EQ(s.GetOutputValue(1, value), 0);
    EXPECT_TRUE(std::strcmp(value, "EM") == 0 || std::strcmp(value, "SM") == 0) << value;
    ++rows;
  }
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(s.close(), 0);
}

}  // namespace

namespace {

// A parked request keeps its input values and answers as before once made again; parking
// is refused unless created, making again unless parked.
TEST_F(DsrLiveTest, AParkedRequestKeepsItsInputValues) {
  WSQL_Hub hub("HUB_TEST", "soap", "HUB_TEST", nullptr);
  DS_SQLSelect s(&hub, "SELECT NODE FROM Q7SRV.TNODELST WHERE NODELIST = ? AND NODE <> ?");
  SetUser(&s, "alice", "alice-pw");
  ASSERT_EQ(s.login(1), 0);
  // The request is logged on but not created, so both calls are refused. They leave its state
  // alone, as the create that follows shows.
  EXPECT_EQ(s.park(), -1);
  EXPECT_EQ(s.unpark(0, nullptr), -1);
  ASSERT_EQ(s.create(0, nullptr), 0);
  ASSERT_EQ(s.setInputValue(0, const_cast<char*>("Web_Servers"), -1), 0);
  ASSERT_EQ(s.setInputValue(1, const_cast<char*>("Primary:web2:LZ"), -1), 0);
  // The values are set once, before the loop. Web_Servers holds web1 and web2, and the second
  // marker excludes web2, so exactly one row shows that both values survived. The second round
  // parks a request that has already been unparked, opened and closed.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(s.park(), 0);
    EXPECT_TRUE(s.isParked());
    // Parking takes the request back to the logged-on state, so CurrentState alone cannot tell a
    // parked request from one never created; isParked can.
    EXPECT_EQ(s.CurrentState(), DS_SQLRequest::SQLSTATE_LOGON);
    ASSERT_EQ(s.unpark(0, nullptr), 0);
    EXPECT_FALSE(s.isParked());
    ASSERT_EQ(s.open(), 0);
    ASSERT_EQ(s.fetch(), 0);
    char node[40] = {};
    ASSERT_EQ(s.GetOutputValue(0, node), 0);
    EXPECT_STREQ(node, "Primary:web1:LZ");
    EXPECT_EQ(s.fetch(), 514);
    EXPECT_EQ(s.close(), 0);
  }
}

}  // namespace
