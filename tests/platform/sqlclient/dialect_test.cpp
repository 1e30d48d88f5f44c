// The dialect translator: every statement form the system sends, translated for each back
// end (one table, an expected text per back end) and then run for real against a database
// of each made from schema/; and the texts it must refuse.
#include "platform/sqlclient/dialect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sqlclient.h"
#include "tests/support/test_hub_db.h"
#include "tests/platform/sqlclient/support/pgdb.h"

namespace {

// Columns of the demo tables that have ORIGINNODE, for the translator alone.
class FakeSchema : public DialectSchema {
 public:
  // Answers true for just five table names, in upper case with the schema in front. A table left
  // out here, such as Q7SRV.TNODELST, counts as having no ORIGINNODE, and a NODELIST parameter on
  // it then turns into a true predicate.
  bool hasColumn(const std::string& table, const std::string& column) override {
    // DEMO.DISK_H is not in the list, yet the routed history form expects its target restriction.
    // The translator therefore has to ask with the name written in the statement, DEMO.DISK, and
    // not with the history table it puts in the output. The PostgreSQL forms expect the same, so
    // the question keeps the dialect's spelling there too.
    return column == "ORIGINNODE" && (table == "DEMO.DISK" || table == "DEMO.PROCESS" || table == "Q7SRV.INODESTS" ||
                                      table == "Q7SRV.TSITSTSH" || table == "Q7SRV.ISITSTSH");
  }
};

// One statement with what both back ends should get from it. The same entries serve the text
// comparison and the real run, so a text added here must also be executable against the test
// databases, and its effects are seen by the entries after it.
struct Form {
  // Used only to label failures.
  const char* origin;  // who sends it
  const char* text;    // the dialect statement
  // Null when the table does not check the SQLite text. The routed history entry does this,
  // because its SQLite form is put together from kNodeListSub in
  // RoutedHistoryRestrictsToTheTarget.
  const char* sql;     // its SQLite form
  const char* pg;      // its PostgreSQL form
  // The column that each ? belongs to, in the order of the markers and with repeats kept: PRODUCT
  // = ? OR PRODUCT = ? gives PRODUCT twice. For a command the markers are those of the insert into
  // the command log, which is why the thresholds entries name two columns while their translated
  // select has no marker left.
  std::vector<std::string> markers;
};

// What a NODELIST parameter becomes on a table with an ORIGINNODE column, in SQLite's spelling.
// The value may name a single node or a node list, so the condition accepts rows whose origin is
// the value itself and rows whose origin is a member of a list with that name.
const char kNodeListSub[] =
    "( ORIGINNODE = 'Primary:web1:LZ' OR ORIGINNODE IN ( SELECT NODE FROM \"Q7SRV.TNODELST\" WHERE NODELIST = "
    "'Primary:web1:LZ' ) )";

// Order matters in two ways. Tests fetch entries by position (5 is the routed history, 18 the WTO
// command, 28 the thresholds command with its target), so a new entry belongs at the end. The run
// test also executes them from first to last on one database, where the insert of node9 and the
// delete of Primary:web2:LZ leave the rows it counts afterwards.
const std::vector<Form>& Forms() {
  // Expected texts have one blank between tokens. AT lists vanish, HISTORY() adds _H to the table
  // name, and literals end up in single quotes, with N dropped. A parameter that restricts
  // nothing, which includes NODELIST with *ALL_QRV, becomes 1 for SQLite and TRUE for PostgreSQL,
  // whose WHERE takes only booleans. A command select looks up the row just logged through
  // last_insert_rowid() or lastval(). Both are kept per connection, so the log insert has to run
  // first on the same one.
  static const std::vector<Form> forms = {
      {"command: list query",
       "SELECT NODE, NODELIST, AFFINITIES FROM Q7SRV.TNODELST WHERE NODELIST ='Web_Servers'",
       "SELECT NODE , NODELIST , AFFINITIES FROM \"Q7SRV.TNODELST\" WHERE NODELIST = 'Web_Servers'",
       "SELECT NODE , NODELIST , AFFINITIES FROM q7srv.tnodelst WHERE NODELIST = 'Web_Servers'",
       {}},
      {"command: managed systems",
       "SELECT NODE, AFFINITIES FROM Q7SRV.INODESTS WHERE (NODE = 'Primary:web1:LZ') OR (NODE = 'it''s')",
       "SELECT NODE , AFFINITIES FROM \"Q7SRV.INODESTS\" WHERE ( NODE = 'Primary:web1:LZ' ) OR ( NODE = 'it''s' )",
       "SELECT NODE , AFFINITIES FROM q7srv.inodests WHERE ( NODE = 'Primary:web1:LZ' ) OR ( NODE = 'it''s' )",
       {}},
      {"command: insert",
       "INSERT INTO Q7SRV.TNODELST(AFFINITIES,LOCFLAG,LSTDATE,LSTUSRPRF,NODE,NODELIST,NODETYPE,QIBCLASSID) "
       "VALUES('aff','','','&QIBUSER','node9','Web_Servers','M','5529')",
       "INSERT INTO \"Q7SRV.TNODELST\" ( AFFINITIES , LOCFLAG , LSTDATE , LSTUSRPRF , NODE , NODELIST , NODETYPE , "
       "QIBCLASSID ) VALUES ( 'aff' , '' , '' , 'alice' , 'node9' , 'Web_Servers' , 'M' , '5529' )",
       "INSERT INTO q7srv.tnodelst ( AFFINITIES , LOCFLAG , LSTDATE , LSTUSRPRF , NODE , NODELIST , NODETYPE , QIBCLASSID ) VALUES ( 'aff' , '' , '' , 'alice' , 'node9' , 'Web_Servers' , 'M' , '5529' )",
       {}},
      {"command: delete",
       "DELETE FROM Q7SRV.TNODELST WHERE SYSTEM.PARMA('QIBUSER','&QIBUSER',10) AND SYSTEM.PARMA('QIBCLASSID', "
       "'5529', 4) AND (NODELIST = 'Web_Servers' AND NODE = 'Primary:web2:LZ')",
       "DELETE FROM \"Q7SRV.TNODELST\" WHERE 1 AND 1 AND ( NODELIST = 'Web_Servers' AND NODE = 'Primary:web2:LZ' )",
       "DELETE FROM q7srv.tnodelst WHERE TRUE AND TRUE AND ( NODELIST = 'Web_Servers' AND NODE = 'Primary:web2:LZ' )",
       {}},
      {"sql building: local filter", "SELECT NODE,NODELIST FROM Q7SRV.TNODELST WHERE  NODE = \"X\"",
       "SELECT NODE , NODELIST FROM \"Q7SRV.TNODELST\" WHERE NODE = 'X'",
       "SELECT NODE , NODELIST FROM q7srv.tnodelst WHERE NODE = 'X'",
       {}},
      {"sql building: routed history with a target",
       "SELECT ORIGINNODE,MOUNTPT FROM DEMO.DISK AT (\"REMOTE_A\") HISTORY() WHERE  "
       "SYSTEM.PARMA(\"NODELIST\", \"Primary:web1:LZ\", 15)",
       nullptr,
       "SELECT ORIGINNODE , MOUNTPT FROM demo.disk_h WHERE ( ORIGINNODE = 'Primary:web1:LZ' OR ORIGINNODE IN ( SELECT NODE FROM q7srv.tnodelst WHERE NODELIST = 'Primary:web1:LZ' ) )",
       {}},
      {"sql building: local history, two parameters and a filter",
       "SELECT WRITETIME,ORIGINNODE,USEDMB FROM DEMO.DISK HISTORY() WHERE SYSTEM.PARMA(\"K1\", \"V1\", 2) AND "
       "SYSTEM.PARMA(\"K2\", \"V2\", 2) AND  ORIGINNODE = \"Primary:web1:LZ\"",
       "SELECT WRITETIME , ORIGINNODE , USEDMB FROM \"DEMO.DISK_H\" WHERE 1 AND 1 AND ORIGINNODE = 'Primary:web1:LZ'",
       
       "SELECT WRITETIME , ORIGINNODE , USEDMB FROM demo.disk_h WHERE TRUE AND TRUE AND ORIGINNODE = 'Primary:web1:LZ'",
       {}},
      {"sql building: every node",
       "SELECT ORIGINNODE,MOUNTPT FROM DEMO.DISK AT (\"HUB_LOCAL\",\"REMOTE_A\")  WHERE SYSTEM.PARMA(\"NODELIST\", "
       "\"*ALL_QRV\", 8)",
       "SELECT ORIGINNODE , MOUNTPT FROM \"DEMO.DISK\" WHERE 1",
       "SELECT ORIGINNODE , MOUNTPT FROM demo.disk WHERE TRUE",
       {}},
      {"sql building: every node, no node qualifies", "SELECT ORIGINNODE FROM DEMO.DISK  WHERE  STATE = 2",
       "SELECT ORIGINNODE FROM \"DEMO.DISK\" WHERE STATE = 2",
       "SELECT ORIGINNODE FROM demo.disk WHERE STATE = 2",
       {}},
      {"sql building: national filter", "SELECT PID,NAME FROM DEMO.PROCESS WHERE  USERNAME =  N\"J\xc3\xbcrgen\"",
       "SELECT PID , NAME FROM \"DEMO.PROCESS\" WHERE USERNAME = 'J\xc3\xbcrgen'",
       "SELECT PID , NAME FROM demo.process WHERE USERNAME = 'J\xc3\xbcrgen'",
       {}},
      {"sql building: persisted filters", "SELECT NODE FROM Q7SRV.TNODELST WHERE  NODELIST = ? AND NODE = ?",
       "SELECT NODE FROM \"Q7SRV.TNODELST\" WHERE NODELIST = ? AND NODE = ?",
       "SELECT NODE FROM q7srv.tnodelst WHERE NODELIST = $1 AND NODE = $2",
       {"NODELIST", "NODE"}},
      {"sql building: insert",
       "INSERT INTO DEMO.DISK AT (\"*HUB\") ( ORIGINNODE,MOUNTPT,SIZEMB) VALUES( \"Primary:web2:LZ\", \"/data\",  5  )",
       "INSERT INTO \"DEMO.DISK\" ( ORIGINNODE , MOUNTPT , SIZEMB ) VALUES ( 'Primary:web2:LZ' , '/data' , 5 )",
       "INSERT INTO demo.disk ( ORIGINNODE , MOUNTPT , SIZEMB ) VALUES ( 'Primary:web2:LZ' , '/data' , 5 )",
       {}},
      {"sql building: update",
       "UPDATE DEMO.DISK AT (\"REMOTE_A\") SET USEDMB =  9000 ,STATE =  0  WHERE ORIGINNODE =  \"Primary:web1:LZ\" "
       "AND MOUNTPT =  \"/var\" ",
       "UPDATE \"DEMO.DISK\" SET USEDMB = 9000 , STATE = 0 WHERE ORIGINNODE = 'Primary:web1:LZ' AND MOUNTPT = '/var'",
       
       "UPDATE demo.disk SET USEDMB = 9000 , STATE = 0 WHERE ORIGINNODE = 'Primary:web1:LZ' AND MOUNTPT = '/var'",
       {}},
      {"sql building: delete", "DELETE FROM DEMO.DISK AT (\"*HUB\") WHERE  ORIGINNODE = \"Primary:web2:LZ\" AND  MOUNTPT = \"/\"",
       "DELETE FROM \"DEMO.DISK\" WHERE ORIGINNODE = 'Primary:web2:LZ' AND MOUNTPT = '/'",
       "DELETE FROM demo.disk WHERE ORIGINNODE = 'Primary:web2:LZ' AND MOUNTPT = '/'",
       {}},
      {"method defaults: status insert",
       "INSERT INTO Q7SRV.TSITSTSH AT (\"*HUB\") ( SITNAME,ORIGINNODE,ATOMIZE,TYPE,DELTASTAT,RESULTS,LCLTMSTMP,"
       "GBLTMSTMP,LOCFLAG,NODE) VALUES( ?, ?, ?, ?, ?, ?, ?, ?, ?, ? )",
       "INSERT INTO \"Q7SRV.TSITSTSH\" ( SITNAME , ORIGINNODE , ATOMIZE , TYPE , DELTASTAT , RESULTS , LCLTMSTMP , "
       "GBLTMSTMP , LOCFLAG , NODE ) VALUES ( ? , ? , ? , ? , ? , ? , ? , ? , ? , ? )",
       
       "INSERT INTO q7srv.tsitstsh ( SITNAME , ORIGINNODE , ATOMIZE , TYPE , DELTASTAT , RESULTS , LCLTMSTMP , GBLTMSTMP , LOCFLAG , NODE ) VALUES ( $1 , $2 , $3 , $4 , $5 , $6 , $7 , $8 , $9 , $10 )",
       {"SITNAME", "ORIGINNODE", "ATOMIZE", "TYPE", "DELTASTAT", "RESULTS", "LCLTMSTMP", "GBLTMSTMP", "LOCFLAG", "NODE"}},
      {"method defaults: current status",
       "SELECT SITNAME, ORIGINNODE, ATOMIZE, TYPE, DELTASTAT FROM Q7SRV.ISITSTSH AT (\"*HUB\") WHERE SITNAME = "
       "\"High_CPU\" AND DELTASTAT = \"Y\" AND ORIGINNODE = \"Primary:win2:NT\" AND ATOMIZE = N\"\"",
       "SELECT SITNAME , ORIGINNODE , ATOMIZE , TYPE , DELTASTAT FROM \"Q7SRV.ISITSTSH\" WHERE SITNAME = 'High_CPU' "
       "AND DELTASTAT = 'Y' AND ORIGINNODE = 'Primary:win2:NT' AND ATOMIZE = ''",
       
       "SELECT SITNAME , ORIGINNODE , ATOMIZE , TYPE , DELTASTAT FROM q7srv.isitstsh WHERE SITNAME = 'High_CPU' AND DELTASTAT = 'Y' AND ORIGINNODE = 'Primary:win2:NT' AND ATOMIZE = ''",
       {}},
      {"method defaults: activation",
       "INSERT INTO Q7SRV.TOBJACCL AT (\"*HUB\") ( OBJNAME,OBJCLASS,NODEL,LSTUSRPRF,OPERATION,QIBCLASSID,LSTDATE) "
       "VALUES( \"Disk_Full\", \"5140\", \"HUB_LOCAL\", \"alice\", \"R\", \"5625\", \" \" )",
       "INSERT INTO \"Q7SRV.TOBJACCL\" ( OBJNAME , OBJCLASS , NODEL , LSTUSRPRF , OPERATION , QIBCLASSID , LSTDATE ) "
       "VALUES ( 'Disk_Full' , '5140' , 'HUB_LOCAL' , 'alice' , 'R' , '5625' , ' ' )",
       
       "INSERT INTO q7srv.tobjaccl ( OBJNAME , OBJCLASS , NODEL , LSTUSRPRF , OPERATION , QIBCLASSID , LSTDATE ) VALUES ( 'Disk_Full' , '5140' , 'HUB_LOCAL' , 'alice' , 'R' , '5625' , ' ' )",
       {}},
      {"method defaults: thresholds command", "SELECT ACTSECURE,CLCMD FROM Q7SRV.CLACTRMT WHERE  ACTSECURE = ? AND CLCMD = ?",
       "SELECT ACTSECURE , CLCMD FROM \"Q7SRV.CLACTRMT\" WHERE CMDID = last_insert_rowid()",
       "SELECT ACTSECURE , CLCMD FROM q7srv.clactrmt WHERE CMDID = lastval()",
       {"ACTSECURE", "CLCMD"}},
      {"method defaults: WTO command",
       "SELECT ACTSECURE,CLCMD FROM Q7SRV.CLACTLCL WHERE  ACTSECURE = \"alice\" AND CLCMD = "
       "\"message:severity= ;Category= ;message=Disk full\"",
       "SELECT ACTSECURE , CLCMD FROM \"Q7SRV.CLACTLCL\" WHERE CMDID = last_insert_rowid()",
       "SELECT ACTSECURE , CLCMD FROM q7srv.clactlcl WHERE CMDID = lastval()",
       {}},
      {"cache: templates", "SELECT TEMPLATE, STATE FROM Q7SRV.TTMPLSIT WHERE NAME = \"Disk_Full\"",
       "SELECT TEMPLATE , STATE FROM \"Q7SRV.TTMPLSIT\" WHERE NAME = 'Disk_Full'",
       "SELECT TEMPLATE , STATE FROM q7srv.ttmplsit WHERE NAME = 'Disk_Full'",
       {}},
      {"cache: managed objects", "SELECT NAME,NODE FROM Q7SRV.TMANOBJS WHERE TEMPLATE = \"Storage\"",
       "SELECT NAME , NODE FROM \"Q7SRV.TMANOBJS\" WHERE TEMPLATE = 'Storage'",
       "SELECT NAME , NODE FROM q7srv.tmanobjs WHERE TEMPLATE = 'Storage'",
       {}},
      {"cache: list members", "SELECT NODE,NODETYPE FROM Q7SRV.TNODELST WHERE NODELIST = \"Web_Servers\"",
       "SELECT NODE , NODETYPE FROM \"Q7SRV.TNODELST\" WHERE NODELIST = 'Web_Servers'",
       "SELECT NODE , NODETYPE FROM q7srv.tnodelst WHERE NODELIST = 'Web_Servers'",
       {}},
      {"cache: all servers",
       "SELECT NODE,NODETYPE FROM Q7SRV.TNODELST WHERE NODELIST = \"*ALL_QRV\" OR NODELIST = \"*HUB\"",
       "SELECT NODE , NODETYPE FROM \"Q7SRV.TNODELST\" WHERE NODELIST = '*ALL_QRV' OR NODELIST = '*HUB'",
       "SELECT NODE , NODETYPE FROM q7srv.tnodelst WHERE NODELIST = '*ALL_QRV' OR NODELIST = '*HUB'",
       {}},
      {"cache: applications", "SELECT APPL_NAME, VERSION, LEVEL, TIMESTAMP FROM SYSTEM.SYSAPPLS AT (\"REMOTE_A\")",
       "SELECT APPL_NAME , VERSION , LEVEL , TIMESTAMP FROM \"SYSTEM.SYSAPPLS\"",
       "SELECT APPL_NAME , VERSION , LEVEL , TIMESTAMP FROM system.sysappls",
       {}},
      {"cache: node status", "SELECT Q7ONLINE,ORIGINNODE,PRODUCT FROM Q7SRV.INODESTS WHERE PRODUCT = ? OR  PRODUCT = ?;",
       "SELECT Q7ONLINE , ORIGINNODE , PRODUCT FROM \"Q7SRV.INODESTS\" WHERE PRODUCT = ? OR PRODUCT = ?",
       
       "SELECT Q7ONLINE , ORIGINNODE , PRODUCT FROM q7srv.inodests WHERE PRODUCT = $1 OR PRODUCT = $2",
       {"PRODUCT", "PRODUCT"}},
      {"command transport table", "SELECT TIMESTAMP FROM Q7SRV.UTCTIME", "SELECT TIMESTAMP FROM \"Q7SRV.UTCTIME\"",
       "SELECT TIMESTAMP FROM q7srv.utctime",
       {}},
      {"catalog rows", "SELECT APPL_NAME,TABL_NAME FROM SYSTEM.SYSTABLES",
       "SELECT APPL_NAME , TABL_NAME FROM \"SYSTEM.SYSTABLES\"",
       "SELECT APPL_NAME , TABL_NAME FROM system.systables",
       {}},
      {"doubled quotes in both quote forms",
       "SELECT NODE FROM Q7SRV.TNODELST WHERE NODE = \"a\"\"b\" OR NODE = 'c''d' OR NODE = \"it's\"",
       "SELECT NODE FROM \"Q7SRV.TNODELST\" WHERE NODE = 'a\"b' OR NODE = 'c''d' OR NODE = 'it''s'",
       "SELECT NODE FROM q7srv.tnodelst WHERE NODE = 'a\"b' OR NODE = 'c''d' OR NODE = 'it''s'",
       {}},
      {"method defaults: thresholds command with its target",
       "SELECT ACTSECURE,CLCMD FROM Q7SRV.CLACTRMT WHERE SYSTEM.PARMA(\"NODELIST\", \"Primary:web1:LZ\", 15) "
       "AND ACTSECURE = ? AND CLCMD = ?",
       "SELECT ACTSECURE , CLCMD FROM \"Q7SRV.CLACTRMT\" WHERE CMDID = last_insert_rowid()",
       "SELECT ACTSECURE , CLCMD FROM q7srv.clactrmt WHERE CMDID = lastval()",
       {"ACTSECURE", "CLCMD"}},
  };
  return forms;
}

// Compares whole strings, so a change in spacing or quoting fails as surely as a change in
// meaning. The user is alice here, which is what &QIBUSER becomes in the expected insert. The run
// test sends the same texts under another user.
TEST(DialectTest, TranslatesEveryFormTheSystemSends) {
  FakeSchema schema;
  for (DialectTarget target : {DialectTarget::kSqlite, DialectTarget::kPostgres}) {
    for (const Form& f : Forms()) {
      DialectResult r;
      // The length is passed beside the pointer, so the text does not have to end at its first nul
      // byte; RefusesBadTexts depends on that.
      ASSERT_EQ(DialectTranslate(f.text, strlen(f.text), "alice", &schema, &r, target), 0) << f.origin;
      const char* expected = target == DialectTarget::kSqlite ? f.sql : f.pg;
      if (expected != nullptr) {
        // Skipped for the one entry whose SQLite text is null; its status and marker columns are
        // still checked.
        EXPECT_EQ(r.sql, expected) << f.origin;
      }
      // One list serves both targets: ? and $1, $2 differ in spelling, but the columns and their
      // order are the same.
      EXPECT_EQ(r.markerColumns, f.markers) << f.origin;
    }
  }
}

// Covers the SQLite text that the table leaves null, and the table name the translator reports.
// The calls without a target argument expect SQLite's form, so that is the default. One result
// object goes through three translations and is compared exactly each time, so a translation must
// replace what the previous one left and not append to it.
TEST(DialectTest, RoutedHistoryRestrictsToTheTarget) {
  FakeSchema schema;
  const Form& f = Forms()[5];
  DialectResult r;
  ASSERT_EQ(DialectTranslate(f.text, strlen(f.text), "alice", &schema, &r), 0);
  EXPECT_EQ(r.sql, std::string("SELECT ORIGINNODE , MOUNTPT FROM \"DEMO.DISK_H\" WHERE ") + kNodeListSub);
  // The reported table is the one really read, with the history suffix, and not the DEMO.DISK of
  // the statement.
  EXPECT_EQ(r.table, "DEMO.DISK_H");
  // Without an ORIGINNODE column the parameter is a true predicate.
  const char* noOrigin = "SELECT NODE FROM Q7SRV.TNODELST WHERE SYSTEM.PARMA(\"NODELIST\", \"x\", 1)";
  // The fake schema gives TNODELST no ORIGINNODE, so the value x is dropped and every row
  // qualifies. An empty user name is accepted, since nothing in this text needs one.
  ASSERT_EQ(DialectTranslate(noOrigin, strlen(noOrigin), "", &schema, &r), 0);
  EXPECT_EQ(r.sql, "SELECT NODE FROM \"Q7SRV.TNODELST\" WHERE 1");
  // PostgreSQL names the stored table in its own words.
  ASSERT_EQ(DialectTranslate(f.text, strlen(f.text), "alice", &schema, &r, DialectTarget::kPostgres), 0);
  EXPECT_EQ(r.table, "demo.disk_h");
}

// A select on a command table yields two statements: the select in sql, and in commandInsert the
// insert that logs the command. In the log row, TABL_NAME is the table without its schema, USERID
// comes from the user argument, and ACTSECURE and CLCMD come from the predicates. The first case
// has alice twice for that reason, once from each source.
TEST(DialectTest, CommandSelectBecomesALoggedCommand) {
  const Form& f = Forms()[18];
  DialectResult r;
  ASSERT_EQ(DialectTranslate(f.text, strlen(f.text), "alice", nullptr, &r), 0);
  EXPECT_TRUE(r.command);
  EXPECT_EQ(r.commandInsert,
            "INSERT INTO \"Q7SRV.CMDLOG\" ( TABL_NAME , USERID , ACTSECURE , CLCMD ) VALUES ( 'CLACTLCL' , 'alice' , "
            "'alice' , 'message:severity= ;Category= ;message=Disk full' )");
  // PostgreSQL: the command log's markers are numbered from 1, after those of the select.
  const Form& marked = Forms()[28];
  // This text also carries a NODELIST parameter. It adds no column to the log row and takes no
  // marker number, so ACTSECURE is still $1 and CLCMD $2. The schema may be null even with that
  // parameter present, because a command's WHERE clause is replaced as a whole.
  ASSERT_EQ(DialectTranslate(marked.text, strlen(marked.text), "alice", nullptr, &r, DialectTarget::kPostgres), 0);
  EXPECT_TRUE(r.command);
  EXPECT_EQ(r.commandInsert,
            "INSERT INTO q7srv.cmdlog ( TABL_NAME , USERID , ACTSECURE , CLCMD ) VALUES ( 'CLACTRMT' , 'alice' , $1 , $2 )");
  // The first translation had no markers, so these two names also show that the reused result was
  // filled anew.
  EXPECT_EQ(r.markerColumns, (std::vector<std::string>{"ACTSECURE", "CLCMD"}));
}

// The user placeholder is a literal in single quotes whose whole text is &QIBUSER (the
// command's user column); every other literal, whatever it holds, stays as written.
TEST(DialectTest, OnlyTheWholeSingleQuotedPlaceholderBecomesTheUser) {
  // Both members include their quotes. The expected side has single quotes throughout, since
  // double-quoted and N-prefixed literals are rewritten to that form even when their content stays
  // as it was.
  struct Case {
    const char* literal;
    const char* translated;
  } cases[] = {
      {"'&QIBUSER'", "'alice'"},
      {"'x&QIBUSER'", "'x&QIBUSER'"},
      {"'&QIBUSERx'", "'&QIBUSERx'"},
      {"'&QIBUSER&QIBUSER'", "'&QIBUSER&QIBUSER'"},
      {"' &QIBUSER'", "' &QIBUSER'"},
      {"'&qibuser'", "'&qibuser'"},
      {"\"&QIBUSER\"", "'&QIBUSER'"},
      {"N\"&QIBUSER\"", "'&QIBUSER'"},
      {"N'&QIBUSER'", "'&QIBUSER'"},
      {"'it''s &QIBUSER'", "'it''s &QIBUSER'"},
  };
  for (const Case& c : cases) {
    // The literal is the only part that varies, so a mismatch in the whole text points at its
    // translation. TNODELST takes no parameter here and the schema can be null.
    std::string text = std::string("SELECT NODE FROM Q7SRV.TNODELST WHERE NODE = ") + c.literal;
    DialectResult r;
    ASSERT_EQ(DialectTranslate(text.data(), text.size(), "alice", nullptr, &r), 0) << c.literal;
    EXPECT_EQ(r.sql, std::string("SELECT NODE FROM \"Q7SRV.TNODELST\" WHERE NODE = ") + c.translated) << c.literal;
  }
  // The same in the values of a command.
  const char* command = "SELECT ACTSECURE FROM Q7SRV.CLACTLCL WHERE ACTSECURE = '&QIBUSER' AND CLCMD = 'x&QIBUSER'";
  // The values of a command go into the log insert and not into the select, so the rule is checked
  // there as well: the exact placeholder in ACTSECURE becomes alice, while x&QIBUSER in CLCMD is
  // stored as written.
  DialectResult r;
  ASSERT_EQ(DialectTranslate(command, strlen(command), "alice", nullptr, &r), 0);
  EXPECT_EQ(r.commandInsert,
            "INSERT INTO \"Q7SRV.CMDLOG\" ( TABL_NAME , USERID , ACTSECURE , CLCMD ) VALUES ( 'CLACTLCL' , 'alice' , "
            "'alice' , 'x&QIBUSER' )");
}

// A text to refuse and the exact status it must give. SQL_ST_SYNTAX is for texts the dialect
// cannot read, SQL_ST_MULTIPLE for anything but blanks after a semicolon, and SQL_ST_UNKNOWN for
// tables that requests may not name.
struct Bad {
  const char* what;
  // A std::string and not a char pointer, because one case has a nul byte in the middle and must
  // keep its full length.
  std::string text;
  int status;
};

// Each text should fail for the one reason its label gives. The nul case passes all 50 characters,
// closing quote included, so it is not simply an unterminated literal. In the case of the doubled
// quote at the end, the last two quotes stand for one quote character, which leaves the literal
// open.
TEST(DialectTest, RefusesBadTexts) {
  // Correct apart from its length: the blanks alone reach kDialectMaxLength and the words around
  // them take it past the limit.
  std::string big = "SELECT NODE FROM Q7SRV.TNODELST WHERE " + std::string(kDialectMaxLength, ' ') + "NODE = 'a'";
  const std::vector<Bad> bad = {
      {"empty", "", SQL_ST_SYNTAX},
      {"only blanks", "   \n ", SQL_ST_SYNTAX},
      {"unterminated single quote", "SELECT NODE FROM Q7SRV.TNODELST WHERE NODE = 'abc", SQL_ST_SYNTAX},
      {"unterminated double quote", "SELECT NODE FROM Q7SRV.TNODELST WHERE NODE = \"abc", SQL_ST_SYNTAX},
      {"unterminated national", "SELECT NODE FROM Q7SRV.TNODELST WHERE NODE = N\"abc", SQL_ST_SYNTAX},
      {"doubled quote at the end", "SELECT NODE FROM Q7SRV.TNODELST WHERE NODE = 'abc''", SQL_ST_SYNTAX},
      {"stray AT in the select list", "SELECT NODE AT (\"x\") FROM Q7SRV.TNODELST", SQL_ST_SYNTAX},
      {"stray AT in the where clause", "SELECT NODE FROM Q7SRV.TNODELST WHERE AT = 1", SQL_ST_SYNTAX},
      {"AT without a list", "SELECT NODE FROM Q7SRV.TNODELST AT WHERE NODE = 'a'", SQL_ST_SYNTAX},
      {"AT with a name", "SELECT NODE FROM Q7SRV.TNODELST AT (NODE)", SQL_ST_SYNTAX},
      {"AT not closed", "SELECT NODE FROM Q7SRV.TNODELST AT (\"a\"", SQL_ST_SYNTAX},
      {"AT twice", "SELECT NODE FROM Q7SRV.TNODELST AT (\"a\") AT (\"b\")", SQL_ST_SYNTAX},
      {"HISTORY away from a table", "SELECT HISTORY() FROM Q7SRV.TNODELST", SQL_ST_SYNTAX},
      {"second statement", "SELECT NODE FROM Q7SRV.TNODELST; DELETE FROM Q7SRV.TNODELST", SQL_ST_MULTIPLE},
      {"second statement after a literal", "SELECT NODE FROM Q7SRV.TNODELST WHERE NODE = 'a';DROP TABLE x",
       SQL_ST_MULTIPLE},
      {"two semicolons", "SELECT NODE FROM Q7SRV.TNODELST;;", SQL_ST_MULTIPLE},
      {"byte above 127 outside a literal", "SELECT NODE FROM Q7SRV.TNODELST WHERE NODE = \xc3\xa9", SQL_ST_SYNTAX},
      {"colon outside a literal", "SELECT NODE FROM Q7SRV.TNODELST WHERE NODE = Primary:a:NT", SQL_ST_SYNTAX},
      {"unbalanced parenthesis", "SELECT NODE FROM Q7SRV.TNODELST WHERE (NODE = 'a'", SQL_ST_SYNTAX},
      {"closing parenthesis first", "SELECT NODE FROM Q7SRV.TNODELST WHERE NODE = 'a')", SQL_ST_SYNTAX},
      {"other statement kinds", "PRAGMA writable_schema = 1", SQL_ST_SYNTAX},
      {"attach", "ATTACH DATABASE '/tmp/x' AS x", SQL_ST_SYNTAX},
      {"users table", "SELECT USERID, HASH FROM SYSTEM.USERS", SQL_ST_UNKNOWN},
      {"users table in a sub-query", "SELECT NODE FROM Q7SRV.TNODELST WHERE NODE IN (SELECT HASH FROM system.users)",
       SQL_ST_UNKNOWN},
      {"users table by three-part name", "SELECT SYSTEM.USERS.HASH FROM Q7SRV.TNODELST", SQL_ST_UNKNOWN},
      {"settings table", "UPDATE SYSTEM.SETTINGS SET VALUE = 'NO'", SQL_ST_UNKNOWN},
      {"internal tables", "SELECT sql FROM sqlite_schema", SQL_ST_UNKNOWN},
      {"pragma functions", "SELECT name FROM pragma_table_info('SYSTEM.USERS')", SQL_ST_UNKNOWN},
      {"parameter with a name", "SELECT NODE FROM Q7SRV.TNODELST WHERE SYSTEM.PARMA(NODE, 'a', 1)", SQL_ST_SYNTAX},
      {"parameter without length", "SELECT NODE FROM Q7SRV.TNODELST WHERE SYSTEM.PARMA('a', 'b')", SQL_ST_SYNTAX},
      {"number glued to a name", "SELECT 12abc FROM Q7SRV.TNODELST", SQL_ST_SYNTAX},
      {"command with another predicate", "SELECT CLCMD FROM Q7SRV.CLACTLCL WHERE CLCMD LIKE 'a%'", SQL_ST_SYNTAX},
      {"four-part name", "SELECT a.b.c.d FROM Q7SRV.TNODELST", SQL_ST_SYNTAX},
      {"statement past the longest", big, SQL_ST_SYNTAX},
      {"nul byte", std::string("SELECT NODE FROM Q7SRV.TNODELST WHERE NODE = 'a\0b'", 50), SQL_ST_SYNTAX},
  };
  // Both targets have to give the same status, so names such as sqlite_schema are refused for
  // PostgreSQL too.
  for (DialectTarget target : {DialectTarget::kSqlite, DialectTarget::kPostgres}) {
    for (const Bad& b : bad) {
      DialectResult r;
      // EXPECT lets the loop go on, so one run lists every text that got a wrong status.
      EXPECT_EQ(DialectTranslate(b.text.data(), b.text.size(), "alice", nullptr, &r, target), b.status) << b.what;
    }
  }
}

// PostgreSQL's own catalogs and settings are not for requests; the same names are plain
// names to SQLite, whose database has no such tables.
TEST(DialectTest, RefusesPostgresCatalogsAndSettings) {
  // The names appear as tables, as functions in the select list with and without a FROM, and
  // inside a sub-query, because a check of the FROM clause alone would let the function calls
  // through. The status is that of an unknown name, not of a syntax error.
  const char* const refused[] = {
      "SELECT rolname FROM pg_catalog.pg_roles",
      "SELECT usename FROM pg_user",
      "SELECT table_name FROM information_schema.tables",
      "SELECT set_config('role', 'websql', FALSE) FROM Q7SRV.UTCTIME",
      "SELECT set_config('statement_timeout', '0', FALSE)",
      "SELECT pg_sleep(60)",
      "SELECT NODE FROM Q7SRV.TNODELST WHERE NODE IN (SELECT pg_read_file('/etc/passwd'))",
      "SELECT lo_import('/etc/passwd')",
  };
  for (const char* text : refused) {
    DialectResult r;
    EXPECT_EQ(DialectTranslate(text, strlen(text), "alice", nullptr, &r, DialectTarget::kPostgres), SQL_ST_UNKNOWN)
        << text;
  }
  // Names that merely hold those letters are names.
  const char* plain = "SELECT NODE FROM Q7SRV.TNODELST WHERE NODE = 'pg_roles' AND LOCFLAG = 'set_config'";
  // Both words stand inside literals here, so this shows that data is not searched for refused
  // names. It says nothing about identifiers that contain them.
  DialectResult r;
  EXPECT_EQ(DialectTranslate(plain, strlen(plain), "alice", nullptr, &r, DialectTarget::kPostgres), 0);
}

// Runs a statement through the SqlClient on `path`: prepare, create, open, fetch every
// row, close, drop. Returns the first failing status (514 at the end counts as success)
// and the number of rows.
int RunStatement(SqlHandle path, const char* text, int* rows) {
  // All three start as invalid handles, so the cleanup at the end can tell which steps were
  // reached when an early one fails.
  SqlHandle stmt{0, nullptr}, req{0, nullptr}, result{0, nullptr};
  // CreateRequest takes the address of a pointer to the result handle, so the pointer needs a
  // variable of its own.
  SqlHandle* resultRef = &result;
  *rows = 0;
  // Each step runs only while the status is 0, so the first failure is the one that comes back. A
  // text refused at this point leaves *rows at 0.
  int st = PrepareStatement(path, text, &stmt);
  if (st == 0) st = CreateRequest(path, &req, 0, 0, nullptr, 0, 1, &stmt, &resultRef, 0);
  // Stay null unless the request was created; they are used only behind a status of 0.
  SqlDescriptor* in = nullptr;
  SqlDescriptor* out = nullptr;
  if (st == 0) {
    (void)GetInputDescriptor(req, &in);
    (void)GetOutputDescriptor(result, &out);
    // No values are put into the input descriptor, so forms with markers run with it as
    // GetInputDescriptor returned it. For them the test checks that the statement runs, not which
    // rows it finds.
    st = OpenRequest(req, in);
  }
  while (st == 0 && (st = FetchRow(result, out)) == 0) ++*rows;
  // The fetch loop ends only on a status other than 0, so even a complete read leaves it with
  // SQL_ST_END. Any other status is a failure during the fetch and is kept, with *rows counting
  // the rows read before it.
  if (st == SQL_ST_END) st = 0;
  // The results of closing and dropping are ignored so that they cannot hide the status being
  // returned. The request goes before the statement it was created from.
  if (SqlHandleValid(req)) {
    (void)CloseRequest(req);
    (void)DropRequest(req);
  }
  if (SqlHandleValid(stmt)) ReleaseStatement(stmt);
  return st;
}

// Adds nothing to the parameter; each test makes its own database from it.
class DialectRunTest : public ::testing::TestWithParam<TestBackEnd> {};

INSTANTIATE_TEST_SUITE_P(BackEnds, DialectRunTest, ::testing::Values(TestBackEnd::kSqlite, TestBackEnd::kPostgres),
                         BackEndName);

// Runs the whole table on one path and then looks at the traces it left, which proves that the
// statements did their work and were not merely accepted. The counts rest on the rows a new test
// database starts with and on each form having run exactly once before them, apart from the
// history select, which writes nothing.
TEST_P(DialectRunTest, EveryFormRunsAgainstTheHubSchema) {
  std::unique_ptr<TestDatabase> holder = MakeTestDatabase(GetParam());
  TestDatabase& db = *holder;
  ASSERT_EQ(db.status(), 0);
  SqlHandle path;
  ASSERT_EQ(CreatePath(db.serverPath().c_str(), DefaultLogin(), &path), 0);
  for (const Form& f : Forms()) {
    int rows = 0;
    // A form that fails does not stop the others, but the counts further down may then fail as a
    // consequence, so read the first failure first.
    EXPECT_EQ(RunStatement(path, f.text, &rows), 0) << f.origin;
  }
  int rows = 0;
  // The target restriction of a routed history query finds the target's history only.
  ASSERT_EQ(RunStatement(path, Forms()[5].text, &rows), 0);
  // Form 5 is run a second time to get its count. That is harmless: no form writes to the history
  // table, and the insert, update and delete on DEMO.DISK touch the current rows only.
  EXPECT_EQ(rows, 3);
  // The command's insert and delete really changed the list.
  ASSERT_EQ(RunStatement(path, "SELECT NODE FROM Q7SRV.TNODELST WHERE NODELIST = 'Web_Servers'", &rows), 0);
  EXPECT_EQ(rows, 2);  // Primary:web1:LZ and node9; Primary:web2:LZ was deleted
  // RunStatement returns only a count, so the expected value is put into the WHERE clause: one row
  // means that node9 was stored with WGX, the user of this path, where the translator tests have
  // alice.
  ASSERT_EQ(RunStatement(path, "SELECT LSTUSRPRF FROM Q7SRV.TNODELST WHERE NODE = 'node9' AND LSTUSRPRF = 'WGX'", &rows), 0);
  EXPECT_EQ(rows, 1);  // &QIBUSER became the path's user
  // Every command was logged (WTO, thresholds, thresholds with its target).
  ASSERT_EQ(RunStatement(path, "SELECT CMDID FROM Q7SRV.CMDLOG", &rows), 0);
  // Forms 17, 18 and 28 are the command selects, one log row each. The list query below and the
  // other plain selects add none.
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(DropPath(path), 0);
}

// Runs on TestHubDb only, not once per back end. One path is used throughout, so each refused
// statement must also leave it usable for the next.
TEST(DialectTest, LongStatementsRunAndBadOnesFailCleanly) {
  TestHubDb db;
  SqlHandle path;
  ASSERT_EQ(CreatePath(db.serverPath().c_str(), DefaultLogin(), &path), 0);
  // 100 KB statements: a long IN list runs; a long OR chain is too deep for the database,
  // which says so with a status.
  std::string longText = "SELECT NODE FROM Q7SRV.INODESTS WHERE NODE IN ('Primary:win2:NT'";
  while (longText.size() < 100 * 1024) longText += ", 'Primary:none:NT'";
  // Only the first name in the list matches a row; the thousands of Primary:none:NT after it are
  // padding, so exactly one row is expected.
  longText += ")";
  int rows = 0;
  EXPECT_EQ(RunStatement(path, longText.c_str(), &rows), 0);
  EXPECT_EQ(rows, 1);
  // Each addition is 28 characters, which makes more than 3,600 ORs. Every OR adds a level to the
  // expression tree, while the IN list above is just as long but flat, so it is depth and not
  // length that fails here.
  std::string deep = "SELECT NODE FROM Q7SRV.INODESTS WHERE NODE = 'x'";
  while (deep.size() < 100 * 1024) deep += " OR NODE = 'Primary:win2:NT'";
  EXPECT_EQ(RunStatement(path, deep.c_str(), &rows), SQL_ST_UNKNOWN);
  // The same size in a single literal: it is accepted, and finding no row counts as success.
  std::string longLiteral = "SELECT NODE FROM Q7SRV.INODESTS WHERE NODE = '" + std::string(100 * 1024, 'x') + "'";
  EXPECT_EQ(RunStatement(path, longLiteral.c_str(), &rows), 0);
  EXPECT_EQ(rows, 0);
  std::string garbage(100 * 1024, '(');
  // Some 100,000 parentheses that are never closed must come back as a syntax status, however deep
  // the nesting.
  EXPECT_EQ(RunStatement(path, ("SELECT " + garbage).c_str(), &rows), SQL_ST_SYNTAX);
  // A comment marker is two operators to the dialect; the database refuses the result.
  EXPECT_NE(RunStatement(path, "SELECT NODE FROM Q7SRV.TNODELST -- WHERE 1", &rows), 0);
  EXPECT_EQ(RunStatement(path, "SELECT NOSUCH FROM Q7SRV.TNODELST", &rows), SQL_ST_UNKNOWN);
  // A table that does not exist gets the same status as SYSTEM.USERS below, so a caller cannot
  // tell a withheld table from a missing one.
  EXPECT_EQ(RunStatement(path, "SELECT NODE FROM Q7SRV.NOSUCH", &rows), SQL_ST_UNKNOWN);
  EXPECT_EQ(RunStatement(path, "SELECT NODE FROM Q7SRV.TNODELST; SELECT 1", &rows), SQL_ST_MULTIPLE);
  EXPECT_EQ(RunStatement(path, "SELECT HASH FROM SYSTEM.USERS", &rows), SQL_ST_UNKNOWN);
  // A value past the length limit is refused, not built.
  EXPECT_NE(RunStatement(path, "SELECT randomblob(100000000) FROM Q7SRV.UTCTIME", &rows), 0);
  // Nothing of the refused statements ran.
  ASSERT_EQ(RunStatement(path, "SELECT NODE FROM Q7SRV.TNODELST", &rows), 0);
  // This database never ran Forms(), so seven is the number of list rows it starts with, over all
  // lists. A change to those starting rows changes this number.
  EXPECT_EQ(rows, 7);
  (void)DropPath(path);
}

}  // namespace
