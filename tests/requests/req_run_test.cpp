// Running requests on the demo hub database: the access lists by method and statement
// kind, log-on refusals, statements that do not fit the SQL text, the auxiliary flow and
// the query-string answer document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/util.h"
#include "tests/requests/support/count_rows.h"
#include "tests/requests/support/req_env.h"
#include "tests/support/text_cuts.h"

namespace {

LinkedList* Users(std::initializer_list<const char*> names) {
  auto* list = new LinkedList([](void* text) { std::free(text); });
  for (const char* n : names) EXPECT_EQ(list->AppendEntry(WSQL_Strdup(n)), 0);
  return list;
}

class RunTest : public RequestEnv {
 protected:
  void SetUp() override {
    RequestEnv::SetUp();
    std::string error;
    ASSERT_EQ(SqlAdminSetUser(db_.file(), "carol", "carol-pw", true, &error), 0) << error;
    // A valid user in no access list: refused by the lists once the log-on has passed.
    ASSERT_EQ(SqlAdminSetUser(db_.file(), "dave", "dave-pw", true, &error), 0) << error;
  }
  void restrictAccess() {
    hub_->setQueryUserList(Users({"alice"}));
    hub_->setUpdateUserList(Users({"carol"}));
  }
};

// One user, method mask and statement with the status Start must give: 0 when it is let through, 6
// when the access lists refuse it. A mask of 0 leaves the action as the only sign of what the
// request does.
struct AccessCase {
  const char* name;
  const char* user;
  uint32_t methods;
  const char* action;
  const char* sql;  // pre-built, or null
  int start;
};

class AccessTest : public RunTest, public ::testing::WithParamInterface<AccessCase> {};

// InitReq must succeed in the refused cases too, so that a 6 comes from the access check at the
// start and not from a statement that could not be built.
TEST_P(AccessTest, LevelByMethodAndStatement) {
  const AccessCase& c = GetParam();
  restrictAccess();
  TestRecord rec;
  // Values pair with columns by position: ORIGINNODE gets "acc" and MOUNTPT the case name, so the
  // row an insert writes can be told from those of other cases.
  rec.table("DEMO.DISK").column("ORIGINNODE").column("MOUNTPT").value("acc").value(c.name);
  rec.r.methods = c.methods;
  // With no text here the statement is built from the action and the columns.
  if (c.sql) rec.r.sql = rec.keep(c.sql);
  rec.user(c.user, std::string(c.user).append("-pw").c_str());
  Outcome o = run(rec, c.action);
  ASSERT_EQ(o.init, 0);
  EXPECT_EQ(o.start, c.start) << o.error;
  if (c.start == 6) {
    EXPECT_EQ(o.error, "Hub User Access List Validation Failed.");
  }
}

const AccessCase kAccess[] = {
    {"QueryUserGets", "alice", WSQL_M_GET | WSQL_M_START, "select", nullptr, 0},
    {"QueryUserAlertRefused", "alice", WSQL_M_ALERT, "select", nullptr, 6},
    {"QueryUserThresholdsRefused", "alice", WSQL_M_THRESHOLDS, "select", nullptr, 6},
    {"QueryUserInsertRefused", "alice", WSQL_M_ACTION | WSQL_M_INSERT, "insert", nullptr, 6},
    {"QueryUserDeleteRefused", "alice", 0, "delete", nullptr, 6},
    {"QueryUserPrebuiltSelect", "alice", WSQL_M_SQL, "select", "SELECT MOUNTPT FROM DEMO.DISK", 0},
    {"QueryUserPrebuiltChangeRefused", "alice", WSQL_M_SQL, "select",
     "DELETE FROM DEMO.DISK WHERE MOUNTPT = \"/\"", 6},
    {"UpdateUserInserts", "carol", WSQL_M_ACTION | WSQL_M_INSERT, "insert", nullptr, 0},
    {"UpdateUserAlert", "carol", WSQL_M_ALERT, "select", nullptr, 0},
    {"UnlistedUserRefused", "dave", WSQL_M_GET, "select", nullptr, 6},
};
INSTANTIATE_TEST_SUITE_P(Lists, AccessTest, ::testing::ValuesIn(kAccess),
                         [](const ::testing::TestParamInfo<AccessCase>& param) { return std::string(param.param.name); });

// A select on a command table is a command the data server writes to its command log: it
// needs the update level however the text spells it, and a refused one writes nothing.
TEST_F(RunTest, CommandTableSelectNeedsUpdateLevel) {
  restrictAccess();
  // The spellings vary what a simple text match would trip over: letter case, quote style, leading
  // blanks, line breaks and tabs, an N literal, a closing semicolon, and an AT clause between the
  // table and WHERE.
  const char* const kTexts[] = {
      "SELECT CMDID FROM Q7SRV.CLACTRMT WHERE CLCMD = \"q1\"",
      "select cmdid from q7srv.clactlcl where clcmd = 'q2'",
      "  SELECT\n CMDID\tFROM   Q7Srv.ClActLcl   WHERE CLCMD=N\"q3\" ;",
      "SELECT CMDID FROM Q7SRV.CLACTRMT AT (\"HUB_LOCAL\") WHERE CLCMD = \"q4\"",
  };
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    // Counted again for each text because carol's run in the previous round added a row. CountRows
    // answers -1 on failure, and two failures would compare equal below, hence the check that the
    // count is not negative.
    int before = CountRows(hub_.get(), "SELECT COUNT(*) FROM Q7SRV.CMDLOG");
    ASSERT_GE(before, 0);
    TestRecord query;
    query.table("Q7SRV.CLACTRMT").user("alice", "alice-pw");
    query.r.methods = WSQL_M_SQL;
    query.r.sql = query.keep(text);
    Outcome refused = run(query);
    ASSERT_EQ(refused.init, 0);
    EXPECT_EQ(refused.start, 6);
    EXPECT_EQ(refused.error, "Hub User Access List Validation Failed.");
    EXPECT_EQ(CountRows(hub_.get(), "SELECT COUNT(*) FROM Q7SRV.CMDLOG"), before);

    TestRecord update;
    update.table("Q7SRV.CLACTRMT").user("carol", "carol-pw");
    update.r.methods = WSQL_M_SQL;
    update.r.sql = update.keep(text);
    Outcome allowed = run(update);
    EXPECT_EQ(allowed.start, 0) << allowed.error;
    EXPECT_EQ(allowed.fetch, 0) << allowed.error;
    // Exactly one row more: carol's run logs the command once, and alice's refused run just before
    // it added nothing.
    EXPECT_EQ(CountRows(hub_.get(), "SELECT COUNT(*) FROM Q7SRV.CMDLOG"), before + 1);
  }
  // A QW_Get on a command table builds the same kind of select.
  TestRecord built;
  built.table("Q7SRV.CLACTLCL").column("CLCMD").filter("CLCMD", "EQ", "q6").user("alice", "alice-pw");
  built.r.methods = WSQL_M_GET | WSQL_M_START;
  Outcome get = run(built);
  ASSERT_EQ(get.init, 0);
  // Confirms the premise first: the built text must count as a command, otherwise the 6 below
  // would not show that built selects are checked like pre-built ones.
  EXPECT_TRUE(SqlIsCommand(get.sql.c_str())) << get.sql;
  EXPECT_EQ(get.start, 6);
  EXPECT_EQ(get.error, "Hub User Access List Validation Failed.");
  // Naming a command table only inside a literal is still a query.
  TestRecord read;
  read.table("Q7SRV.TNODELST").user("alice", "alice-pw");
  read.r.methods = WSQL_M_SQL;
  // A search of the whole text for the command table's name would wrongly refuse alice here.
  read.r.sql = read.keep("SELECT NODE FROM Q7SRV.TNODELST WHERE NODE = \"FROM Q7SRV.CLACTRMT\"");
  EXPECT_EQ(run(read).start, 0);
}

