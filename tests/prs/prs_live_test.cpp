// The SOAP start and the query-string start against a real hub database: requests parsed
// here run through request execution and answer with rows, and the method defaults write
// the rows their methods imply.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base.h"

#include "requests/dsr.h"
#include "requests/req.h"
#include "tests/prs/support/prs_fixture.h"
#include "tests/sqlclient/support/hubdb.h"

namespace {

class Live : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UseShippedAttributeFiles();
    WSQL_Request::initialize();
  }
  static void TearDownTestSuite() { WSQL_Request::terminate(); }
  void SetUp() override {
    db.setValidate(false);
    setenv("WGX_DATASERVERS", db.directory().c_str(), 1);
    hub = std::make_unique<WSQL_Hub>("HUB_TEST", "soap", "HUB_TEST", nullptr);
  }
  void TearDown() override { unsetenv("WGX_DATASERVERS"); }

  struct Answer {
    CaptureServer server;
    int status = -1;
    std::string text() { return server.getBuffer() != nullptr && server.getBuffer()->getBuffer() ? server.getBuffer()->getBuffer() : ""; }
    std::string error() const { return server.getErrorMessage() != nullptr ? server.getErrorMessage() : ""; }
  };
  std::unique_ptr<Answer> soap(const std::string& inner) {
    auto a = std::make_unique<Answer>();
    WSQL_Request_t record;
    WSQL_ClearRequest(&record);
    const char* action = nullptr;
    std::string body = Envelope(inner);
    a->status = WSQL_StartSoapRequest(&a->server, hub.get(), body.data(), static_cast<uint32_t>(body.size()), &record,
                                      &action);
    return a;
  }
  // The first column of the first row of a query of the hub's own path, as a number.
  int count(const std::string& sql) { return CountRows(hub.get(), sql); }

  TestHubDb db;
  std::unique_ptr<WSQL_Hub> hub;
};

TEST_F(Live, GetByTableAnswersRows) {
  auto a = soap("<QW_Get><table>Q7SRV.TNODELST</table><sql>SELECT NODE FROM Q7SRV.TNODELST WHERE NODELIST = "
                "\"Windows\"</sql></QW_Get>");
  EXPECT_EQ(a->status, 0) << a->error();
  EXPECT_EQ(a->error(), "");
  EXPECT_NE(a->text().find("Primary:win1:NT"), std::string::npos) << a->text();
  EXPECT_NE(a->text().find("Primary:win2:NT"), std::string::npos) << a->text();
}

TEST_F(Live, AlertWritesItsStatusHistoryRow) {
  int before = count("SELECT COUNT(*) FROM Q7SRV.TSITSTSH WHERE SITNAME = \"Live_Sit\"");
  auto a = soap("<QW_Alert><name>Live_Sit</name><source>Primary:web1:LZ</source><item>/tmp</item>"
                "<data>tmp full</data><userid>bob</userid></QW_Alert>");
  EXPECT_GE(before, 0);
  EXPECT_EQ(a->status, 0) << a->error();
  EXPECT_EQ(a->error(), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Q7SRV.TSITSTSH WHERE SITNAME = \"Live_Sit\" AND DELTASTAT = \"Y\" AND "
                  "RESULTS = \"USR=bob;DATA=tmp full~\" AND ORIGINNODE = \"Primary:web1:LZ\""),
            before + 1);
}

TEST_F(Live, AcknowledgeTakesTheMissingValuesFromTheCurrentStatus) {
  auto a = soap("<QW_Acknowledge><name>Disk_Full</name><userid>bob</userid></QW_Acknowledge>");
  EXPECT_EQ(a->status, 0) << a->error();
  EXPECT_EQ(a->error(), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Q7SRV.TSITSTSH WHERE SITNAME = \"Disk_Full\" AND DELTASTAT = \"A\" AND "
                  "ORIGINNODE = \"Primary:web1:LZ\" AND ATOMIZE = N\"/var\" AND RESULTS = \"USR=bob~\""),
            1);
}

TEST_F(Live, WtoReachesTheCommandLog) {
  auto wto = soap("<QW_WTO><data>Disk full</data><severity>2</severity><userid>bob</userid></QW_WTO>");
  EXPECT_EQ(wto->status, 0) << wto->error();
  EXPECT_EQ(count("SELECT COUNT(*) FROM Q7SRV.CMDLOG WHERE TABL_NAME = \"CLACTLCL\" AND ACTSECURE = \"bob\" AND "
                  "CLCMD = \"message:severity=2;Category= ;message=Disk full\""),
            1);
}

