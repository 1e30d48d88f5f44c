// The response writers of the HTTP server object: escaping, query items, header lines,
// the first error, the SOAP envelopes and the "Request Failed" page.
#include <gtest/gtest.h>

#include <string>

#include "tests/response/support/capture_server.h"

namespace {

// Drives the response writers over an in-memory connection and compares the text they emit. A test
// fills the result buffer or records an error, calls a writer and reads back the captured output;
// FailingServer swaps in a connection that refuses one chosen step. The buffered result and the
// recorded error are separate inputs, and the SOAP writer picks the success or the fault form from
// them when it is called. This constant turns the envelope macro into a string so that it can be
// joined and searched.
const std::string kEnvelopeStart = WSQL_SOAP_ENVELOPE_START;

// append stores markup as it is, while appendText replaces quotes, ampersand and angle brackets
// with entities. The bytes C3 A9 are one UTF-8 character and must pass unchanged, as must the line
// feed.
TEST(HttpWriter, AppendTextEscapesTheFiveXmlCharactersOnly) {
  CaptureServer server;
  ASSERT_EQ(server.append("<a>"), 0);
  ASSERT_EQ(server.appendText("x\"&'<>y \xC3\xA9\n"), 0);
  EXPECT_STREQ(server.getBuffer()->getBuffer(), "<a>x&quot;&amp;&apos;&lt;&gt;y \xC3\xA9\n");
}

// A carriage return is a reference, else a client's parser would read a line feed.
TEST(HttpWriter, AppendTextWritesACarriageReturnAsAReference) {
  CaptureServer server;
  ASSERT_EQ(server.appendText("a\r\nb"), 0);
  EXPECT_STREQ(server.getBuffer()->getBuffer(), "a&#13;\nb");
}

TEST(HttpWriter, AppendTextGrowsANearlyFullBuffer) {
  CaptureServer server;
  // With 60 of 64 bytes taken, the first escaped ampersand (five bytes) no longer fits, so the
  // buffer has to grow in the middle of the text. The 5000 ampersands become 25000 bytes, 25060
  // with the filler; a piece lost or doubled at a growth step would change that size.
  server.setBuffer(64);
  std::string filler(60, 'f');
  ASSERT_EQ(server.append(filler.c_str()), 0);
  std::string text(5000, '&');
  ASSERT_EQ(server.appendText(text.c_str()), 0);
  std::string got = server.getBuffer()->getBuffer();
  ASSERT_EQ(got.size(), 60u + 5000u * 5u);
  EXPECT_EQ(got.substr(60, 10), "&amp;&amp;");
}

TEST(HttpWriter, WithoutBufferAppendsAndBufferWritesAnswerOne) {
  // With false no buffer is set, so getBuffer answers null. The three writers must notice that and
  // answer 1, and nothing may reach the client.
  CaptureServer server(false);
  EXPECT_EQ(server.getBuffer(), nullptr);
  EXPECT_EQ(server.append("x"), 1);
  EXPECT_EQ(server.appendText("x"), 1);
  EXPECT_EQ(server.writeClientBuffer(), 1);
  EXPECT_EQ(server.written, "");
}

TEST(HttpWriter, QueryValueIsCaseSensitiveAndFirstWins) {
  CaptureServer server;
  server.query = "a=1&A=2&a=3&b=x%20y";
  // The count is of pairs, not of distinct names, so the repeated a is included. A name that is
  // absent gives null rather than an empty string.
  EXPECT_EQ(server.parseQueryString(), 4);
  ASSERT_NE(server.getQueryValue("a"), nullptr);
  EXPECT_STREQ(server.getQueryValue("a"), "1");
  EXPECT_STREQ(server.getQueryValue("A"), "2");
  EXPECT_STREQ(server.getQueryValue("b"), "x y");
  EXPECT_EQ(server.getQueryValue("c"), nullptr);
}

TEST(HttpWriter, QueryStringKeepsTheFirstTwentyPairs) {
  CaptureServer server;
  // Builds k0=0&k1=1 and so on up to k24=24. Pairs k0 to k19 are kept and the last five are
  // dropped without an error: the parse answers 20, the number kept, not the 25 offered.
  for (int i = 0; i < 25; ++i) server.query += (i ? "&k" : "k") + std::to_string(i) + "=" + std::to_string(i);
  EXPECT_EQ(server.parseQueryString(), 20);
  EXPECT_STREQ(server.getQueryValue("k19"), "19");
  EXPECT_EQ(server.getQueryValue("k20"), nullptr);
}

TEST(HttpWriter, XmlHeaderWritesDeclarationThenLinesInOrder) {
  CaptureServer server;
  ASSERT_EQ(server.addXSLReference("/soap/table.xsl"), 0);
  ASSERT_EQ(server.addRawXMLHeader("<!-- second -->\n"), 0);
  ASSERT_EQ(server.writeXMLHeader(0, nullptr), 0);
  EXPECT_EQ(server.media, static_cast<uint32_t>(HTTP_MEDIA_XML));
  EXPECT_EQ(server.status, 0u);
  EXPECT_EQ(server.written,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<?xml-stylesheet type=\"text/xsl\" href=\"/soap/table.xsl\" ?>\n<!-- second -->\n");
}

TEST(HttpWriter, SuccessEnvelopeAroundTheBufferedResult) {
  CaptureServer server;
  ASSERT_EQ(server.append("<TABLE/>"), 0);
  ASSERT_EQ(server.WriteSoapResponse(), 0);
  EXPECT_EQ(server.written, std::string(WSQL_XML_DECLARATION) + kEnvelopeStart + WSQL_SOAP_SUCCESS_START +
                                "<TABLE/>" + WSQL_SOAP_SUCCESS_END);
  ASSERT_EQ(server.headers.size(), 1u);
  EXPECT_EQ(server.headers[0].first, static_cast<uint32_t>(HTTP_HEADER_CACHE));
  EXPECT_EQ(server.headers[0].second, "no-store");
  EXPECT_NE(kEnvelopeStart.find("\"  SOAP-ENV:encodingStyle="), std::string::npos);
}

TEST(HttpWriter, EmptyResultGivesAnEmptySuccessElement) {
  CaptureServer server;
  ASSERT_EQ(server.WriteSoapResponse(), 0);
  EXPECT_NE(server.written.find(std::string(WSQL_SOAP_SUCCESS_START) + WSQL_SOAP_SUCCESS_END), std::string::npos);
}

TEST(HttpWriter, FirstErrorWinsAndDecidesTheFault) {
  CaptureServer server;
  ASSERT_EQ(server.append("<ROW>not sent with a fault</ROW>"), 0);
  server.setRequestError(true, "m1", "d1", 5);
  server.setRequestError(false, "m2", "d2", 6);
  EXPECT_EQ(server.isRequestErrorSet(), 1);
  EXPECT_EQ(server.getErrorCode(), 5u);
  ASSERT_EQ(server.WriteSoapResponse(), 0);
  EXPECT_EQ(server.written, std::string(WSQL_XML_DECLARATION) + kEnvelopeStart +
                                "<SOAP-ENV:Fault>\n<faultcode>SOAP-ENV:Client</faultcode>\n<faultstring>m1</faultstring>"
                                "\n<detail>d1</detail>\n</SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>");
}

TEST(HttpWriter, ServerFaultHasNoDetailAndMemoryErrorIsServerKind) {
  CaptureServer server;
  server.setRequestMemoryError();
  server.setRequestError(true, "later", "ignored", 1);
  ASSERT_EQ(server.WriteSoapResponse(), 0);
  EXPECT_NE(server.written.find("<faultcode>SOAP-ENV:Server</faultcode>"), std::string::npos);
  EXPECT_NE(server.written.find("<faultstring>Unable to obtain memory.</faultstring>"), std::string::npos);
  EXPECT_EQ(server.written.find("<detail>"), std::string::npos);
}

TEST(HttpWriter, FaultTextsCannotAddMarkup) {
  CaptureServer server;
  server.setRequestError(true, "bad <table>", "a&b", 0);
  ASSERT_EQ(server.WriteSoapResponse(), 0);
  EXPECT_NE(server.written.find("<faultstring>bad &lt;table&gt;</faultstring>"), std::string::npos);
  EXPECT_NE(server.written.find("<detail>a&amp;b</detail>"), std::string::npos);
}

TEST(HttpWriter, ErrorPageShowsCodeMinusBase) {
  // The page shows the code less 0x7C4C8000 as a signed number: 0x7C4C8019 gives 0x19, which is
  // 25, and 0x7C4C7FFF lies one below the base and gives -1, where an unsigned result would print
  // 4294967295. The status is shown as passed.
  struct Case {
    uint32_t code;
    uint32_t status;
    const char* message;
    const char* shown;
  } cases[] = {
      {0x7C4C8019, 1, "Unable to start request.", "<TD>25</TD><TD>1</TD><TD>Unable to start request.</TD>"},
      {0x7C4C8016, 0, "Illegal filename specified", "<TD>22</TD><TD>0</TD><TD>Illegal filename specified</TD>"},
      {0x7C4C7FFF, 3, "below", "<TD>-1</TD><TD>3</TD><TD>below</TD>"},
      {0x7C4C8002, 0, "x<y", "<TD>2</TD><TD>0</TD><TD>x&lt;y</TD>"},
  };
  for (const Case& c : cases) {
    CaptureServer server;
    EXPECT_EQ(server.returnError(c.code, c.message, c.status), 0);
    EXPECT_EQ(server.media, static_cast<uint32_t>(HTTP_MEDIA_HTML));
    // A reverse search that starts at 0 can match only at 0, so the page must begin with this
    // text.
    EXPECT_EQ(server.written.rfind("<HTML><HEAD><TITLE>Request Failed</TITLE></HEAD>", 0), 0u);
    EXPECT_NE(server.written.find(c.shown), std::string::npos) << server.written;
  }
}

// A transport that fails its Nth write (or its response head).
class FailingServer : public CaptureServer {
 public:
  int failAt = 0;          // the write that fails (from 1; 0: none)
  bool failHeaders = false;
  int writes = 0;          // writes asked for, the failed one included
  int writeHeaders(uint32_t st, uint32_t md, uint32_t length, uint32_t count, const HttpHeader* hs) override {
    // Answers 9 where a failed write answers 8, so that a result tells which kind of call failed.
    if (failHeaders) return 9;
    return CaptureServer::writeHeaders(st, md, length, count, hs);
  }
  int writeClient(const void* data, uint32_t* length) override {
    // The count goes up before the comparison, so the first write is number 1 and a failAt of 0
    // matches none.
    if (++writes == failAt) return 8;
    return CaptureServer::writeClient(data, length);
  }
};

// The writers chain the statuses of their writes: the first failure is the result and
// nothing is written after it.
TEST(HttpWriter, AFailedWriteEndsTheAnswerWithItsStatus) {
  struct Case {
    const char* what;
    bool fault;       // a recorded error: the fault form
    int failAt;
    bool failHeaders;
    int rc;           // WriteSoapResponse
  } cases[] = {
      {"success: the response head", false, 0, true, 9},
      {"success: the declaration", false, 1, false, 8},
      {"success: the envelope head", false, 2, false, 8},
      {"success: the buffered result", false, 3, false, 6},
      {"success: the envelope end", false, 4, false, 8},
      {"fault: the response head", true, 0, true, 9},
      {"fault: the declaration", true, 1, false, 8},
      {"fault: the envelope head", true, 2, false, 8},
      {"fault: the fault code", true, 3, false, 8},
      {"fault: the fault string", true, 4, false, 8},
      {"fault: the detail", true, 5, false, 8},
      {"fault: the envelope end", true, 6, false, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FailingServer server;
    server.failAt = c.failAt;
    server.failHeaders = c.failHeaders;
    ASSERT_EQ(server.append("<TABLE/>"), 0);
    if (c.fault) server.setRequestError(true, "m", "d", 0);
    EXPECT_EQ(server.WriteSoapResponse(), c.rc);
    EXPECT_EQ(server.writes, c.failAt);  // no write after the failed one
  }
  for (int failAt : {0, 1}) {
    FailingServer server;
    server.failAt = failAt;
    server.failHeaders = failAt == 0;
    EXPECT_EQ(server.returnError(WSQL_ERROR_REQUEST_FAILED, "Unable to start request.", 1), failAt == 0 ? 9 : 8);
    EXPECT_EQ(server.writes, failAt);
  }
}

// A result text that lost an append is never sent as a success, whoever wrote it.
TEST(HttpWriter, AResultThatLostAnAppendIsAServerFault) {
  CaptureServer server;
  // The limit takes the 7 bytes of the opening tag, but not the 20 bytes of the escaped text that
  // follows.
  server.getBuffer()->setLimit(12);
  EXPECT_EQ(server.append("<TABLE>"), 0);
  EXPECT_EQ(server.appendText("rows & more rows"), 1);
  EXPECT_EQ(server.append("</TABLE>"), 1);
  // Sending succeeds, so the answer is 0. The test records no error itself: the writer has to
  // learn of the loss from the buffer and choose the fault form.
  EXPECT_EQ(server.WriteSoapResponse(), 0);
  EXPECT_EQ(server.written.find("<SOAP-CHK:Success"), std::string::npos) << server.written;
  EXPECT_EQ(server.written.find("<TABLE>"), std::string::npos) << server.written;
  EXPECT_NE(server.written.find("<faultcode>SOAP-ENV:Server</faultcode>\n<faultstring>Unable to build the "
                                "answer.</faultstring>"),
            std::string::npos)
      << server.written;
}

}  // namespace
