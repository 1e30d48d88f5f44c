// Rows written as XML from the demo hub database: numbers, scaled and enumerated values,
// national text, CDATA, unknown result columns, nested RESULTS tables, the SYSTEM.SYSTABLES
// title, the insert answer and the events form.
#include <gtest/gtest.h>

#include <string>

#include "tests/requests/support/req_env.h"
#include "tests/support/text_cuts.h"

namespace {

using RowsTest = RequestEnv;

TEST_F(RowsTest, ScaledEnumeratedAndNationalValues) {
  TestRecord proc;
  proc.table("DEMO.PROCESS").column("PID").column("NAME").column("USERNAME").column("CPUPCT");
  proc.filter("ORIGINNODE", "EQ", "Primary:win2:NT");
  Outcome o = run(proc);
  ASSERT_EQ(o.fetch, 0) << o.error;
  EXPECT_TRUE(Contains(o.xml, "<TABLE name=\"DEMO.PROCESS\">\n<OBJECT>Demo_Process</OBJECT>\n<DATA>\n<ROW>\n")) << o.xml;
  EXPECT_TRUE(Contains(o.xml, "<Process_ID dt=\"number\">2210</Process_ID>\n")) << o.xml;
  EXPECT_TRUE(Contains(o.xml, "<CPU_Percent dt=\"number\">93.00</CPU_Percent>\n")) << o.xml;
  EXPECT_TRUE(Contains(o.xml, "<CPU_Percent dt=\"number\">3.20</CPU_Percent>\n")) << o.xml;
  // National text with bytes above 127 is written plainly.
  EXPECT_TRUE(Contains(o.xml, "<User_Name>J\xC3\xBCrgen</User_Name>\n")) << o.xml;
  EXPECT_TRUE(o.xml.size() > 10 && o.xml.compare(o.xml.size() - 17, 17, "</DATA>\n</TABLE>\n") == 0) << o.xml;

  TestRecord disk;
  disk.table("DEMO.DISK").column("MOUNTPT").column("STATE").filter("ORIGINNODE", "EQ", "Primary:web1:LZ");
  o = run(disk);
  ASSERT_EQ(o.fetch, 0) << o.error;
  EXPECT_TRUE(Contains(o.xml, "<Mount_Point>/var</Mount_Point>\n<Disk_State dt=\"number\">Degraded</Disk_State>")) << o.xml;
  EXPECT_TRUE(Contains(o.xml, "<Mount_Point>/</Mount_Point>\n<Disk_State dt=\"number\">Online</Disk_State>")) << o.xml;
}

TEST_F(RowsTest, TextThatXmlCannotHoldGoesIntoCdata) {
  ASSERT_EQ(exec("INSERT INTO DEMO.DISK (ORIGINNODE, MOUNTPT, STATE) VALUES (\"n\", \"a&b\", 0)"), 0);
  ASSERT_EQ(exec("INSERT INTO DEMO.DISK (ORIGINNODE, MOUNTPT, STATE) VALUES (\"n\", \"x]]><y/>\", 0)"), 0);
  ASSERT_EQ(exec("INSERT INTO DEMO.DISK (ORIGINNODE, MOUNTPT, STATE) VALUES (\"n\", \"caf\xC3\xA9\", 0)"), 0);
  std::string longValue(300, 'v');
  TestRecord rec;
  rec.table("DEMO.DISK").column("MOUNTPT").filter("ORIGINNODE", "EQ", "n");
  Outcome o = run(rec);
  ASSERT_EQ(o.fetch, 0) << o.error;
  EXPECT_TRUE(Contains(o.xml, "<Mount_Point><![CDATA[a&b]]></Mount_Point>")) << o.xml;
  // A character value with bytes above 127 also goes into CDATA.
  EXPECT_TRUE(Contains(o.xml, "<Mount_Point><![CDATA[caf\xC3\xA9]]></Mount_Point>")) << o.xml;
  // The end of a section inside the value cannot close it early.
  EXPECT_TRUE(Contains(o.xml, "<Mount_Point><![CDATA[x]]]]><![CDATA[><y/>]]></Mount_Point>")) << o.xml;
}

// Values longer than a word: a character XML cannot hold plainly sends the value into
// CDATA wherever it stands; tab, newline and return do not.
TEST_F(RowsTest, WhereverTheCharacterStandsInALongValueItGoesIntoCdata) {
  struct Case {
    std::string value;
    bool cdata;
  } cases[] = {
      {"<bcdefghijklmnop", true},      {"abcdefg&ijklmnop", true},  {"abcdefgh>ijklmnop", true},
      {"abcdefghijklmno\"", true},     {"abcdefghijklmnop'", true}, {"abcdefghij\x01klmnop", true},
      {"abcdefghij\xC3\xA9klmnop", true}, {"abcdefgh\tijklmnop", false}, {"abcdefgh\nijkl\rmnop", false},
      {"plain_text_value_of_24_b", false}, {"short", false},
  };
  for (const Case& c : cases) {
    std::string literal = c.value;
    for (size_t at = literal.find('"'); at != std::string::npos; at = literal.find('"', at + 2)) literal.insert(at, 1, '"');
    std::string sql = "INSERT INTO DEMO.DISK (ORIGINNODE, MOUNTPT, STATE) VALUES (\"w\", \"" + literal + "\", 0)";
    ASSERT_EQ(exec(sql.c_str()), 0) << sql;
  }
  TestRecord rec;
  rec.table("DEMO.DISK").column("MOUNTPT").filter("ORIGINNODE", "EQ", "w");
  Outcome o = run(rec);
  ASSERT_EQ(o.fetch, 0) << o.error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string shown = c.cdata ? "<![CDATA[" + c.value + "]]>" : c.value;
    EXPECT_TRUE(Contains(o.xml, "<Mount_Point>" + shown + "</Mount_Point>")) << o.xml;
  }
}

