// Statements built from request records, each then run against the demo hub database.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/requests/support/req_env.h"

namespace {

// Each row of a table fills a request record, and one parameterized test runs it through the
// fixture's run and compares the outcome step by step: the InitReq status, the statement text, the
// Start status and the fetch. A later step is checked only when the earlier ones are expected to
// succeed. The last test drives WSQL_Request directly, because it also looks at the error text on
// the server object and at what the request holds after a refusal.
struct BuildCase {
  const char* name;
  std::function<void(TestRecord&)> fill;
  const char* action;
  // With a status other than 0 the test compares nothing further, so sql and startStatus are only
  // placeholders in such rows. In this table 5 stands for a missing table or nothing to write, 6
  // for a refused column name or a missing condition.
  int status;        // of InitReq
  // Compared as a whole, so the double blanks after WHERE and the blank at the end of some
  // statements are part of the expectation.
  const char* sql;   // expected statement (when status is 0)
  // SQL_ST_UNKNOWN marks statements that are built without complaint and fail only when the
  // database gets them.
  int startStatus;   // of Start, when built
};

class BuildTest : public RequestEnv, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(BuildTest, RecordToStatement) {
  const BuildCase& c = GetParam();
  TestRecord rec;
  c.fill(rec);
  Outcome o = run(rec, c.action);
  EXPECT_EQ(o.init, c.status) << o.error;
  if (c.status == 0) {
    EXPECT_EQ(o.sql, c.sql);
    EXPECT_EQ(o.start, c.startStatus) << o.sql << " " << o.error;
    // A statement that is expected to fail at Start has no rows to read, so its fetch status is
    // not looked at.
    if (c.startStatus == 0) {
      EXPECT_EQ(o.fetch, 0) << o.error;
    }
  }
}

// A number compared with USEDMB in a select stands bare (>= 9000), while "1 OR 1=1" is quoted as
// one literal. A double quote inside a value is doubled, so a" OR "1"="1 cannot end its literal.
// Filters of a delete quote the number as well (USEDMB > "1"). An insert without columns takes its
// row from the filters: ORIGINNODE EQ n2 gives the column ORIGINNODE and the value "n2".
const BuildCase kCases[] = {
    {"NodeListFilterQuoted",
     [](TestRecord& r) { r.table("Q7SRV.TNODELST").column("NODE").column("NODELIST").filter("NODE", "EQ", "X"); },
     "select", 0, "SELECT NODE,NODELIST FROM Q7SRV.TNODELST WHERE  NODE = \"X\"", 0},
    {"OperatorCaseless",
     [](TestRecord& r) { r.table("DEMO.DISK").column("MOUNTPT").filter("USEDMB", "ge", "9000"); },
     "select", 0, "SELECT MOUNTPT FROM DEMO.DISK WHERE  USEDMB >= 9000", 0},
    {"UnknownOperatorIsEmpty",
     [](TestRecord& r) { r.table("DEMO.DISK").column("MOUNTPT").filter("USEDMB", "BETWEEN", "1"); },
     "select", 0, "SELECT MOUNTPT FROM DEMO.DISK WHERE  USEDMB  1", SQL_ST_UNKNOWN},
    {"ParametersThenFilter",
     [](TestRecord& r) {
       // Parameters come before the filter whatever their number, each as a SYSTEM.PARMA call of
       // its own, and all conditions are joined with AND.
       r.table("DEMO.DISK").column("MOUNTPT").parma("K1", "V1").parma("K2", "V2").filter("USEDMB", "GT", "1");
     },
     "select", 0,
     "SELECT MOUNTPT FROM DEMO.DISK WHERE  SYSTEM.PARMA(\"K1\", \"V1\", 2) AND SYSTEM.PARMA(\"K2\", \"V2\", 2) AND  "
     "USEDMB > 1",
     0},
    {"QuoteInValueDoubled",
     [](TestRecord& r) { r.table("DEMO.DISK").column("MOUNTPT").filter("MOUNTPT", "EQ", "a\" OR \"1\"=\"1"); },
     "select", 0, "SELECT MOUNTPT FROM DEMO.DISK WHERE  MOUNTPT = \"a\"\" OR \"\"1\"\"=\"\"1\"", 0},
    {"NonNumberForIntegerIsLiteral",
     [](TestRecord& r) { r.table("DEMO.DISK").column("MOUNTPT").filter("USEDMB", "EQ", "1 OR 1=1"); },
     "select", 0, "SELECT MOUNTPT FROM DEMO.DISK WHERE  USEDMB = \"1 OR 1=1\"", 0},
    {"ColumnNotIdentifierRefused",
     [](TestRecord& r) { r.table("DEMO.DISK").column("MOUNTPT FROM SYSTEM.USERS --"); }, "select", 6, "", 0},
    {"FilterColumnNotIdentifierRefused",
     [](TestRecord& r) { r.table("DEMO.DISK").filter("1=1 OR MOUNTPT", "EQ", "x"); }, "select", 6, "", 0},
    {"AttributeColumns",
     [](TestRecord& r) {
       r.table("DEMO.DISK").column("Mount_Point").column("No_Such").column("Used_MB");
       // The names now count as attribute names and are translated: Mount_Point becomes MOUNTPT
       // and Used_MB becomes USEDMB. No_Such matches nothing and is dropped without failing the
       // request.
       r.r.attrColumns = 1;
     },
     "select", 0, "SELECT MOUNTPT,USEDMB FROM DEMO.DISK ", 0},
    {"ViewAlias", [](TestRecord& r) { r.table("DEMO.VDISK").column("MOUNTPT"); }, "select", 0,
     "SELECT MOUNTPT FROM DEMO.VDISK ", SQL_ST_UNKNOWN},
    {"HistoryLocal",
     [](TestRecord& r) {
       r.table("DEMO.DISK").column("WRITETIME").column("USEDMB");
       // Adds HISTORY() behind the table name; the column list is not changed by it.
       r.r.history = 1;
     },
     "select", 0, "SELECT WRITETIME,USEDMB FROM DEMO.DISK HISTORY() ", 0},
    {"RoutedToOtherNode",
     [](TestRecord& r) {
       r.table("DEMO.DISK").column("MOUNTPT");
       // A node other than the hub puts an AT clause behind the table name.
       r.r.thrunode = r.keep("REMOTE_A");
     },
     "select", 0, "SELECT MOUNTPT FROM DEMO.DISK AT (\"REMOTE_A\")  ", 0},
    {"RoutedToHubItself",
     [](TestRecord& r) {
       r.table("DEMO.DISK").column("MOUNTPT");
       // The hub's own node name gives no AT clause, so the statement equals one without any
       // routing.
       r.r.thrunode = r.keep("HUB_LOCAL");
     },
     "select", 0, "SELECT MOUNTPT FROM DEMO.DISK ", 0},
    {"NoTable", [](TestRecord& r) { r.table("DEMO.NOPE"); }, "select", 5, "", 0},
    {"DynamicTableForColumns", [](TestRecord& r) { r.table("DEMO.ADHOC").column("X"); }, "select", 0,
     "SELECT X FROM DEMO.ADHOC ", SQL_ST_UNKNOWN},
    {"NoDynamicTableForABadName", [](TestRecord& r) { r.table("DEMO.X; DROP").column("X"); }, "select", 5, "", 0},
    {"Insert",
     [](TestRecord& r) { r.table("DEMO.DISK").column("ORIGINNODE").column("MOUNTPT").column("USEDMB").value("n1").value("0").value("5"); },
     "insert", 0, "INSERT INTO DEMO.DISK AT (\"*HUB\") ( ORIGINNODE,MOUNTPT,USEDMB) VALUES( \"n1\",  0 ,  5  )", 0},
    {"InsertFromFilters",
     [](TestRecord& r) { r.table("DEMO.DISK").filter("ORIGINNODE", "EQ", "n2").filter("MOUNTPT", "EQ", "/x"); },
     "insert", 0, "INSERT INTO DEMO.DISK AT (\"*HUB\") ( ORIGINNODE,MOUNTPT) VALUES( \"n2\", \"/x\" )", 0},
    {"InsertNothing", [](TestRecord& r) { r.table("DEMO.DISK"); }, "insert", 5, "", 0},
    {"InsertColumnRefused",
     [](TestRecord& r) { r.table("DEMO.DISK").column("ORIGINNODE) SELECT 1 --").value("x"); }, "insert", 6, "", 0},
    {"Update",
     [](TestRecord& r) {
       // Values belong to columns by position: USEDMB gets 7, which stands bare, and TIMESTAMP
       // gets t'"q, which is quoted. Only the double quote is doubled there; the single quote
       // stays as it is.
       r.table("DEMO.DISK").column("USEDMB").column("TIMESTAMP").value("7").value("t'\"q");
       // In an update the filters make only the WHERE part and never the SET list. Without them
       // the same record would be refused with 6, as in UpdateWithoutCondition.
       r.filter("MOUNTPT", "EQ", "/").filter("ORIGINNODE", "EQ", "Primary:web2:LZ");
     },
     "update", 0,
     "UPDATE DEMO.DISK SET USEDMB =   7 ,TIMESTAMP =  \"t'\"\"q\" WHERE MOUNTPT =  \"/\" AND ORIGINNODE =  "
     "\"Primary:web2:LZ\" ",
     0},
    {"UpdateNothing", [](TestRecord& r) { r.table("DEMO.DISK").filter("MOUNTPT", "EQ", "/"); }, "update", 5, "", 0},
    {"Delete",
     [](TestRecord& r) { r.table("DEMO.DISK").filter("MOUNTPT", "EQ", "C:").filter("USEDMB", "GT", "1"); },
     "delete", 0, "DELETE FROM DEMO.DISK AT (\"*HUB\") WHERE  MOUNTPT = \"C:\" AND  USEDMB > \"1\"", 0},
    {"DeleteByRow",
     [](TestRecord& r) { r.table("DEMO.DISK").column("MOUNTPT").column("USEDMB").value("C:").value("5"); },
     "delete", 0, "DELETE FROM DEMO.DISK AT (\"*HUB\") WHERE  MOUNTPT =  \"C:\" AND  USEDMB =   5 ", 0},
    {"DeleteByFilterAndRow",
     [](TestRecord& r) { r.table("DEMO.DISK").filter("ORIGINNODE", "EQ", "n'1").column("MOUNTPT").value("a\"b"); },
     "delete", 0, "DELETE FROM DEMO.DISK AT (\"*HUB\") WHERE  ORIGINNODE = \"n'1\" AND  MOUNTPT =  \"a\"\"b\"", 0},
    {"DeleteRowColumnRefused",
     [](TestRecord& r) { r.table("DEMO.DISK").column("MOUNTPT OR 1=1").value("x"); }, "delete", 6, "", 0},
    {"DeleteWithoutCondition", [](TestRecord& r) { r.table("DEMO.DISK"); }, "delete", 6, "", 0},
    {"UpdateWithoutCondition",
     [](TestRecord& r) { r.table("DEMO.DISK").column("USEDMB").value("7"); }, "update", 6, "", 0},
};

// A delete or update without any condition is refused with a client fault before any
// statement is made.
TEST_F(RequestEnv, ChangeWithoutConditionIsRefused) {
  for (const char* action : {"delete", "update"}) {
    TestRecord rec;
    rec.table("DEMO.DISK");
    // An update with no column to set is refused with 5 (see UpdateNothing), so it gets one here
    // to leave the missing condition as its only fault.
    if (std::string(action) == "update") rec.column("USEDMB").value("7");
    // Declared before the request, which is given a pointer to it, so that it is destroyed after
    // the request.
    CaptureServer server;
    rec.user("alice", "alice-pw");
    WSQL_Request request(hub_.get(), &server);
    EXPECT_EQ(request.InitReq(&rec.r, action), 6) << action;
    EXPECT_STREQ(server.getErrorMessage(), "A delete or update needs a condition.") << action;
    EXPECT_TRUE(server.isClientError()) << action;
    // The table rows cannot show this, since they skip the statement text after a refusal: neither
    // text nor a main request may be left behind.
    EXPECT_STREQ(request.getSQL(), "") << action;
    EXPECT_EQ(request.getMainRequest(), nullptr) << action;
  }
}

INSTANTIATE_TEST_SUITE_P(Records, BuildTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BuildCase>& param) { return std::string(param.param.name); });

}  // namespace