// The thresholds command carries its target as a NODELIST parameter inside its select on a
// command table; the command still reaches the command log.
TEST_F(Live, ThresholdsReachTheCommandLog) {
  auto th = soap("<QW_Thresholds><target>Primary:web1:LZ</target><name>Disk_Full</name>"
                 "<thresholdname>Demo_Disk.Used_MB</thresholdname><thresholdvalue>95</thresholdvalue>"
                 "<userid>bob</userid></QW_Thresholds>");
  EXPECT_EQ(th->status, 0) << th->error() << th->text();
  EXPECT_EQ(count("SELECT COUNT(*) FROM Q7SRV.CMDLOG WHERE TABL_NAME = \"CLACTRMT\" AND CLCMD = "
                  "\"thresh:<?xml version=\"\"1.0\"\"?><overrides><situation name=\"\"Disk_Full\"\"><threshold "
                  "column=\"\"USEDMB\"\">95</threshold></situation></overrides>\""),
            1);
}

TEST_F(Live, ActivationWritesTheAccessListRow) {
  auto a = soap("<QW_Activate><name>High_CPU</name><type>situation</type><userid>bob</userid></QW_Activate>");
  EXPECT_EQ(a->status, 0) << a->error();
  EXPECT_EQ(count("SELECT COUNT(*) FROM Q7SRV.TOBJACCL WHERE OBJNAME = \"High_CPU\" AND OBJCLASS = \"5140\" AND "
                  "OPERATION = \"R\" AND LSTUSRPRF = \"bob\" AND QIBCLASSID = \"5625\""),
            1);
}

TEST_F(Live, GetByObjectWithAttributesAndFilter) {
  auto a = soap("<QW_Get><object>Demo_Disk</object><attribute>Demo_Disk.Mount_Point</attribute>"
                "<attribute>Used_MB</attribute><afilter>Disk_State;EQ;1</afilter><target>*ALL</target></QW_Get>");
  EXPECT_EQ(a->status, 0) << a->error();
  EXPECT_EQ(a->error(), "");
  EXPECT_NE(a->text().find("<TABLE"), std::string::npos) << a->text();
}

TEST_F(Live, SqlMethod) {
  // Request building needs a catalog table even for pre-built SQL.
  auto a = soap("<QW_SQL><table>Q7SRV.TNODELST</table><sql>SELECT NODELIST FROM Q7SRV.TNODELST WHERE NODE = \"Primary:web1:LZ\"</sql></QW_SQL>");
  EXPECT_EQ(a->status, 0) << a->error();
  EXPECT_NE(a->text().find("Web_Servers"), std::string::npos) << a->text();
}

TEST_F(Live, PersistedRequestResumedOnlyByItsUser) {
  // Handles are random 32-bit numbers shown signed: several rounds meet both signs.
  for (int round = 0; round < 8; ++round) {
    auto first = soap("<QW_Get persist=\"yes\"><table>Q7SRV.TNODELST</table><userid>bob</userid>"
                      "<filter>NODELIST;EQ;Windows</filter></QW_Get>");
    ASSERT_EQ(first->status, 0) << first->error();
    std::string text = first->text();
    size_t at = text.find("handle=\"");
    ASSERT_NE(at, std::string::npos) << text;
    std::string handle = text.substr(at + 8, text.find('"', at + 8) - at - 8);
    auto again = soap("<QW_Get handle=\"" + handle + "\"><table>Q7SRV.TNODELST</table><userid>bob</userid>"
                      "<filter>NODELIST;EQ;Web_Servers</filter></QW_Get>");
    EXPECT_EQ(again->status, 0) << again->error();
    EXPECT_NE(again->text().find("handle=\"" + handle + "\""), std::string::npos) << handle << again->text();
    EXPECT_NE(again->text().find("Primary:web1:LZ"), std::string::npos) << again->text();
    // Another user names the handle: a new request is made from the record instead.
    auto other = soap("<QW_Get handle=\"" + handle + "\"><table>Q7SRV.TNODELST</table><userid>eve</userid>"
                      "<filter>NODELIST;EQ;Windows</filter></QW_Get>");
    EXPECT_EQ(other->text().find("handle=\"" + handle + "\""), std::string::npos) << other->text();
  }
}

// The handle of a persisted request's answer, "" when there is none.
std::string HandleOf(const std::string& text) {
  size_t at = text.find("handle=\"");
  return at == std::string::npos ? "" : text.substr(at + 8, text.find('"', at + 8) - at - 8);
}

std::string PersistAs(const std::string& user) {
  return "<QW_Get persist=\"yes\"><table>Q7SRV.TNODELST</table><userid>" + user +
         "</userid><filter>NODELIST;EQ;Windows</filter></QW_Get>";
}