TEST_F(RowsTest, LongValuesAreWrittenWhole) {
  std::string value(256, 'm');
  std::string sql = "INSERT INTO DEMO.DISK (ORIGINNODE, MOUNTPT, STATE) VALUES (\"long\", \"" + value + "\", 0)";
  ASSERT_EQ(exec(sql.c_str()), 0);
  std::string results = "USR=" + std::string(4000, 'r') + "~";
  sql = "INSERT INTO Q7SRV.TSITSTSH (SITNAME, ORIGINNODE, ATOMIZE, DELTASTAT, RESULTS, NODE) VALUES "
        "(\"Disk_Full\", \"Primary:web2:LZ\", \"" + std::string(128, 'a') + "\", \"Y\", \"" + results + "\", \"HUB_LOCAL\")";
  ASSERT_EQ(exec(sql.c_str()), 0);
  TestRecord rec;
  rec.table("DEMO.DISK").column("MOUNTPT").filter("ORIGINNODE", "EQ", "long");
  Outcome o = run(rec);
  EXPECT_TRUE(Contains(o.xml, "<Mount_Point>" + value + "</Mount_Point>")) << o.xml.size();
  TestRecord sit;
  sit.table("Q7SRV.TSITSTSH").column("RESULTS").column("ATOMIZE").filter("ORIGINNODE", "EQ", "Primary:web2:LZ");
  o = run(sit);
  EXPECT_TRUE(Contains(o.xml, results)) << o.xml.size();
  EXPECT_TRUE(Contains(o.xml, std::string(128, 'a'))) << o.xml.size();
}

TEST_F(RowsTest, ResultColumnTheTableLacksIsWrittenUnderItsOwnName) {
  TestRecord rec;
  rec.table("DEMO.DISK").column("MOUNTPT").column("ROWID").filter("MOUNTPT", "EQ", "C:");
  Outcome o = run(rec);
  ASSERT_EQ(o.fetch, 0) << o.error << " " << o.sql;
  EXPECT_TRUE(Contains(o.xml, "<Mount_Point>C:</Mount_Point>\n<rowid dt=\"number\">")) << o.xml;
  EXPECT_TRUE(Contains(o.xml, "</rowid>\n</ROW>")) << o.xml;
}

