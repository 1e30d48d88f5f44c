// Method defaults: the fixed tables, implied columns, composed RESULTS texts, the second
// statement of status updates, and the command filters of WTO and thresholds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/requests/support/prs_fixture.h"

namespace {

// Wraps a method's XML in an envelope, parses it, fills in what the method implies and checks the
// resulting record. The run helper does the first three steps and leaves the outcome in the status
// member, while the returned object gives access to table, column and value pairs, filters, second
// statement and error text. Hub and buffer are shared by the runs of one test, so each result is
// checked before the next run. Status updates and activations are checked as column values,
// console and threshold commands as filters on a command table.
class Defaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { UseShippedAttributeFiles(); }
  // Parses the method and runs its defaults; the result is in `status`.
  std::unique_ptr<Parsed> run(const std::string& inner) {
    auto p = std::make_unique<Parsed>(Envelope(inner));
    // A failed parse is reported but does not stop the helper; the defaults still run on that
    // record.
    EXPECT_EQ(p->status, 0) << inner;
    status = WSQL_SetupMethodDefaults(&p->server, hub.get(), &p->record, buffer, sizeof buffer,
                                      p->record.methods & WSQL_M_SOAP_MASK);
    return p;
  }
  std::unique_ptr<WSQL_Hub> hub = TestHub();
  char buffer[WSQL_DEFAULTS_BUFFER];
  // No test expects -1, so a status that was never set cannot pass for a result.
  int status = -1;
};

TEST_F(Defaults, AlertWithoutData) {
  auto p = run("<QW_Alert><name>SIT1</name><source>N1</source><item>i</item><type>sampled</type>"
               "<userid>bob</userid></QW_Alert>");
  ASSERT_EQ(status, 0);
  EXPECT_STREQ(p->record.table, "Q7SRV.TSITSTSH");
  EXPECT_EQ(p->record.flags & 0x10800000u, 0x00800000u);  // values bound, no second statement
  EXPECT_EQ(p->pair("DELTASTAT"), "Y");
  // The user comes first, a fixed text stands in for the missing data, and a tilde ends the value.
  EXPECT_EQ(p->pair("RESULTS"), "USR=bob;DATA=No data was provided~");
  // The time comes from the clock, so just its length of 16 characters can be checked.
  EXPECT_EQ(p->pair("LCLTMSTMP").size(), 16u);
  EXPECT_EQ(p->pair("GBLTMSTMP").size(), 16u);
  EXPECT_EQ(p->pair("LOCFLAG"), "  ");
  // The hub's own node, although the alert names N1 as its source.
  EXPECT_EQ(p->pair("NODE"), "HUBNODE");
  EXPECT_EQ(p->record.subSql, nullptr);
  // Columns and values are matched by position, so their counts must agree.
  EXPECT_EQ(p->record.numColumns, static_cast<uint32_t>(p->record.numValues));
}

TEST_F(Defaults, AcknowledgeWithOnlyANameGetsTheSecondStatement) {
  auto p = run("<QW_Acknowledge><name>SIT\"1</name><userid>bob</userid></QW_Acknowledge>");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(p->record.flags & 0x10000000u, 0x10000000u);
  // These four lead the record's columns in the order in which the second statement selects them;
  // a change to one order needs the same change to the other.
  const char* order[] = {"SITNAME", "ORIGINNODE", "ATOMIZE", "TYPE"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p->column(i), order[i]);
  // No source was given, so the value is bound empty, and the second statement selects ORIGINNODE
  // from the current status row.
  EXPECT_EQ(p->value(1), "");
  EXPECT_EQ(p->pair("DELTASTAT"), "A");
  EXPECT_EQ(p->pair("RESULTS"), "USR=bob~");
  // The situation name's quote is doubled inside the literal.
  EXPECT_STREQ(p->record.subSql,
               "SELECT SITNAME, ORIGINNODE, ATOMIZE, TYPE, DELTASTAT FROM Q7SRV.ISITSTSH AT (\"*HUB\") "
               "WHERE SITNAME = \"SIT\"\"1\" AND DELTASTAT = \"Y\"");
}

