// Every answer the request writes is well-formed XML that the system's own XML model reads
// back: names and states of the events form are escaped, result columns whose names are
// not XML names get element names by one rule, query-string keys too. And an answer that
// cannot be built whole (the response buffer refuses an append half-way) is a server fault,
// never a success with a cut table.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/xmlxp.h"
#include "tests/requests/support/req_env.h"
#include "tests/support/text_cuts.h"

namespace {

using AnswersTest = RequestEnv;

int Parse(WGX_XML& doc, const std::string& xml) { return doc.parseMessage(xml.data(), static_cast<uint32_t>(xml.size())); }

// The value of attribute `attr` of the first `element` whose attribute `key` is `value`
// ("<none>" when there is no such element or attribute).
std::string AttributeOf(WGX_XML& doc, const char* element, const char* key, const std::string& value,
                        const char* attr) {
  uint32_t count = 0;
  if (doc.getArray(element, &count) != 0) return "<none>";
  do {
    const char* k = nullptr;
    const char* a = nullptr;
    if (doc.getAttribute(key, &k) == 0 && k != nullptr && value == k) {
      return doc.getAttribute(attr, &a) == 0 && a != nullptr ? a : "<none>";
    }
  } while (doc.nextNode() == 0);
  return "<none>";
}

// Runs `rec` as a query-string request of `query` (action select) through WriteResponse;
// the first status that is not 0.
int RunQuery(WSQL_Hub* hub, CaptureServer& server, const char* query, TestRecord& rec) {
  server.query = query;
  server.parseQueryString();
  auto* request = new WSQL_Request(hub, &server);
  int status = request->InitReq(&rec.r, "select");
  if (status == 0) status = request->Start();
  if (status == 0) status = request->WriteResponse();
  request->Done(status);
  delete request;
  return status;
}

TEST_F(AnswersTest, EventsAnswerCarriesNamesAndStatesThatXmlMustEscape) {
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
  ASSERT_TRUE(Contains(o.xml, "<MO name='Bob&apos;s &lt;svc&gt; &amp; co'")) << o.xml;

  WGX_XML doc;
  ASSERT_EQ(Parse(doc, o.xml), 0) << (doc.getParseError() ? doc.getParseError() : "") << o.xml;
  const std::string sit = "Odd <&> 'sit'";
  // The managed object of that situation.
  ASSERT_NE(AttributeOf(doc, "Situation", "name", sit, "name"), "<none>");
  ASSERT_EQ(doc.getArrayImmediate("MO"), 0);
  const char* value = nullptr;
  ASSERT_EQ(doc.getAttribute("name", &value), 0);
  EXPECT_STREQ(value, "Bob's <svc> & co");
  ASSERT_EQ(doc.getAttribute("state", &value), 0);
  EXPECT_STREQ(value, "Bad \"<state>\"");
  EXPECT_EQ(AttributeOf(doc, "Situation", "name", sit, "origin"), "Odd&node");
  EXPECT_EQ(AttributeOf(doc, "Situation", "name", sit, "node"), "HUB'S");
  EXPECT_EQ(AttributeOf(doc, "Situation", "name", sit, "atom"), "a<b");
  EXPECT_EQ(AttributeOf(doc, "Situation", "name", sit, "lcltime"), "1<2");
  EXPECT_EQ(AttributeOf(doc, "Situation", "name", sit, "gbltime"), "3>2");
  EXPECT_EQ(AttributeOf(doc, "Situation", "name", sit, "deltastat"), "Y");
}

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
    rec.r.sql = rec.keep(c.sql);
    Outcome o = run(rec);
    ASSERT_EQ(o.fetch, 0) << c.sql << " " << o.error;
    WGX_XML doc;
    EXPECT_EQ(Parse(doc, o.xml), 0) << c.sql << " " << (doc.getParseError() ? doc.getParseError() : "") << o.xml;
    EXPECT_TRUE(Contains(o.xml, std::string("<ROW>\n<") + c.element)) << c.sql << " " << o.xml;
  }
}