TEST_F(RowsTest, NestedResultsWithPredicate) {
  ASSERT_EQ(exec("INSERT INTO Q7SRV.TSITSTSH (SITNAME, ORIGINNODE, DELTASTAT, RESULTS, NODE) VALUES (\"Nested\", "
                 "\"n\", \"Y\", \"*PREDICATE=A>1;DISK.MOUNTPT=/a;DISK.USEDMB=5~DISK.MOUNTPT=/b;DISK.USEDMB=6~"
                 "PROCESS.PID=7~\", \"HUB_LOCAL\")"),
            0);
  TestRecord rec;
  rec.table("Q7SRV.TSITSTSH").column("RESULTS").filter("SITNAME", "EQ", "Nested");
  rec.r.parseResults = 1;
  Outcome o = run(rec);
  ASSERT_EQ(o.fetch, 0) << o.error;
  const std::string expected =
      "<PREDICATE>A&gt;1</PREDICATE>\n"
      "<TABLE name=\"DEMO.DISK\">\n<OBJECT>Demo_Disk</OBJECT>\n<DATA>\n<ROW>\n"
      "<Mount_Point>/a</Mount_Point><Used_MB>5</Used_MB></ROW>\n"
      "<ROW>\n<Mount_Point>/b</Mount_Point><Used_MB>6</Used_MB></ROW>\n"
      "<ROW>\n</ROW>\n</DATA>\n</TABLE>\n"
      "<TABLE name=\"DEMO.PROCESS\">\n<OBJECT>Demo_Process</OBJECT>\n<DATA>\n<ROW>\n"
      "<Process_ID>7</Process_ID></ROW>\n</DATA>\n</TABLE>\n";
  EXPECT_TRUE(Contains(o.xml, expected)) << o.xml;

  // Without the flag the same value is plain text.
  TestRecord plain;
  plain.table("Q7SRV.TSITSTSH").column("RESULTS").filter("SITNAME", "EQ", "Nested");
  o = run(plain);
  EXPECT_FALSE(Contains(o.xml, "<PREDICATE>")) << o.xml;
  EXPECT_TRUE(Contains(o.xml, "<![CDATA[*PREDICATE=A>1;")) << o.xml;
}

TEST_F(RowsTest, MalformedNestedResultsStopOnlyTheNestedPart) {
  ASSERT_EQ(exec("INSERT INTO Q7SRV.TSITSTSH (SITNAME, ORIGINNODE, DELTASTAT, RESULTS, NODE) VALUES (\"Bad\", "
                 "\"n\", \"Y\", \"*PREDICATE no semicolon~\", \"HUB_LOCAL\")"),
            0);
  TestRecord rec;
  rec.table("Q7SRV.TSITSTSH").column("RESULTS").column("SITNAME").filter("SITNAME", "EQ", "Bad");
  rec.r.parseResults = 1;
  Outcome o = run(rec);
  ASSERT_EQ(o.fetch, 0) << o.error;
  EXPECT_TRUE(Contains(o.xml, "<ROW>\n<Results></Results>\n<Situation_Name>Bad</Situation_Name>")) << o.xml;
}

TEST_F(RowsTest, SystemTablesRowsGetTheirTitle) {
  TestRecord rec;
  rec.table("SYSTEM.SYSTABLES").column("APPL_NAME").column("TABL_NAME").filter("APPL_NAME", "EQ", "DEMO");
  Outcome o = run(rec);
  ASSERT_EQ(o.fetch, 0) << o.error;
  EXPECT_TRUE(Contains(o.xml, "DISK</Table_Name>\n<Title>Demo_Disk</Title></ROW>\n")) << o.xml;
  EXPECT_TRUE(Contains(o.xml, "PROCESS</Table_Name>\n<Title>Demo_Process</Title></ROW>\n")) << o.xml;
}