TEST_F(RunTest, RefusedLogOnIsReported) {
  TestRecord rec;
  // The user is valid and only the password is wrong. The access lists are not set, so the refusal
  // can only be the log-on's own.
  rec.table("DEMO.DISK").column("MOUNTPT").user("alice", "wrong");
  Outcome o = run(rec);
  EXPECT_EQ(o.start, SQL_ST_LOGON);
  EXPECT_EQ(o.error, "QRV logon validation failed.");
}

TEST_F(RunTest, StatementsThatDoNotFitAreRefused) {
  // Twenty long filter values.
  TestRecord filters;
  filters.table("DEMO.DISK").column("MOUNTPT");
  // 20 values of 450 characters are 9000 before any SQL is put around them, more than the 8095
  // that PrebuiltStatementLength shows to fit.
  for (int i = 0; i < WSQL_MAX_FILTERS; ++i) filters.filter("MOUNTPT", "EQ", std::string(450, 'f'));
  EXPECT_EQ(run(filters).init, 7);
  // A select list longer than the text.
  TestRecord columns;
  columns.table("DEMO.DISK");
  for (int i = 0; i < WSQL_MAX_COLUMNS; ++i) columns.column("C" + std::string(45, 'x') + std::to_string(i));
  Outcome o = run(columns);
  EXPECT_EQ(o.init, 7);
  // A refused statement leaves no partial text behind.
  EXPECT_EQ(o.sql, "");
  // Quotes doubled make a value longer: the room check counts them.
  TestRecord quotes;
  // 4100 quotes would fit as they stand, but doubled they are 8200 characters and do not. A check
  // on the raw length would let this one through.
  quotes.table("DEMO.DISK").column("MOUNTPT").filter("MOUNTPT", "EQ", std::string(4100, '"'));
  EXPECT_EQ(run(quotes).init, 7);
  // Parameters.
  TestRecord parms;
  parms.table("DEMO.DISK").column("MOUNTPT");
  for (int i = 0; i < WSQL_MAX_PARMA; ++i) parms.parma("K", std::string(800, 'p'));
  EXPECT_EQ(run(parms).init, 7);
  // Inserts and updates.
  TestRecord insert;
  insert.table("DEMO.DISK");
  // The same column twenty times is enough, since the length refuses the request before anything
  // runs: 20 times 450 is again 9000.
  for (int i = 0; i < 20; ++i) insert.column("MOUNTPT").value(std::string(450, 'i'));
  EXPECT_EQ(run(insert, "insert").init, 7);
  TestRecord update;
  update.table("DEMO.DISK");
  for (int i = 0; i < 20; ++i) update.column("MOUNTPT").value(std::string(450, 'u'));
  update.filter("ORIGINNODE", "EQ", "n");  // an update needs a condition
  EXPECT_EQ(run(update, "update").init, 7);
}