TEST_F(Defaults, AcknowledgeWithExpireAndText) {
  auto p = run("<QW_Acknowledge><name>S</name><source>N1</source><item>I</item><expire>1261231000000000</expire>"
               "<data>seen</data><userid>bob</userid></QW_Acknowledge>");
  ASSERT_EQ(status, 0);
  // The expiry given by the client becomes the global timestamp in place of the current time.
  EXPECT_EQ(p->pair("GBLTMSTMP"), "1261231000000000");
  std::string results = p->pair("RESULTS");
  // Searching backwards from position 0 tests for a prefix. The GTM value after it varies with the
  // clock, so the text is checked on either side of it.
  EXPECT_EQ(results.rfind("USR=bob;IUS=bob;GTM=", 0), 0u) << results;
  EXPECT_NE(results.find(";EXP=1261231000000000;TXT=seen;~"), std::string::npos) << results;
  // A given source and item narrow the second statement; with a name alone these conditions are
  // absent.
  EXPECT_NE(std::string(p->record.subSql).find(" AND ORIGINNODE = \"N1\" AND ATOMIZE = N\"I\""), std::string::npos);
}

TEST_F(Defaults, ResultsElementAndDataItems) {
  auto given = run("<QW_Reset><name>S</name><results>r</results><timestamp>1261219121721000</timestamp></QW_Reset>");
  ASSERT_EQ(status, 0);
  // A given results text is taken as it stands, with no user prefix and no closing tilde.
  EXPECT_EQ(given->pair("RESULTS"), "r");
  EXPECT_EQ(given->pair("LCLTMSTMP"), "1261219121721000");
  EXPECT_EQ(given->pair("DELTASTAT"), "N");

  auto items = run("<QW_Alert><name>S1</name><source>N</source><data><Demo_Disk.Used_MB>7</Demo_Disk.Used_MB>"
                   "</data></QW_Alert>");
  ASSERT_EQ(status, 0);
  // Data made of elements is turned into a predicate: the attribute names are replaced by table
  // and column names, so Demo_Disk.Used_MB with 7 becomes DISK.USEDMB=7.
  EXPECT_EQ(items->pair("RESULTS"), "*PREDICATE=SYSTEM.PARMA(\"SITNAME\", \"S1\", 2);DISK.USEDMB=7~");

  // One case for each stage of resolving a name: no dot between object and attribute, an unknown
  // object, and an unknown attribute of a known object.
  struct Case {
    const char* item;
    const char* message;
  } cases[] = {
      {"<Used_MB>7</Used_MB>", "Invalid alert attribute.  Must be of form object.attribute."},
      {"<Nothing.Used_MB>7</Nothing.Used_MB>", "Invalid alert attribute.  Object name not found."},
      {"<Demo_Disk.Nope>7</Demo_Disk.Nope>", "Invalid alert attribute.  Attribute name not found."},
  };
  for (const Case& c : cases) {
    auto bad = run(std::string("<QW_Alert><name>S1</name><source>N</source><data>") + c.item + "</data></QW_Alert>");
    EXPECT_EQ(status, 1) << c.item;
    EXPECT_EQ(bad->error(), c.message) << c.item;
  }
}

TEST_F(Defaults, TooLongForTheBufferIsRefused) {
  // Long enough to exceed the defaults buffer: the request must fail with status 7 and not go on
  // with a shortened text.
  std::string data(5000, 'x');
  auto p = run("<QW_Alert><name>S</name><source>N</source><data>" + data + "</data></QW_Alert>");
  EXPECT_EQ(status, 7);
  EXPECT_TRUE(p->server.isRequestErrorSet());
}

TEST_F(Defaults, WtoCommand) {
  auto p = run("<QW_WTO><data>Disk full</data><userid>operator12345</userid></QW_WTO>");
  ASSERT_EQ(status, 0);
  EXPECT_STREQ(p->record.table, "Q7SRV.CLACTLCL");
  // The command travels as filters: the first carries the user, the second the command text.
  ASSERT_EQ(p->record.numFilters, 2);
  EXPECT_STREQ(p->record.filters[0].column, "ACTSECURE");
  // The user is cut to ten characters, here from thirteen.
  EXPECT_STREQ(p->record.filters[0].value, "operator12");
  EXPECT_STREQ(p->record.filters[1].column, "CLCMD");
  EXPECT_STREQ(p->record.filters[1].oper, "EQ");
  // Severity and category were not given, so each is written as one blank and the layout of the
  // command stays the same.
  EXPECT_STREQ(p->record.filters[1].value, "message:severity= ;Category= ;message=Disk full");
}

