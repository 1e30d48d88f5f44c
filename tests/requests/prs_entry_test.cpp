// The two entry points of the HTTP binding: query-string dispatch by exact action and the
// posted SOAP body answered with the SOAP envelope.
#include <gtest/gtest.h>

#include <string>

#include "tests/requests/support/prs_fixture.h"

namespace {

// Sends a query string or a posted body through the HTTP entry points and checks the text written
// back. Query-string dispatch is also checked by its return value and HTTP status, a posted body
// by the fault in its envelope. Each test has its own hub with validation switched on, and each
// request its own capturing server, so output from one cannot satisfy another's check.
class Entry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { UseShippedAttributeFiles(); }
  void SetUp() override { hub->setValidate(1); }
  std::unique_ptr<WSQL_Hub> hub = TestHub();
};

TEST_F(Entry, ActionsAreExactKeysAreNot) {
  // Status 0 marks an action that was recognized: dispatch then returns 1 even though the request
  // fails to start. For an unrecognized action it returns 0 and sets the error status.
  struct Case {
    const char* query;
    uint32_t status;
    const char* text;
  } cases[] = {
      {"action=Start&table=X", WSQL_ERROR_BAD_REQUEST, "Invalid or missing action in query string."},
      {"action=&table=X", WSQL_ERROR_BAD_REQUEST, "Invalid or missing action in query string."},
      {"actionx=start", WSQL_ERROR_BAD_REQUEST, "Invalid or missing action in query string."},
      {"action=start", 0, "Unable to start request."},
      {"action=update", 0, "Unable to start request."},
      // The server frame's actions answer like unknown ones until it installs them.
      {"action=delhub&DelHubList=2", WSQL_ERROR_BAD_REQUEST, "Invalid or missing action in query string."},
  };
  for (const Case& c : cases) {
    CaptureServer server;
    server.query = c.query;
    EXPECT_EQ(WSQL_ParseRequest(&server, hub.get()), c.status == 0 ? 1 : 0) << c.query;
    EXPECT_EQ(server.status, c.status) << c.query;
    EXPECT_NE(server.written.find(c.text), std::string::npos) << c.query << "\n" << server.written;
  }
}

TEST_F(Entry, PostedBodyIsAnsweredWithAFault) {
  CaptureServer server;
  server.method = "POST";
  server.requestBody = Envelope("<QW_Get><table>T</table><action>update</action></QW_Get>");
  (void)WSQL_ParsePostRequest(&server, hub.get());  // the answer written is what is checked
  EXPECT_NE(server.written.find("<faultstring>Invalid or missing action in query string.</faultstring>"),
            std::string::npos)
      << server.written;

  CaptureServer empty;
  empty.method = "POST";
  (void)WSQL_ParsePostRequest(&empty, hub.get());
  EXPECT_NE(empty.written.find("<faultstring>XML parse error</faultstring>"), std::string::npos) << empty.written;
}

}  // namespace