TEST_F(RowsTest, EmptyAnswersAndTheInsertAnswer) {
  TestRecord none;
  none.table("DEMO.DISK").column("MOUNTPT").filter("ORIGINNODE", "EQ", "nobody");
  Outcome o = run(none);
  EXPECT_EQ(o.xml, "<TABLE name=\"DEMO.DISK\">\n<OBJECT>Demo_Disk</OBJECT>\n\n</TABLE>\n");
  TestRecord insert;
  insert.table("DEMO.DISK").column("ORIGINNODE").column("MOUNTPT").value("new").value("/n");
  o = run(insert, "insert");
  ASSERT_EQ(o.fetch, 0) << o.error << o.sql;
  EXPECT_EQ(o.xml, "<TABLE name=\"DEMO.DISK\">\n<OBJECT>Demo_Disk</OBJECT>\n<DATA>\n<ROW>\n<RC>0</RC></ROW>\n</DATA>\n\n</TABLE>\n");
  TestRecord check;
  check.table("DEMO.DISK").column("MOUNTPT").filter("ORIGINNODE", "EQ", "new");
  EXPECT_TRUE(Contains(run(check).xml, "<Mount_Point>/n</Mount_Point>"));
}

TEST_F(RowsTest, EventsForm) {
  ASSERT_EQ(exec("INSERT INTO Q7SRV.TSITSTSH (SITNAME, ORIGINNODE, ATOMIZE, DELTASTAT, NODE) VALUES "
                 "(\"Disk_Full\", \"Primary:web2:LZ\", \"a<b\", \"N\", \"HUB_LOCAL\")"),
            0);
  ASSERT_EQ(exec("INSERT INTO Q7SRV.TSITSTSH (SITNAME, ORIGINNODE, DELTASTAT, NODE) VALUES "
                 "(\"No_Templates\", \"Primary:web2:LZ\", \"Y\", \"HUB_LOCAL\")"),
            0);
  TestRecord rec;
  rec.table("Q7SRV.TSITSTSH");
  Outcome o = run(rec, "events");
  ASSERT_EQ(o.fetch, 0) << o.error << o.sql;
  const std::string diskFull =
      "<DATA>\n<Situation name='Disk_Full' atom='/var' gbltime='1261220080000000' lcltime='1261220080000000' "
      "origin='Primary:web1:LZ' node='HUB_LOCAL' deltastat='Y'><MO name='";
  ASSERT_TRUE(Contains(o.xml, diskFull)) << o.xml;
  // Both templates of the situation name a managed object on the origin node (in the
  // order the template query gives them).
  std::string first = o.xml.substr(o.xml.find(diskFull), o.xml.find("</Situation>") - o.xml.find(diskFull));
  EXPECT_TRUE(Contains(first, "<MO name='Web storage' state='Critical' />")) << first;
  EXPECT_TRUE(Contains(first, "<MO name='Order service' state='Warning' />")) << first;
  const std::string highCpu =
      "</Situation><Situation name='High_CPU' atom='' gbltime='1261220081500000' lcltime='1261220081500000' "
      "origin='Primary:win2:NT' node='HUB_LOCAL' deltastat='Y'><MO name='Order service' state='Warning' />"
      "</Situation>";
  EXPECT_TRUE(Contains(o.xml, highCpu)) << o.xml;
  EXPECT_TRUE(Contains(o.xml, "deltastat='A'><MO name='Order service' state='Warning' /></Situation></DATA>\n</TABLE>\n"))
      << o.xml;
  // The N row and the situation without templates write nothing.
  EXPECT_FALSE(Contains(o.xml, "a&lt;b")) << o.xml;
  EXPECT_FALSE(Contains(o.xml, "No_Templates")) << o.xml;
}

}  // namespace