TEST_F(Defaults, Activation) {
  auto p = run("<QW_Deactivate><name>P</name><type>situation</type><userid>bob</userid></QW_Deactivate>");
  ASSERT_EQ(status, 0);
  EXPECT_STREQ(p->record.table, "Q7SRV.TOBJACCL");
  // Deactivation writes T and activation R into the same column.
  EXPECT_EQ(p->pair("OPERATION"), "T");
  EXPECT_EQ(p->pair("NODEL"), "HUBNODE");
  EXPECT_EQ(p->pair("LSTUSRPRF"), "bob");
  EXPECT_EQ(p->pair("QIBCLASSID"), "5625");
  EXPECT_EQ(p->pair("LSTDATE"), " ");
  auto a = run("<QW_Activate><name>P</name><type>policy</type><source>N9</source></QW_Activate>");
  EXPECT_EQ(a->pair("OPERATION"), "R");
  // A given source replaces the hub node that the first request fell back to.
  EXPECT_EQ(a->pair("NODEL"), "N9");
}

TEST_F(Defaults, ThresholdCommands) {
  // The key's threshold and the default are separate: 90 applies under MOUNTPT /var, while 80 goes
  // into the default element outside the key. The name's escaped character is decoded by the parse
  // and must be escaped again in the command.
  auto key = run("<QW_Thresholds><target>N1</target><name>SIT&lt;1</name><keyname>Demo_Disk.Mount_Point</keyname>"
                 "<keyvalue>/var</keyvalue><thresholdname>Demo_Disk.Used_MB</thresholdname>"
                 "<thresholdvalue>90</thresholdvalue><thresholddefault>80</thresholddefault></QW_Thresholds>");
  ASSERT_EQ(status, 0);
  EXPECT_STREQ(key->record.table, "Q7SRV.CLACTRMT");
  ASSERT_EQ(key->record.numFilters, 2);
  EXPECT_STREQ(key->record.filters[1].value,
               "thresh:<?xml version=\"1.0\"?><overrides><situation name=\"SIT&lt;1\"><key column=\"MOUNTPT\" "
               "value=\"/var\"><threshold column=\"USEDMB\">90</threshold></key><default><threshold "
               "column=\"USEDMB\">80</threshold></default></situation></overrides>");

  // A client's own overrides document is written out anew: the XML declaration is added and the
  // empty situation element gets a closing tag.
  auto overrides = run("<QW_Thresholds><target>N1</target><overrides><situation name=\"S\"/></overrides>"
                       "</QW_Thresholds>");
  ASSERT_EQ(status, 0);
  EXPECT_STREQ(overrides->record.filters[1].value,
               "thresh:<?xml version=\"1.0\"?><overrides><situation name=\"S\"></situation></overrides>");
  // Markup characters of the overrides document stay escaped in the command.
  auto marked = run("<QW_Thresholds><target>N1</target><overrides><situation name=\"S&lt;1&quot;&amp;\">"
                    "a &amp; b &lt;c&gt;</situation></overrides></QW_Thresholds>");
  ASSERT_EQ(status, 0);
  EXPECT_STREQ(marked->record.filters[1].value,
               "thresh:<?xml version=\"1.0\"?><overrides><situation name=\"S&lt;1&quot;&amp;\">"
               "a &amp; b &lt;c&gt;</situation></overrides>");

  // The third case has a valid threshold name, so the key name is what gets refused.
  struct Case {
    const char* inner;
    const char* message;
  } cases[] = {
      {"<thresholdname>Used_MB</thresholdname>",
       "Missing or Invalid Object for key, threshold Name for QW_Thresholds method."},
      {"<thresholdname>Demo_Disk.Nope</thresholdname>", "Invalid thresholdname for QW_Thresholds method."},
      {"<keyname>Demo_Disk.Nope</keyname><keyvalue>1</keyvalue><thresholdname>Demo_Disk.Used_MB</thresholdname>",
       "Invalid keyname for QW_Thresholds method."},
  };
  for (const Case& c : cases) {
    // Target, name and value are supplied here so that the part under test is the one thing wrong
    // with the request.
    auto bad = run(std::string("<QW_Thresholds><target>N1</target><name>S</name>") + c.inner +
                   "<thresholdvalue>1</thresholdvalue></QW_Thresholds>");
    EXPECT_EQ(status, 400) << c.inner;
    EXPECT_EQ(bad->error(), c.message) << c.inner;
  }
}

}  // namespace
