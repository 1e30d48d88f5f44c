// The rules every statement of a request runs under: what it may use (the database's
// internals, pragmas, schema changes and functions outside the allow-list are refused
// with their status) and the statement time-out. (The interrupt of runs in flight:
// statement_interrupt_mt_test.cpp.)
#include <gtest/gtest.h>

#include <string>

#include "platform/sqlclient.h"
#include "tests/support/test_hub_db.h"
#include "tests/platform/sqlclient/support/statement.h"

namespace {

// A join of the list with itself sixteen times: rows for hours, each one a short step.
const char kEndlessRows[] =
    "SELECT a.NODE FROM Q7SRV.TNODELST a, Q7SRV.TNODELST b, Q7SRV.TNODELST c, Q7SRV.TNODELST d, "
    "Q7SRV.TNODELST e, Q7SRV.TNODELST f, Q7SRV.TNODELST g, Q7SRV.TNODELST h, Q7SRV.TNODELST i, "
    "Q7SRV.TNODELST j, Q7SRV.TNODELST k, Q7SRV.TNODELST l, Q7SRV.TNODELST m, Q7SRV.TNODELST n, "
    "Q7SRV.TNODELST o, Q7SRV.TNODELST p";

class StatementRules : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.status(), 0);
    ASSERT_EQ(CreatePath(db_.serverPath().c_str(), DefaultLogin(), &path_), 0);
  }
  void TearDown() override {
    if (SqlHandleValid(path_)) (void)DropPath(path_);
  }
  TestHubDb db_;
  SqlHandle path_{0, nullptr};
};

TEST_F(StatementRules, OnlyTheSystemsTablesAndAllowedFunctionsAreReachable) {
  struct Case {
    const char* text;
    int status;
  };
  const Case cases[] = {
      // The database's internals: refused, whether the translation or the database says so.
      {"SELECT fts3_tokenizer('simple') FROM Q7SRV.TNODELST", SQL_ST_NOT_ALLOWED},
      {"SELECT NODE FROM Q7SRV.TNODELST WHERE NODE = hex(fts3_tokenizer('simple'))", SQL_ST_NOT_ALLOWED},
      {"SELECT load_extension('/tmp/none.so') FROM Q7SRV.TNODELST", SQL_ST_NOT_ALLOWED},
      {"SELECT sqlite_version() FROM Q7SRV.TNODELST", SQL_ST_NOT_ALLOWED},
      {"SELECT sqlite_compileoption_get(0) FROM Q7SRV.TNODELST", SQL_ST_NOT_ALLOWED},
      {"SELECT NODE FROM Q7SRV.TNODELST WHERE NODE IN (SELECT value FROM json_each('[1]'))", SQL_ST_NOT_ALLOWED},
      {"PRAGMA writable_schema = 1", SQL_ST_SYNTAX},
      {"ATTACH DATABASE '/tmp/other.db' AS other", SQL_ST_SYNTAX},
      {"CREATE TABLE Q7SRV.MADE (A INTEGER)", SQL_ST_SYNTAX},
      {"CREATE VIRTUAL TABLE Q7SRV.TEXTS USING fts4(a)", SQL_ST_SYNTAX},
      {"DROP TABLE Q7SRV.TNODELST", SQL_ST_SYNTAX},
      {"SELECT USERID, HASH FROM SYSTEM.USERS", SQL_ST_UNKNOWN},
      {"SELECT NAME, VALUE FROM SYSTEM.SETTINGS", SQL_ST_UNKNOWN},
      // What requests use.
      {"SELECT NODE, NODELIST FROM Q7SRV.TNODELST ORDER BY NODE", 0},
      {"SELECT count(*), max(NODE), min(NODE), group_concat(NODE) FROM Q7SRV.TNODELST", 0},
      {"SELECT L.NODE, S.NODE FROM Q7SRV.TNODELST L, Q7SRV.INODESTS S WHERE L.NODE = S.NODE", 0},
      {"SELECT upper(NODE), lower(NODE), substr(NODE, 1, 2), length(NODE), coalesce(NODE, 'x'), "
       "ifnull(NODE, 'y'), trim(NODE), replace(NODE, 'a', 'b'), instr(NODE, 'a'), typeof(NODE) FROM Q7SRV.TNODELST",
       0},
      {"SELECT abs(-1), round(2.5), printf('%d', 3), strftime('%Y', 'now'), datetime('now'), julianday('now') "
       "FROM Q7SRV.TNODELST",
       0},
      {"SELECT TIMESTAMP FROM Q7SRV.UTCTIME", 0},
      {"INSERT INTO Q7SRV.TNODELST (NODE, NODELIST) VALUES ('rules1', 'Rules_List')", 0},
      {"UPDATE Q7SRV.TNODELST SET NODETYPE = 'V' WHERE NODE = 'rules1'", 0},
      {"DELETE FROM Q7SRV.TNODELST WHERE NODE = 'rules1'", 0},
      {"SELECT count(*) FROM Q7SRV.TNODELST WHERE NODE IN "
       "(WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM r WHERE n < 10) SELECT n FROM r)",
       0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunOnce(path_, c.text), c.status) << c.text;
  }
  // A refused text stays refused when it comes again (nothing of it is kept for reuse),
  // and an allowed one still runs after it.
  EXPECT_EQ(RunOnce(path_, cases[0].text), SQL_ST_NOT_ALLOWED);
  EXPECT_EQ(RunOnce(path_, "SELECT NODE FROM Q7SRV.TNODELST"), 0);
}

TEST_F(StatementRules, ARunPastTheTimeOutEnds) {
  ScopedSqlTimeout timeout("200");
  struct Case {
    const char* text;
    const char* what;
  };
  // One long step, and many short ones: the time-out counts the time spent in the database.
  const Case cases[] = {{kRunawayStatement, "one step that never ends"}, {kEndlessRows, "rows without end"}};
  for (const Case& c : cases) {
    int rows = 0;
    EXPECT_EQ(RunOnce(path_, c.text, &rows), SQL_ST_TIMEOUT) << c.what;
  }
  // The connection serves the next statement as before.
  int rows = 0;
  EXPECT_EQ(RunOnce(path_, "SELECT NODE FROM Q7SRV.TNODELST", &rows), 0);
  EXPECT_GT(rows, 0);
}

}  // namespace
