// Every answer the request writes is well-formed XML that the system's own XML model reads
// back: names and states of the events form are escaped, result columns whose names are
// not XML names get element names by one rule, query-string keys too.
#include <gtest/gtest.h>

#include <string>

#include "foundation/xmlxp.h"
#include "tests/hub/support/req_env.h"

namespace {

using AnswersTest = RequestEnv;

// Checks the XML a request writes in two ways: as raw text, for the exact escaped or rewritten
// form, and through the XML model, for the value a reader gets back. The first two tests send a
// TestRecord through run and look at the Outcome. The query-string test drives a WSQL_Request by
// hand, because the keys come from a server object it has to fill first. The last test calls the
// naming function directly, so the rule behind the other answers is pinned down without a database
// row.
bool Has(const std::string& xml, const std::string& part) { return xml.find(part) != std::string::npos; }

int Parse(WGX_XML& doc, const std::string& xml) { return doc.parseMessage(xml.data(), static_cast<uint32_t>(xml.size())); }

// The value of attribute `attr` of the first `element` whose attribute `key` is `value`
// ("<none>" when there is no such element or attribute).
std::string AttributeOf(WGX_XML& doc, const char* element, const char* key, const std::string& value,
                        const char* attr) {
  // getArray already stands on the first element when it succeeds, hence the do loop: the node is
  // examined before nextNode moves on.
  uint32_t count = 0;
  if (doc.getArray(element, &count) != 0) return "<none>";
  do {
    const char* k = nullptr;
    const char* a = nullptr;
    // The null test comes before the comparison because comparing a std::string with a null
    // pointer is undefined.
    if (doc.getAttribute(key, &k) == 0 && k != nullptr && value == k) {
      return doc.getAttribute(attr, &a) == 0 && a != nullptr ? a : "<none>";
    }
  } while (doc.nextNode() == 0);
  return "<none>";
}

TEST_F(AnswersTest, EventsAnswerCarriesNamesAndStatesThatXmlMustEscape) {
  // The rows of the four inserts agree on their values: template "Odd" ties the situation to the
  // managed object, and node "Odd&node" ties both to the status row. Changing one literal alone
  // would break that match. A doubled quote inside an SQL literal stands for one, so the stored
  // state is Bad "<state>".
  ASSERT_EQ(exec("INSERT INTO Q7SRV.TTMPLSIT (NAME, TEMPLATE, STATE) VALUES (\"Odd <&> 'sit'\", \"Odd\", "
                 "\"Bad \"\"<state>\"\"\")"),
            0);
  ASSERT_EQ(exec("INSERT INTO Q7SRV.TMANOBJS (NAME, NODE, TEMPLATE) VALUES (\"Bob's <svc> & co\", "
                 "\"Odd&node\", \"Odd\")"),
            0);
  ASSERT_EQ(exec("INSERT INTO Q7SRV.TNODELST (NODE, NODELIST, AFFINITIES) VALUES (\"Odd&node\", \"Odd&node\", "
                 "\"\")"),
            0);
  ASSERT_EQ(exec("INSERT INTO Q7SRV.TSITSTSH (SITNAME, ORIGINNODE, ATOMIZE, DELTASTAT, LCLTMSTMP, GBLTMSTMP, NODE) "
                 "VALUES (\"Odd <&> 'sit'\", \"Odd&node\", \"a<b\", \"Y\", \"1<2\", \"3>2\", \"HUB'S\")"),
            0);
  TestRecord rec;
  rec.table("Q7SRV.TSITSTSH");
  Outcome o = run(rec, "events");
  ASSERT_EQ(o.fetch, 0) << o.error << o.sql;
  // The attribute is delimited by apostrophes, so the one in Bob's has to become &apos; or it
  // would end the value early.
  ASSERT_TRUE(Has(o.xml, "<MO name='Bob&apos;s &lt;svc&gt; &amp; co'")) << o.xml;

  WGX_XML doc;
  ASSERT_EQ(Parse(doc, o.xml), 0) << (doc.getParseError() ? doc.getParseError() : "") << o.xml;
  const std::string sit = "Odd <&> 'sit'";
  // The managed object of that situation.
  ASSERT_NE(AttributeOf(doc, "Situation", "name", sit, "name"), "<none>");
  // AttributeOf returned while doc stood on the matching Situation, and this call goes on from
  // that node. Keep it right after that lookup, as another search would move the position.
  ASSERT_EQ(doc.getArrayImmediate("MO"), 0);
  const char* value = nullptr;
  ASSERT_EQ(doc.getAttribute("name", &value), 0);
  EXPECT_STREQ(value, "Bob's <svc> & co");
  ASSERT_EQ(doc.getAttribute("state", &value), 0);
  EXPECT_STREQ(value, "Bad \"<state>\"");
  // These lookups may follow in any order, since each starts again from getArray.
  EXPECT_EQ(AttributeOf(doc, "Situation", "name", sit, "origin"), "Odd&node");
  EXPECT_EQ(AttributeOf(doc, "Situation", "name", sit, "node"), "HUB'S");
  EXPECT_EQ(AttributeOf(doc, "Situation", "name", sit, "atom"), "a<b");
  EXPECT_EQ(AttributeOf(doc, "Situation", "name", sit, "lcltime"), "1<2");
  EXPECT_EQ(AttributeOf(doc, "Situation", "name", sit, "gbltime"), "3>2");
  EXPECT_EQ(AttributeOf(doc, "Situation", "name", sit, "deltastat"), "Y");
}

// Characters that cannot stand in a name become underscores, one for each run. In NODE || "-x" the
// run between NODE and the hyphen gives one, "-x" stays, and the closing quote gives the last:
// NODE_-x_.
TEST_F(AnswersTest, ExpressionColumnsOfPrebuiltSqlGetElementNames) {
  struct Case {
    const char* sql;
    const char* element;  // the element the answer names the first column with
  } cases[] = {
      {"SELECT COUNT(*) FROM Q7SRV.TNODELST", "COUNT_"},
      {"SELECT 1 < 2 FROM Q7SRV.TNODELST WHERE NODE = \"REMOTE_A\"", "_1_2"},
      {"SELECT NODE || \"-x\" FROM Q7SRV.TNODELST WHERE NODE = \"REMOTE_A\"", "NODE_-x_"},
      {"SELECT NODE AS \"Node:name\" FROM Q7SRV.TNODELST WHERE NODE = \"REMOTE_A\"", "Node_name"},
  };
  for (const Case& c : cases) {
    TestRecord rec;
    rec.table("Q7SRV.TNODELST");
    // The record names no column, so the element name can only come from the statement's own
    // result column.
    rec.r.sql = rec.keep(c.sql);
    Outcome o = run(rec);
    ASSERT_EQ(o.fetch, 0) << c.sql << " " << o.error;
    WGX_XML doc;
    EXPECT_EQ(Parse(doc, o.xml), 0) << c.sql << " " << (doc.getParseError() ? doc.getParseError() : "") << o.xml;
    EXPECT_TRUE(Has(o.xml, std::string("<ROW>\n<") + c.element)) << c.sql << " " << o.xml;
  }
}

TEST_F(AnswersTest, QueryStringKeysThatAreNotXmlNamesGetElementNames) {
  CaptureServer server;
  server.query = "table=DEMO.DISK&action=select&a%3Cb=1&2nd=x&note=ok";
  // The query has to be parsed before the request writes its answer, which repeats the parameters
  // under PARMS in the order they were given.
  server.parseQueryString();
  TestRecord rec;
  rec.table("DEMO.DISK").column("MOUNTPT").filter("ORIGINNODE", "EQ", "Primary:win2:NT");
  auto* request = new WSQL_Request(hub_.get(), &server);
  ASSERT_EQ(request->InitReq(&rec.r, "select"), 0);
  ASSERT_EQ(request->Start(), 0);
  EXPECT_EQ(request->WriteResponse(), 0);
  request->Done(0);
  delete request;
  // The text belongs to the server, not the request, so it can still be read after the delete.
  const std::string& doc = server.written;
  // Keys are not decoded: "a%3Cb" is the key's own text.
  EXPECT_TRUE(Has(doc, "<PARMS>\n<table>DEMO.DISK</table><action>select</action><a_3Cb>1</a_3Cb><_2nd>x</_2nd>"
                       "<note>ok</note></PARMS>"))
      << doc;
  WGX_XML parsed;
  EXPECT_EQ(Parse(parsed, doc), 0) << (parsed.getParseError() ? parsed.getParseError() : "") << doc;
}

// A run of other characters collapses into one underscore, but an underscore already in the name
// is kept: "a b  c" gives a_b_c, while "a_ b" gives a__b. A name that would start with a digit,
// hyphen or dot gets an underscore in front.
TEST(ElementName, OneRuleForNamesThatAreNotXmlNames) {
  struct Case {
    // The non-ASCII name is written as two adjacent literals because a hex escape would otherwise
    // take the following "e" as another digit. Its four bytes above ASCII form one run.
    const char* name;
    // Matters only for an empty name, where position 3 gives COLUMN_3; "rowid" at position 2 is
    // unchanged.
    int position;
    const char* element;
  } cases[] = {
      {"Mount_Point", 1, "Mount_Point"},  // an XML name stays as it is
      {"_x-1.b", 1, "_x-1.b"},
      {"rowid", 2, "rowid"},
      {"COUNT ( * )", 1, "COUNT_"},
      {"COUNT(*)", 1, "COUNT_"},
      {"1 < 2", 1, "_1_2"},
      {"a b  c", 1, "a_b_c"},
      {"a_ b", 1, "a__b"},
      {"Node:name", 1, "Node_name"},
      {"9", 1, "_9"},
      {"-x", 1, "_-x"},
      {".x", 1, "_.x"},
      {"*", 1, "_"},
      {"<&>\"'", 1, "_"},
      {"Gr\xC3\xB6\xC3\x9F" "e", 1, "Gr_e"},
      {"", 3, "COLUMN_3"},
  };
  for (const Case& c : cases) {
    std::string element = WSQL_ElementName(c.name, c.position);
    EXPECT_EQ(element, c.element) << c.name;
    // Every result is an element name the XML model reads.
    std::string xml = "<" + element + ">v</" + element + ">";
    WGX_XML doc;
    EXPECT_EQ(Parse(doc, xml), 0) << xml;
  }
}

}  // namespace