TEST_F(AnswersTest, QueryStringKeysThatAreNotXmlNamesGetElementNames) {
  CaptureServer server;
  TestRecord rec;
  rec.table("DEMO.DISK").column("MOUNTPT").filter("ORIGINNODE", "EQ", "Primary:win2:NT");
  ASSERT_EQ(RunQuery(hub_.get(), server, "table=DEMO.DISK&action=select&a%3Cb=1&2nd=x&note=ok", rec), 0);
  const std::string& doc = server.written;
  // Keys are not decoded: "a%3Cb" is the key's own text.
  EXPECT_TRUE(Contains(doc, "<PARMS>\n<table>DEMO.DISK</table><action>select</action><a_3Cb>1</a_3Cb><_2nd>x</_2nd>"
                       "<note>ok</note></PARMS>"))
      << doc;
  WGX_XML parsed;
  EXPECT_EQ(Parse(parsed, doc), 0) << (parsed.getParseError() ? parsed.getParseError() : "") << doc;
}

TEST(ElementName, OneRuleForNamesThatAreNotXmlNames) {
  struct Case {
    const char* name;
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

// Fault injection: the answer of each case is first built whole to learn its length, then
// again with the response buffer limited to `cut` of it, so that an append half-way fails.
class CutAnswersTest : public RequestEnv {
 protected:
  struct Cut {
    int fetch = -1;
    std::string buffered, written, error;
    bool client = true;
  };
  // Runs the record as a SOAP request with the buffer limited to `limit` bytes (0: none)
  // and writes the SOAP answer.
  Cut runSoap(TestRecord& rec, const char* action, uint64_t limit) {
    Cut c;
    CaptureServer server;
    server.getBuffer()->setLimit(limit);
    rec.r.flags |= WSQL_F_SOAP;
    if (rec.r.userid[0] == '\0') rec.user("alice", "alice-pw");
    auto* request = new WSQL_Request(hub_.get(), &server);
    EXPECT_EQ(request->InitReq(&rec.r, action), 0);
    EXPECT_EQ(request->Start(), 0);
    c.fetch = request->Fetch(action);
    request->Done(c.fetch);
    delete request;
    c.buffered = server.getBuffer()->getBuffer();
    (void)server.WriteSoapResponse();  // what it wrote is compared below
    c.written = server.written;
    if (server.getErrorMessage() != nullptr) c.error = server.getErrorMessage();
    c.client = server.isClientError();
    return c;
  }
};

TEST_F(CutAnswersTest, AnAnswerCutHalfWayIsAServerFault) {
  ASSERT_EQ(exec("INSERT INTO Q7SRV.TSITSTSH (SITNAME, ORIGINNODE, DELTASTAT, RESULTS, NODE) VALUES (\"Nested\", "
                 "\"n\", \"Y\", \"DISK.MOUNTPT=/a;DISK.USEDMB=5~DISK.MOUNTPT=/b;DISK.USEDMB=6~\", \"HUB_LOCAL\")"),
            0);
  struct Case {
    const char* what;
    const char* action;
    std::function<void(TestRecord&)> fill;
  } cases[] = {
      {"rows", "select", [](TestRecord& r) { r.table("DEMO.DISK").column("ORIGINNODE").column("MOUNTPT"); }},
      {"nested results", "select",
       [](TestRecord& r) {
         r.table("Q7SRV.TSITSTSH").column("SITNAME").column("RESULTS").filter("SITNAME", "EQ", "Nested");
         r.r.parseResults = 1;
       }},
      {"events", "events", [](TestRecord& r) { r.table("Q7SRV.TSITSTSH"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestRecord whole;
    c.fill(whole);
    Cut full = runSoap(whole, c.action, 0);
    ASSERT_EQ(full.fetch, 0) << full.error;
    ASSERT_NE(full.written.find("<SOAP-CHK:Success"), std::string::npos) << full.written;
    const uint64_t length = full.buffered.size();
    // Limits from inside the table head to one byte short of the whole answer.
    for (uint64_t limit : {uint64_t{10}, length / 2, length - 12, length - 1}) {
      SCOPED_TRACE(limit);
      TestRecord rec;
      c.fill(rec);
      Cut cut = runSoap(rec, c.action, limit);
      EXPECT_EQ(cut.fetch, 7);
      EXPECT_EQ(cut.error, "Unable to build the answer.");
      EXPECT_FALSE(cut.client);
      EXPECT_NE(cut.written.find("<faultcode>SOAP-ENV:Server</faultcode>\n<faultstring>Unable to build the "
                                 "answer.</faultstring>"),
                std::string::npos)
          << cut.written;
      EXPECT_EQ(cut.written.find("<SOAP-CHK:Success"), std::string::npos) << cut.written;
      EXPECT_EQ(cut.written.find("<TABLE"), std::string::npos) << cut.written;
    }
    // The whole answer exactly fits its own length.
    TestRecord exact;
    c.fill(exact);
    Cut fits = runSoap(exact, c.action, length);
    EXPECT_EQ(fits.fetch, 0) << fits.error;
    EXPECT_EQ(fits.written, full.written);
  }
}

TEST_F(CutAnswersTest, AQueryStringDocumentCutHalfWayIsNotSent) {
  const char* const query = "table=DEMO.DISK&action=select";
  CaptureServer whole;
  TestRecord all;
  all.table("DEMO.DISK").column("ORIGINNODE").column("MOUNTPT");
  ASSERT_EQ(RunQuery(hub_.get(), whole, query, all), 0);
  ASSERT_NE(whole.written.find("</REQUEST>"), std::string::npos) << whole.written;
  const uint64_t length = whole.written.size();
  // In the PARMS list, and in the rows.
  for (uint64_t limit : {uint64_t{60}, length / 2 + 40}) {
    SCOPED_TRACE(limit);
    CaptureServer server;
    server.getBuffer()->setLimit(limit);
    TestRecord rec;
    rec.table("DEMO.DISK").column("ORIGINNODE").column("MOUNTPT");
    EXPECT_EQ(RunQuery(hub_.get(), server, query, rec), 7);
    // Nothing is sent, so that the starter can answer its "Request Failed" page instead.
    EXPECT_EQ(server.headerCalls, 0);
    EXPECT_EQ(server.written, "");
    ASSERT_NE(server.getErrorMessage(), nullptr);
    EXPECT_STREQ(server.getErrorMessage(), "Unable to build the answer.");
    EXPECT_FALSE(server.isClientError());
  }
}

// A column list that lost an entry (its storage failed) would write rows without that
// column: the row is refused instead, and nothing of it is written.
TEST_F(CutAnswersTest, AColumnListShorterThanTheRowRefusesTheRow) {
  CaptureServer server;
  TestRecord rec;
  rec.table("DEMO.DISK").column("ORIGINNODE").column("MOUNTPT").filter("MOUNTPT", "EQ", "C:");
  rec.r.flags |= WSQL_F_SOAP;
  rec.user("alice", "alice-pw");
  auto* request = new WSQL_Request(hub_.get(), &server);
  ASSERT_EQ(request->InitReq(&rec.r, "select"), 0);
  ASSERT_EQ(request->Start(), 0);
  DS_SQLSelect* main = request->getMainRequest();
  ASSERT_EQ(main->open(), 0);
  ASSERT_EQ(main->fetch(), 0);
  SqlDescriptor* row = main->getOutputSQLDA();
  LinkedList columns(static_cast<WSQL_Lock*>(nullptr), nullptr);
  request->cacheAttributes(&columns, row);
  ASSERT_EQ(columns.NumEntries(), 2u);
  LinkedList shorter(static_cast<WSQL_Lock*>(nullptr), nullptr);
  LinkedListIter walk(&columns);
  ASSERT_EQ(shorter.AppendEntry(walk.Next()), 0);
  EXPECT_EQ(request->writeRow(row, &shorter), 7);
  EXPECT_STREQ(server.getBuffer()->getBuffer(), "");
  // The whole list writes the whole row.
  EXPECT_EQ(request->writeRow(row, &columns), 0);
  EXPECT_STREQ(server.getBuffer()->getBuffer(),
               "<ROW>\n<System_Name>Primary:win2:NT</System_Name>\n<Mount_Point>C:</Mount_Point>\n</ROW>\n");
  main->close();
  request->Done(0);
  delete request;
}

}  // namespace
