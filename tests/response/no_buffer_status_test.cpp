// The writers of an object without a response buffer: each gives WSQL_RESPONSE_NO_BUFFER and
// writes nothing, so that a caller can tell that case from a buffer's own failure.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "response/http.h"
#include "tests/response/support/capture_server.h"

namespace {

TEST(NoBuffer, EveryBufferWriterSaysSoAndWritesNothing) {
  struct Case {
    const char* what;
    std::function<int(WSQL_HttpServer&)> call;
  } cases[] = {
      {"append", [](WSQL_HttpServer& s) { return s.append("<ROW/>"); }},
      {"appendUTF8", [](WSQL_HttpServer& s) { return s.appendUTF8("<ROW/>"); }},
      {"appendText", [](WSQL_HttpServer& s) { return s.appendText("a<b"); }},
      {"appendTextUTF8", [](WSQL_HttpServer& s) { return s.appendTextUTF8("a<b"); }},
      {"appendText of null", [](WSQL_HttpServer& s) { return s.appendText(nullptr); }},
      {"writeClientBuffer", [](WSQL_HttpServer& s) { return s.writeClientBuffer(); }},
      {"writeClientBufferUTF8", [](WSQL_HttpServer& s) { return s.writeClientBufferUTF8(); }},
  };
  for (const Case& c : cases) {
    CaptureServer server(false);
    ASSERT_EQ(server.getBuffer(), nullptr);
    EXPECT_EQ(c.call(server), WSQL_RESPONSE_NO_BUFFER) << c.what;
    EXPECT_EQ(server.written, "") << c.what;
    EXPECT_EQ(server.headerCalls, 0) << c.what;
  }
  // With a buffer the same calls succeed (0), so the code is the missing buffer's alone.
  CaptureServer buffered;
  EXPECT_EQ(buffered.append("<ROW/>"), 0);
  EXPECT_EQ(buffered.writeClientBuffer(), 0);
  EXPECT_EQ(buffered.written, "<ROW/>");
}

}  // namespace
