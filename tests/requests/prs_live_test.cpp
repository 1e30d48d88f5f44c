// The SOAP start and the query-string start against a real hub database: requests parsed
// here run through request execution and answer with rows, and the method defaults write
// the rows their methods imply.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base.h"

#include "catalog/catalog.h"
#include "requests/dsr.h"
#include "requests/req.h"
#include "tests/requests/support/prs_fixture.h"
#include "tests/support/test_hub_db.h"

namespace {

class Live : public LiveHubTest {
 protected:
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

// Rows of an answer: the number of ROW elements.
size_t Rows(const std::string& text) {
  size_t n = 0;
  for (size_t at = text.find("<ROW>"); at != std::string::npos; at = text.find("<ROW>", at + 1)) ++n;
  return n;
}

// A client's own statement (aliases, expressions) or an unknown filter column shapes that
// request's answer only: a plain QW_Get of the same table by another user afterwards
// answers the catalog's columns and every row.
TEST_F(Live, ClientSqlLeavesTheCatalogTableAsItWas) {
  const int all = count("SELECT COUNT(*) FROM Q7SRV.TNODELST");
  ASSERT_GT(all, 1);
  const std::string get = "<QW_Get><table>Q7SRV.TNODELST</table><userid>carol</userid></QW_Get>";
  auto before = soap(get);
  ASSERT_EQ(before->status, 0) << before->error();
  ASSERT_EQ(Rows(before->text()), static_cast<size_t>(all)) << before->text();
  struct Case {
    const char* name;
    const char* method;  // a SOAP method, or a query string when it begins with "action="
    const char* answered;  // a text the client's own answer holds
  } cases[] = {
      {"alias", "<QW_SQL><table>Q7SRV.TNODELST</table><sql>SELECT NODE AS xy FROM Q7SRV.TNODELST</sql>"
                "<userid>bob</userid></QW_SQL>", "<xy>"},
      {"count", "<QW_SQL><table>Q7SRV.TNODELST</table><sql>SELECT COUNT(*) FROM Q7SRV.TNODELST</sql>"
                "<userid>bob</userid></QW_SQL>", "<ROW>"},
      {"QW_Get with sql", "<QW_Get><table>Q7SRV.TNODELST</table><sql>SELECT NODELIST AS L2, NODE FROM "
                          "Q7SRV.TNODELST</sql><userid>bob</userid></QW_Get>", "<L2>"},
      {"expression named like a column", "<QW_SQL><table>Q7SRV.TNODELST</table><sql>SELECT 7 AS NODE FROM "
                                         "Q7SRV.TNODELST</sql><userid>bob</userid></QW_SQL>", "7</Node>"},
      {"unknown filter column", "action=start&table=Q7SRV.TNODELST&filter1=NOSUCHCOL%3BEQ%3Bx", nullptr},
  };
  for (const Case& c : cases) {
    std::string first = c.method;
    if (first.compare(0, 7, "action=") == 0) {
      CaptureServer query;
      query.query = first;
      query.parseQueryString();
      (void)WSQL_StartRequest(&query, hub.get());  // refused by the data server: no such column
    } else {
      auto own = soap(first);
      EXPECT_EQ(own->status, 0) << c.name << ": " << own->error();
      EXPECT_NE(own->text().find(c.answered), std::string::npos) << c.name << ": " << own->text();
    }
    auto after = soap(get);
    EXPECT_EQ(after->status, 0) << c.name << ": " << after->error();
    EXPECT_EQ(after->error(), "") << c.name;
    EXPECT_EQ(Rows(after->text()), static_cast<size_t>(all)) << c.name << ": " << after->text();
    EXPECT_EQ(after->text(), before->text()) << c.name;
  }
}

// Many distinct aliases leave the catalog's table with its own columns, closed to new ones.
TEST_F(Live, ManyAliasesAddNoCatalogColumns) {
  WSQL_Table* table = WSQL_GetCatalog()->GetTable("Q7SRV.TNODELST");
  ASSERT_NE(table, nullptr);
  const uint32_t columns = table->Columns()->NumEntries();
  for (int i = 0; i < 300; ++i) {
    std::string alias = "A" + std::to_string(i);
    auto a = soap("<QW_SQL><table>Q7SRV.TNODELST</table><sql>SELECT NODE AS " + alias +
                  " FROM Q7SRV.TNODELST WHERE NODELIST = \"Windows\"</sql><userid>bob</userid></QW_SQL>");
    ASSERT_EQ(a->status, 0) << a->error();
    ASSERT_NE(a->text().find("<" + alias + ">Primary:win1:NT</" + alias + ">"), std::string::npos) << a->text();
  }
  EXPECT_EQ(table->Columns()->NumEntries(), columns);
  EXPECT_FALSE(table->dynamicAdd());
  EXPECT_EQ(table->GetColumn("A7"), nullptr);
}

// A delete removes the rows its conditions name: a row's columns or the filters. One with
// no condition at all is refused and removes nothing, through SOAP and the query string.
TEST_F(Live, DeleteRemovesOnlyWhatItNames) {
  const char* kRefused = "A delete or update needs a condition.";
  struct Case {
    const char* name;
    std::string request;  // a SOAP method, or a query string when it begins with "action="
    const char* gone;     // the NODE of the rows that go, or null when nothing goes
    const char* error;    // the recorded request error, or null
  } cases[] = {
      {"row", "<QW_Get><action>delete</action><table>Q7SRV.TNODELST</table><userid>bob</userid><row>"
              "<column name=\"NODE\">Primary:win1:NT</column><column name=\"NODELIST\">Windows</column></row>"
              "</QW_Get>", "Primary:win1:NT", nullptr},
      {"filter", "<QW_Get><action>delete</action><table>Q7SRV.TNODELST</table><userid>bob</userid>"
                 "<filter>NODE;EQ;Primary:web2:LZ</filter></QW_Get>", "Primary:web2:LZ", nullptr},
      {"row naming no stored row", "<QW_Get><action>delete</action><table>Q7SRV.TNODELST</table><userid>bob</userid>"
                                   "<row><column name=\"NODE\">Primary:win2:NT</column><column name=\"NODELIST\">"
                                   "Web_Servers</column></row></QW_Get>", nullptr, nullptr},
      {"neither", "<QW_Get><action>delete</action><table>Q7SRV.TNODELST</table><userid>bob</userid></QW_Get>",
       nullptr, kRefused},
      {"query string without a filter", "action=delete&table=Q7SRV.TNODELST", nullptr, kRefused},
      {"query string with a filter", "action=delete&table=Q7SRV.TNODELST&filter1=NODE%3BEQ%3BPrimary%3Aweb1%3ALZ",
       "Primary:web1:LZ", nullptr},
  };
  for (const Case& c : cases) {
    const int all = count("SELECT COUNT(*) FROM Q7SRV.TNODELST");
    const int named = c.gone ? count(std::string("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODE = \"") + c.gone + "\"") : 0;
    ASSERT_GT(all, 0) << c.name;
    int status;
    std::string error;
    if (c.request.compare(0, 7, "action=") == 0) {
      CaptureServer query;
      query.query = c.request;
      query.parseQueryString();
      status = WSQL_StartRequest(&query, hub.get());
      error = query.getErrorMessage() != nullptr ? query.getErrorMessage() : "";
    } else {
      auto a = soap(c.request);
      status = a->status;
      error = a->error();
    }
    if (c.error != nullptr) {
      EXPECT_EQ(status, 6) << c.name;
      EXPECT_EQ(error, c.error) << c.name;
      EXPECT_EQ(count("SELECT COUNT(*) FROM Q7SRV.TNODELST"), all) << c.name;
      continue;
    }
    EXPECT_EQ(status, 0) << c.name << ": " << error;
    EXPECT_EQ(error, "") << c.name;
    ASSERT_TRUE(c.gone == nullptr || named > 0) << c.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM Q7SRV.TNODELST"), all - named) << c.name;
    if (c.gone != nullptr) {
      EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODE = \"") + c.gone + "\""), 0)
          << c.name;
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODE = \"Primary:win2:NT\""), 1);
}

// Values a client inserts are stored as sent, also when they hold the user placeholder's
// text or are it.
TEST_F(Live, InsertedValuesHoldingThePlaceholderTextAreStoredAsSent) {
  for (const char* node : {"v&QIBUSER", "&QIBUSER", "&QIBUSER&QIBUSER"}) {
    std::string xml = node;
    for (size_t at = xml.find('&'); at != std::string::npos; at = xml.find('&', at + 1)) xml.replace(at, 1, "&amp;");
    auto a = soap("<QW_Get><action>insert</action><table>Q7SRV.TNODELST</table><userid>bob</userid><row>"
                  "<column name=\"NODE\">" + xml + "</column><column name=\"NODELIST\">Plc_List</column>"
                  "<column name=\"LSTUSRPRF\">" + xml + "</column></row></QW_Get>");
    EXPECT_EQ(a->status, 0) << node << ": " << a->error();
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODELIST = 'Plc_List' AND NODE = \"") +
                    node + "\" AND LSTUSRPRF = \"" + node + "\""),
              1)
        << node;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODELIST = 'Plc_List'"), 3);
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