TEST_F(RunTest, PrebuiltStatementLength) {
  std::string head = "SELECT MOUNTPT FROM DEMO.DISK WHERE MOUNTPT <> \"";
  // One character is taken off for the terminating zero and one for the closing quote added at the
  // end, so the statement fills the area exactly: 8095 characters in 8096.
  std::string fits = head + std::string(WSQL_SQL_TEXT_SIZE - 1 - head.size() - 1, 'z') + "\"";
  ASSERT_EQ(fits.size(), 8095u);
  TestRecord ok;
  ok.table("DEMO.DISK");
  ok.r.sql = ok.keep(fits);
  Outcome o = run(ok);
  EXPECT_EQ(o.init, 0);
  EXPECT_EQ(o.sql, fits);
  EXPECT_EQ(o.fetch, 0) << o.error;
  TestRecord tooLong;
  tooLong.table("DEMO.DISK");
  // One more blank makes 8096 characters and leaves no room for the terminating zero. Trailing
  // blanks count; they are not trimmed to make the text fit.
  tooLong.r.sql = tooLong.keep(fits + " ");
  EXPECT_EQ(run(tooLong).init, 7);
}

TEST_F(RunTest, AuxiliaryRowsFeedOneRunEach) {
  TestRecord rec;
  rec.table("DEMO.DISK").column("ORIGINNODE").column("MOUNTPT").value("").value("/aux");
  rec.r.subSql = rec.keep("SELECT NODE FROM Q7SRV.TNODELST WHERE NODELIST = \"Web_Servers\"");
  rec.r.flags |= WSQL_F_SUBSQL | WSQL_F_INPUT;
  Outcome o = run(rec, "insert");
  EXPECT_EQ(o.sql, "INSERT INTO DEMO.DISK AT (\"*HUB\") ( ORIGINNODE,MOUNTPT) VALUES( ?, ? )");
  EXPECT_EQ(o.start, 0) << o.error;
  TestRecord check;
  check.table("DEMO.DISK").column("ORIGINNODE").filter("MOUNTPT", "EQ", "/aux");
  std::string xml = run(check).xml;
  EXPECT_TRUE(Contains(xml, "<System_Name>Primary:web1:LZ</System_Name>")) << xml;
  EXPECT_TRUE(Contains(xml, "<System_Name>Primary:web2:LZ</System_Name>")) << xml;
}

TEST_F(RunTest, QueryStringDocument) {
  CaptureServer server;
  server.query = "table=DEMO.DISK&sql=SELECT%20secret&action=select&note=a%3Cb";
  server.parseQueryString();
  TestRecord rec;
  rec.table("DEMO.DISK").column("MOUNTPT").filter("ORIGINNODE", "EQ", "Primary:win2:NT");
  auto* request = new WSQL_Request(hub_.get(), &server);
  ASSERT_EQ(request->InitReq(&rec.r, "select"), 0);
  ASSERT_EQ(request->Start(), 0);
  EXPECT_EQ(request->WriteResponse(), 0);
  request->Done(0);
  delete request;
  const std::string& doc = server.written;
  EXPECT_TRUE(Contains(doc, "<REQUEST xmlns:dt=\"")) << doc;
  EXPECT_TRUE(Contains(doc, "<PARMS>\n<table>DEMO.DISK</table><sql></sql><action>select</action><note>a&lt;b</note></PARMS>"
                       "<TABLE name=\"DEMO.DISK\">\n<OBJECT>Demo_Disk</OBJECT>\n<DATA>\n<ROW>\n"
                       "<Mount_Point>C:</Mount_Point>\n</ROW>\n</DATA>\n</TABLE>\n</REQUEST>\n"))
      << doc;
  ASSERT_FALSE(server.headers.empty());
  EXPECT_EQ(server.headers[0].first, 59u);
  EXPECT_EQ(server.headers[0].second, "no-store");
}

}  // namespace