// Each persisted request stays until it expires: a user may hold a bounded number of them,
// and all users together another; a clear client fault answers past them.
TEST_F(Live, PersistedRequestsAreLimitedPerUserAndInAll) {
  setenv("WGX_MAX_PERSISTED_PER_USER", "3", 1);
  for (int i = 0; i < 3; ++i) {
    auto a = soap(PersistAs("pat"));
    ASSERT_EQ(a->status, 0) << a->error();
    EXPECT_NE(HandleOf(a->text()), "");
  }
  auto past = soap(PersistAs("pat"));
  EXPECT_EQ(past->error(), "Too many persisted requests for this user.");
  EXPECT_TRUE(past->server.isClientError());
  EXPECT_EQ(HandleOf(past->text()), "");
  // Others are still served, and so is the same user's request that is not persisted.
  auto other = soap(PersistAs("quinn"));
  EXPECT_EQ(other->status, 0) << other->error();
  auto plain = soap("<QW_Get><table>Q7SRV.TNODELST</table><userid>pat</userid></QW_Get>");
  EXPECT_EQ(plain->status, 0) << plain->error();
  EXPECT_NE(plain->text().find("<ROW>"), std::string::npos);
  // A persisted request that fails keeps no place.
  uint32_t held = WSQL_Request::persistedRequests();
  auto failing = soap("<QW_Get persist=\"yes\"><table>NO.SUCH_TABLE</table><userid>quinn</userid></QW_Get>");
  EXPECT_NE(failing->error(), "");
  EXPECT_EQ(WSQL_Request::persistedRequests(), held);
  // In all.
  setenv("WGX_MAX_PERSISTED", std::to_string(held + 1).c_str(), 1);
  EXPECT_EQ(soap(PersistAs("rita"))->status, 0);
  EXPECT_EQ(soap(PersistAs("sam"))->error(), "Too many persisted requests.");
  // Expired requests give their places back.
  WSQL_Request::scanExpiredRequests(BaseGetTime().seconds + WSQL_Request::expiryInterval() + 1);
  EXPECT_EQ(WSQL_Request::persistedRequests(), 0u);
  auto again = soap(PersistAs("pat"));
  EXPECT_EQ(again->status, 0) << again->error();
  EXPECT_NE(HandleOf(again->text()), "");
  unsetenv("WGX_MAX_PERSISTED");
  unsetenv("WGX_MAX_PERSISTED_PER_USER");
}

// The open file descriptors of the process.
int OpenDescriptors() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

// An inactive persisted request holds no database connection: many of them cost no
// descriptors, and each still answers when resumed.
TEST_F(Live, InactivePersistedRequestsHoldNoConnection) {
  std::vector<std::string> handles;
  auto warm = soap(PersistAs("fd_user"));
  ASSERT_EQ(warm->status, 0) << warm->error();
  handles.push_back(HandleOf(warm->text()));
  int before = OpenDescriptors();
  for (int i = 0; i < 40; ++i) {
    auto a = soap(PersistAs("fd_user"));
    ASSERT_EQ(a->status, 0) << a->error();
    handles.push_back(HandleOf(a->text()));
  }
  EXPECT_LT(OpenDescriptors() - before, 8);
  for (size_t i = 0; i < handles.size(); i += 10) {
    SCOPED_TRACE(handles[i]);
    auto again = soap("<QW_Get handle=\"" + handles[i] + "\"><table>Q7SRV.TNODELST</table><userid>fd_user</userid>"
                      "<filter>NODELIST;EQ;Web_Servers</filter></QW_Get>");
    EXPECT_EQ(again->status, 0) << again->error();
    EXPECT_EQ(HandleOf(again->text()), handles[i]);
    EXPECT_NE(again->text().find("Primary:web1:LZ"), std::string::npos) << again->text();
    EXPECT_EQ(again->text().find("Primary:win1:NT"), std::string::npos) << again->text();
  }
  EXPECT_LT(OpenDescriptors() - before, 8);
}

TEST_F(Live, QueryStringStartAndInsert) {
  CaptureServer start;
  start.query = "action=start&table=Q7SRV.TNODELST&column=NODE&filter1=NODELIST%3BEQ%3BWindows&password=Zq7Secret";
  start.parseQueryString();
  EXPECT_EQ(WSQL_StartRequest(&start, hub.get()), 0);
  EXPECT_NE(start.written.find("<REQUEST"), std::string::npos) << start.written;
  EXPECT_NE(start.written.find("Primary:win2:NT"), std::string::npos) << start.written;
  EXPECT_EQ(start.written.find("Zq7Secret"), std::string::npos) << start.written;  // the echo of the keys

  CaptureServer insert;
  insert.query = "action=insert&table=Q7SRV.TNODELST&column=NODE&column=NODELIST&column=AFFINITIES";
  insert.parseQueryString();
  int status = WSQL_StartRequest(&insert, hub.get());
  // Values come from a row element in SOAP only; a query-string insert without values is refused.
  EXPECT_NE(status, 0);
  EXPECT_NE(insert.written.find("Unable to start request."), std::string::npos) << insert.written;
}

}  // namespace
