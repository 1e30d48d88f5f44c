// The forms of the HTTP server object's answers: the form an Accept header asks for, the
// status of a SOAP fault by how the request came, and the JSON and CSV answers and faults.
#include <gtest/gtest.h>

#include <string>

#include "tests/response/support/capture_server.h"

namespace {

// A capture server whose request carries an Accept header.
class AcceptingServer : public CaptureServer {
 public:
  // Keeps its own copy of the header, since getRequestHeader() hands out a pointer into it that
  // must stay valid while the server is in use.
  explicit AcceptingServer(const std::string& acceptHeader) : accept(acceptHeader) {}
  const char* getRequestHeader(const char* name) override {
    return std::string(name) == "Accept" ? accept.c_str() : "";
  }
  std::string accept;
};

TEST(AnswerForms, AcceptHeadersChooseAFormByQuality) {
  std::string many;
  // Each range is 12 characters long, so 64 of them fill the number of ranges that are read and
  // JSON as the 65th is ignored. Cutting off the first 12 characters makes JSON the 64th, and it
  // counts again.
  for (int i = 0; i < 64; ++i) many += "text/plain, ";
  // XML is the answer when nothing usable is asked for: an empty header, q=0, or a quality that is
  // out of range or no number. A media type has to match whole, so application/jsonx is not JSON.
  struct Case {
    std::string accept;
    WSQL_AnswerForm form;
  } cases[] = {
      {"", WSQL_AnswerForm::kXml},
      {"application/json", WSQL_AnswerForm::kJson},
      {" TEXT/CSV ; charset=utf-8", WSQL_AnswerForm::kCsv},
      {"text/csv;q=0.4, application/json;q=0.5", WSQL_AnswerForm::kJson},
      {"text/csv, application/json", WSQL_AnswerForm::kCsv},  // equal quality: the first
      {"application/json;q=0", WSQL_AnswerForm::kXml},
      {"application/json;q=1.5", WSQL_AnswerForm::kXml},       // no quality
      {"application/json;q=abc", WSQL_AnswerForm::kXml},
      {"application/json;q=0.001", WSQL_AnswerForm::kJson},
      {"application/jsonx, text/csvx", WSQL_AnswerForm::kXml},
      {",,,;;;q=,=", WSQL_AnswerForm::kXml},
      {many + "application/json", WSQL_AnswerForm::kXml},      // past the ranges read
      {many.substr(12) + "application/json", WSQL_AnswerForm::kJson},
  };
  for (const Case& c : cases) EXPECT_EQ(WSQL_AnswerFormOf(c.accept.c_str()), c.form) << c.accept.substr(0, 60);
  EXPECT_EQ(WSQL_AnswerFormOf(nullptr), WSQL_AnswerForm::kXml);
}

TEST(AnswerForms, ASoapFaultIs500OnlyForAnEnvelope) {
  for (bool envelope : {false, true}) {
    CaptureServer server;
    if (envelope) server.markEnvelope();
    server.setRequestError(true, "bad", "why", 0);
    // Zero means that the answer was written, even though that answer is a fault.
    ASSERT_EQ(server.WriteSoapResponse(), 0);
    // The same fault goes out with status 200 when the request did not come as an envelope; the
    // fault text in the body is then what tells the client.
    EXPECT_EQ(server.status, envelope ? WSQL_HTTP_STATUS_SERVER_FAULT : static_cast<uint32_t>(HTTP_STATUS_OK));
    EXPECT_EQ(server.media, static_cast<uint32_t>(HTTP_MEDIA_XML));
    EXPECT_NE(server.written.find("<faultstring>bad</faultstring>"), std::string::npos) << server.written;
    ASSERT_EQ(server.headers.size(), 1u);
    EXPECT_EQ(server.headers[0].second, "no-store");
  }
}

TEST(AnswerForms, FaultsInTheAskedFormCarryTheirStatusAndDropTheBufferedRows) {
  struct Case {
    const char* accept;
    // Decides the fault code and the status. It also decides on the detail: the same "x,y" is
    // passed each time, but a Server fault goes out with an empty one.
    bool client;
    uint32_t status;
    uint32_t media;
    const char* text;
  } cases[] = {
      {"application/json", true, HTTP_STATUS_BAD_REQUEST, WSQL_MEDIA_JSON,
       "{\"fault\":{\"code\":\"Client\",\"string\":\"a \\\"b\\\"\\n\",\"detail\":\"x,y\"}}"},
      {"application/json", false, WSQL_HTTP_STATUS_SERVER_FAULT, WSQL_MEDIA_JSON,
       "{\"fault\":{\"code\":\"Server\",\"string\":\"a \\\"b\\\"\\n\",\"detail\":\"\"}}"},
      {"text/csv", true, HTTP_STATUS_BAD_REQUEST, WSQL_MEDIA_CSV,
       "code,string,detail\r\nClient,\"a \"\"b\"\"\n\",\"x,y\"\r\n"},
  };
  for (const Case& c : cases) {
    AcceptingServer server(c.accept);
    // Stands for rows already buffered when the request fails. The exact comparison of the written
    // text below proves that none of it is sent ahead of the fault.
    ASSERT_EQ(server.append("[\"half a row"), 0);
    server.setBufferForm(server.answerForm());
    // The quotes and the line break in the message test the escaping: JSON writes both with a
    // backslash, while CSV doubles the quotes and keeps the line break inside a quoted field.
    server.setRequestError(c.client, "a \"b\"\n", "x,y", 0);
    ASSERT_EQ(server.WriteSoapResponse(), 0);
    EXPECT_EQ(server.status, c.status) << c.accept;
    EXPECT_EQ(server.media, c.media) << c.accept;
    EXPECT_EQ(server.written, c.text) << c.accept;
  }
}

TEST(AnswerForms, RowsInTheAskedFormGoOutWithoutAnEnvelope) {
  AcceptingServer server("application/json");
  // Even for a request that came as an envelope, JSON rows must go out just as buffered, because a
  // SOAP wrapper would make them unreadable as JSON.
  server.markEnvelope();
  ASSERT_EQ(server.append("{\"rows\":[]}"), 0);
  server.setBufferForm(WSQL_AnswerForm::kJson);
  ASSERT_EQ(server.WriteSoapResponse(), 0);
  EXPECT_EQ(server.status, static_cast<uint32_t>(HTTP_STATUS_OK));
  EXPECT_EQ(server.media, WSQL_MEDIA_JSON);
  EXPECT_EQ(server.written, "{\"rows\":[]}");
  // A meta method's answer stays XML.
  AcceptingServer meta("application/json");
  // Overrides the Accept header, which asks for JSON here.
  meta.keepXmlAnswer();
  EXPECT_EQ(meta.answerForm(), WSQL_AnswerForm::kXml);
}

TEST(AnswerForms, CsvLinesQuoteOnlyWhatNeedsIt) {
  std::string text;
  WSQL_CsvLine line(&text);
  // Commas, quotes and line breaks force quoting; an empty field and a leading blank do not. The
  // byte FF cannot occur in UTF-8 and is replaced by the three bytes of U+FFFD.
  for (const char* field : {"plain", "", "a,b", "q\"q", "cr\rlf\n", "bad\xFF", " lead"}) line.field(field);
  // Ends the record with CR LF and starts a new one, so "next" is written without a comma before
  // it.
  line.end();
  line.field("next");
  line.end();
  EXPECT_EQ(text, "plain,,\"a,b\",\"q\"\"q\",\"cr\rlf\n\",bad\xEF\xBF\xBD, lead\r\nnext\r\n");
}

}  // namespace
