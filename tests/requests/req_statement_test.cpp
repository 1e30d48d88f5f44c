// The statement builder on its own: the statement each action makes of a record, the
// names it refuses (with the request error on the server), the statement that does not
// fit, parameter markers, and the text left empty after a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "requests/req_statement.h"
#include "tests/requests/support/req_env.h"

namespace {

// Runs the builder without a WSQL_Request around it, on the hub RequestEnv sets up, so a failure
// here points at the statement text and not at the database.
class StatementTest : public RequestEnv {
 protected:
  // Owns copies of what the builder and the server held, because both are locals of build() and
  // are gone when it returns. The -1 differs from the statuses the tests expect (0, 5, 6, 7).
  struct Built {
    int status = -1;
    WSQL_StatementBuilder::Kind kind = WSQL_StatementBuilder::KIND_SELECT;
    std::string sql, error;
  };
  // The builder gets the server through an atomic slot and not as a plain pointer, so the slot has
  // to outlive it. A refusal shows up in two places: the returned status, and the error message
  // left on the server, which stays "" when none was set.
  Built build(TestRecord& rec, const char* action, bool markers = false) {
    CaptureServer server;
    std::atomic<WSQL_HttpServer*> slot{&server};
    WSQL_StatementBuilder builder(hub_.get(), slot);
    WSQL_Table* table = WSQL_GetCatalog()->GetTable(rec.r.table);
    EXPECT_NE(table, nullptr) << rec.r.table;
    Built b;
    b.status = builder.build(&rec.r, action, table, markers, &b.kind);
    b.sql = builder.text();
    if (server.getErrorMessage() != nullptr) b.error = server.getErrorMessage();
    return b;
  }
};

TEST_F(StatementTest, EachActionMakesItsStatement) {
  using K = WSQL_StatementBuilder;
  // The expected texts are compared character by character, so the doubled and trailing blanks
  // count. With markers a ? stands where the quoted value would be: one for the select's filter,
  // two for the insert's values. The delete joins its filter and both column values with AND.
  struct Case {
    const char* name;
    const char* action;
    bool markers;
    WSQL_StatementBuilder::Kind kind;
    const char* sql;
  } cases[] = {
      {"select", "select", false, K::KIND_SELECT,
       "SELECT NODE,NODELIST FROM Q7SRV.TNODELST WHERE  NODE = \"Primary:web1:LZ\""},
      {"select, null action", nullptr, false, K::KIND_SELECT,
       "SELECT NODE,NODELIST FROM Q7SRV.TNODELST WHERE  NODE = \"Primary:web1:LZ\""},
      {"select with markers", "select", true, K::KIND_SELECT,
       "SELECT NODE,NODELIST FROM Q7SRV.TNODELST WHERE  NODE = ?"},
      {"insert", "INSERT", false, K::KIND_INSERT,
       "INSERT INTO Q7SRV.TNODELST AT (\"*HUB\") ( NODE,NODELIST) VALUES( \"a\", \"b\" )"},
      {"insert with markers", "insert", true, K::KIND_INSERT,
       "INSERT INTO Q7SRV.TNODELST AT (\"*HUB\") ( NODE,NODELIST) VALUES( ?, ? )"},
      {"update", "update", false, K::KIND_UPDATE,
       "UPDATE Q7SRV.TNODELST SET NODE =  \"a\",NODELIST =  \"b\" WHERE NODE =  \"Primary:web1:LZ\" "},
      {"delete", "Delete", false, K::KIND_DELETE,
       "DELETE FROM Q7SRV.TNODELST AT (\"*HUB\") WHERE  NODE = \"Primary:web1:LZ\" AND  NODE =  \"a\" AND  NODELIST =  \"b\""},
  };
  for (const Case& c : cases) {
    TestRecord rec;
    rec.table("Q7SRV.TNODELST").column("NODE").column("NODELIST").filter("NODE", "EQ", "Primary:web1:LZ");
    // Values pair with columns by position: "a" goes with NODE and "b" with NODELIST. The select
    // has columns without values.
    if (c.kind != K::KIND_SELECT) rec.value("a").value("b");
    Built b = build(rec, c.action, c.markers);
    EXPECT_EQ(b.status, 0) << c.name << ": " << b.error;
    EXPECT_EQ(b.kind, c.kind) << c.name;
    EXPECT_EQ(b.sql, c.sql) << c.name;
  }
}

// Each refusal has to leave an empty text as well as a status, so that a caller who misses the
// status has no half-built statement to run. The insert without values differs from the rest:
// status 5 and no message on the server, against 6 with a message.
TEST_F(StatementTest, RefusedRecordsLeaveNoStatement) {
  struct Case {
    const char* name;
    const char* action;
    const char* column;
    const char* filterColumn;  // null: no filter
    bool values;
    int status;
    const char* error;
  } cases[] = {
      {"column that is no identifier", "select", "NODE;DROP", nullptr, false, 6, "Invalid column name"},
      {"filter column that is no identifier", "select", "NODE", "NODE OR 1=1", false, 6, "Invalid column name"},
      {"update without a condition", "update", "NODE", nullptr, true, 6, "A delete or update needs a condition."},
      {"delete without a condition", "delete", "NODE", nullptr, false, 6, "A delete or update needs a condition."},
      {"insert without values", "insert", "NODE", nullptr, false, 5, ""},
      {"update of a column that is no identifier", "update", "NODE=1,X", "NODE", true, 6, "Invalid column name"},
  };
  for (const Case& c : cases) {
    TestRecord rec;
    rec.table("Q7SRV.TNODELST").column(c.column);
    // Update and delete without a filter are refused for the missing condition, so the update with
    // a bad column name gets a filter here; otherwise it could not show that the name itself is
    // refused.
    if (c.filterColumn != nullptr) rec.filter(c.filterColumn, "EQ", "x");
    if (c.values) rec.value("v");
    Built b = build(rec, c.action);
    EXPECT_EQ(b.status, c.status) << c.name;
    EXPECT_EQ(b.sql, "") << c.name;
    EXPECT_EQ(b.error, c.error) << c.name;
  }
}

TEST_F(StatementTest, PreBuiltStatementIsUsedWhenItFits) {
  // The two lengths stand on either side of the limit: a text of WSQL_SQL_TEXT_SIZE - 1 characters
  // still leaves room for the terminating null, one more does not.
  for (size_t length : {size_t{WSQL_SQL_TEXT_SIZE - 1}, size_t{WSQL_SQL_TEXT_SIZE}}) {
    std::string sql = "SELECT NODE FROM Q7SRV.TNODELST WHERE NODE = '";
    // The size is read before the append. The opening part has 46 characters, so length - 47
    // fillers and the closing quote bring the text to exactly the wanted length.
    sql += std::string(length - sql.size() - 1, 'x') + "'";
    ASSERT_EQ(sql.size(), length);
    TestRecord rec;
    rec.table("Q7SRV.TNODELST");
    rec.r.sql = rec.keep(sql);
    CaptureServer server;
    std::atomic<WSQL_HttpServer*> slot{&server};
    WSQL_StatementBuilder builder(hub_.get(), slot);
    WSQL_StatementBuilder::Kind kind;
    int status = builder.build(&rec.r, "select", WSQL_GetCatalog()->GetTable("Q7SRV.TNODELST"), false, &kind);
    if (length < WSQL_SQL_TEXT_SIZE) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(builder.text(), sql);
      // Tells that the text came ready-made in the record's sql field and was not put together
      // from columns and filters.
      EXPECT_TRUE(builder.clientStatement());
    } else {
      EXPECT_EQ(status, 7);
      // A statement that is too long is dropped whole, not cut, since a cut one could still run
      // with another meaning.
      EXPECT_STREQ(builder.text(), "");
    }
  }
}

TEST_F(StatementTest, OperatorNamesAndTheHubLabel) {
  struct Case {
    const char* name;
    const char* oper;
  } cases[] = {{"EQ", "="},   {"ne", "<>"},  {"Ge", ">="},   {"LE", "<="}, {"lt", "<"}, {"GT", ">"},
               {"and", "AND"}, {"OR", "OR"}, {"like", "LIKE"}, {"BETWEEN", ""}, {"", ""}};
  // Names match in any mix of cases. An unknown name such as BETWEEN gives an empty string and not
  // null, as does a null name below, so the result can be compared as text without a null check.
  for (const Case& c : cases) EXPECT_STREQ(WSQL_StatementBuilder::filterOper(c.name), c.oper) << c.name;
  EXPECT_STREQ(WSQL_StatementBuilder::filterOper(nullptr), "");
  // Outside the hub server the hub is "*HUB" in an AT list.
  EXPECT_STREQ(WSQL_StatementBuilder::hubNodeLabel(hub_.get()), "*HUB");
  EXPECT_STREQ(WSQL_StatementBuilder::hubNodeLabel(nullptr), "*HUB");
}

}  // namespace
