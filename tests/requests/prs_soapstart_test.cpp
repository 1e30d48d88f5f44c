// The SOAP start's refusals: every fault message that the checks before any data-server
// request can give, recorded as the fault of the answer. The hub has a server path, so no
// log-on is attempted before the checks.
#include <gtest/gtest.h>

#include <string>

#include "tests/requests/support/prs_fixture.h"

namespace {

// Each test hands one SOAP body to WSQL_StartSoapRequest by building a Started, whose constructor
// makes the call, and then reads the outcome from that object's own server and record. A message
// or flag left by one body therefore cannot be taken for the result of the next. The hub is the
// one thing that calls within a test can share, so a test that needs other settings changes or
// replaces it before building its first Started.
struct Started {
  CaptureServer server;
  WSQL_Request_t record;
  const char* action = nullptr;
  int status;
  Started(WSQL_Hub* hub, const std::string& body) {
    // Clearing comes first, so that what a test later reads from the record was left by this call
    // and not by earlier contents of the memory.
    WSQL_ClearRequest(&record);
    // The body is passed by address and length, and several tests pass a temporary that is gone
    // once the Started is built. Do not follow a pointer into the body afterwards.
    status = WSQL_StartSoapRequest(&server, hub, body.data(), static_cast<uint32_t>(body.size()), &record, &action);
  }
  // A std::string must not be built from a null pointer, so a start that recorded no fault gives
  // an empty string and the comparison fails normally.
  std::string error() const { return server.getErrorMessage() != nullptr ? server.getErrorMessage() : ""; }
};

class SoapStart : public ::testing::Test {
 protected:
  // Runs once, before googletest constructs the first fixture object and so before the first
  // TestHub() call.
  static void SetUpTestSuite() { UseShippedAttributeFiles(); }
  // Googletest constructs a new fixture for each test, so a setting such as setValidate(3) does
  // not carry over to the next test.
  std::unique_ptr<WSQL_Hub> hub = TestHub();
};

TEST_F(SoapStart, RefusalsBeforeTheRequestRuns) {
  // Each body is meant to trip one check, so whatever is tested earlier has to be in order. The
  // last case has a userid of 17 letters, one over the limit of 16.
  struct Case {
    std::string body;
    const char* message;
    // True expects the fault to be laid on the caller, false on the server.
    bool client;
  } cases[] = {
      {"<QW_Get><table>T</QW_Get>", "XML parse error", true},
      {"", "XML parse error", true},
      {"<SOAP-ENV:Envelope><QW_Get/></SOAP-ENV:Envelope>", "Invalid SOAP message", true},
      {Envelope("<QW_Get><table>T</table><filter>C;EQ;$mm$</filter></QW_Get>"),
       "Invalid afilter date/time stamp variable.", true},
      {Envelope("<QW_Get><table>T</table><hub>NOSUCHHUB</hub></QW_Get>"), "Invalid Hub Alias.", true},
      {Envelope("<Unknown><table>T</table></Unknown>"), "Invalid or missing QW method in string.", true},
      {Envelope("<ns:QW_Nothing><table>T</table></ns:QW_Nothing>"), "Invalid or missing QW method in string.", true},
      {Envelope("<QW_Login><userid>u</userid><password>p</password></QW_Login>"),
       "Invalid or missing QW method in string.", true},
      {Envelope("<QW_WTO><severity>1</severity></QW_WTO>"), "Must specify data for QW WTO method", true},
      {Envelope("<QW_Alert><name>S</name></QW_Alert>"), "Invalid or missing source name for QW_Alert.", true},
      {Envelope("<QW_Reset><name>S</name><results>r</results></QW_Reset>"),
       "Missing timestamp for results in QW status method.", true},
      {Envelope("<QW_Reset><name>S</name><results>r</results><timestamp>t</timestamp><data>d</data></QW_Reset>"),
       "Results and data cannot both be specified in QW status method.", true},
      {Envelope("<QW_Acknowledge><name>S</name><expire>0</expire></QW_Acknowledge>"),
       "Invalid QW_Alert expire value.", true},
      {Envelope("<QW_Reset><source>N</source></QW_Reset>"), "Invalid or missing object name.", true},
      {Envelope("<QW_Activate><name>P</name></QW_Activate>"), "Invalid or missing object name.", true},
      {Envelope("<QW_Thresholds><overrides><a/></overrides></QW_Thresholds>"),
       "Must specify a target with QW Thresholds method", true},
      {Envelope("<QW_Thresholds><target>N</target><name>S</name><thresholdname>Demo_Disk.Used_MB</thresholdname>"
                "<thresholdvalue>1</thresholdvalue><keyvalue>v</keyvalue></QW_Thresholds>"),
       "Must specify a key name with key value for QW Thresholds method", true},
      {Envelope("<QW_Thresholds><target>N</target><name>S</name><thresholdname>Demo_Disk.Used_MB</thresholdname>"
                "<thresholdvalue>1</thresholdvalue><keyname>Demo_Disk.Mount_Point</keyname></QW_Thresholds>"),
       "Must specify a key value with key name for QW Thresholds method", true},
      {Envelope("<QW_Thresholds><name>S</name></QW_Thresholds>"), "Must specify a target with QW Thresholds method",
       true},
      {Envelope("<QW_Thresholds><target>N</target></QW_Thresholds>"),
       "Must specify a situation name with QW Thresholds method", true},
      {Envelope("<QW_Thresholds><target>N</target><name>S</name><thresholdvalue>1</thresholdvalue></QW_Thresholds>"),
       "Must specify Threshold Name/Value with QW Thresholds method.", true},
      {Envelope("<QW_Get><column>X</column></QW_Get>"), "QW_Get table \"\" Not Found.", true},
      {Envelope("<QW_Get><target>N1</target></QW_Get>"), "Invalid or missing object or table in request string.",
       true},
      {Envelope("<QW_Get><table>T</table><action>update</action></QW_Get>"),
       "Invalid or missing action in query string.", true},
      {Envelope("<QW_Action><table>T</table></QW_Action>"), "Invalid or missing action in query string.", true},
      // Without the special start of the server frame, meta methods cannot be started.
      {Envelope("<QW_Export><file>x</file></QW_Export>"), "Unable to start request (5)", false},
      {Envelope("<QW_EMail/>"), "Unable to start request (5)", false},
      {Envelope("<QW_Redirect/>"), "Unable to start request (5)", false},
      {Envelope("<QW_Execute/>"), "Unable to start request (5)", false},
      {Envelope("<QW_Get><table>T</table><userid>ABCDEFGHIJKLMNOPQ</userid></QW_Get>"),
       "Userid length exceeds 16 characters.", true},
  };
  for (const Case& c : cases) {
    Started s(hub.get(), c.body);
    // The whole text is compared, and a mismatch does not stop the loop: the body is printed and
    // the remaining cases still run.
    EXPECT_EQ(s.error(), c.message) << c.body;
    EXPECT_EQ(s.server.isClientError(), c.client) << c.body;
  }
}

// A body of a flood of tiny elements would take many times its size in storage: refused
// as the caller's fault, saying why.
TEST_F(SoapStart, FloodOfElementsIsAClientFault) {
  // The opening part is 24 bytes and each element adds 4, so the loop stops at exactly 4,194,304
  // bytes after 1,048,570 elements.
  std::string body = "<QW_Get><table>T</table>";
  while (body.size() < (4u << 20)) body += "<a/>";
  // With the end tag in place the document is well formed, so the refusal cannot come from an
  // unclosed element.
  body += "</QW_Get>";
  Started s(hub.get(), body);
  EXPECT_EQ(s.error(), "XML document too large or too complex.");
  EXPECT_TRUE(s.server.isClientError());
  // This has to be an ASSERT, because the next line builds a string from the pointer.
  ASSERT_NE(s.server.getErrorDetail(), nullptr);
  EXPECT_NE(std::string(s.server.getErrorDetail()).find("document too large"), std::string::npos);
}

TEST_F(SoapStart, ValidatingHubNeedsAUserOrPassword) {
  // Set before either start, and it stays in force for both.
  hub->setValidate(3);
  Started none(hub.get(), Envelope("<QW_Get><table>T</table></QW_Get>"));
  EXPECT_EQ(none.error(), "Missing Userid or Password for QRV validation.");
  // Meta methods check their credentials in their own start (special/), which is not
  // installed here.
  Started meta(hub.get(), Envelope("<QW_Export/>"));
  // This body carries no credentials either, yet the fault differs from the one above on the same
  // hub.
  EXPECT_EQ(meta.error(), "Unable to start request (5)");
}

TEST_F(SoapStart, UnreachableHubIsReported) {
  // The variable is set before the hub is constructed, and the final 1 replaces any value already
  // there.
  setenv("WGX_DATASERVERS", "/nonexistent/dataservers.txt", 1);
  WSQL_Hub fresh("NOWHERE", "soap", "NOWHERE", nullptr);
  Started s(&fresh, Envelope("<QW_Get><table>T</table></QW_Get>"));
  // As an EXPECT, a failure here still lets the test go on to remove the variable.
  EXPECT_EQ(s.error(), "Unable to contact QRV server.");
  unsetenv("WGX_DATASERVERS");
}

TEST_F(SoapStart, ClientAddressAndPasswordCleared) {
  // The update action gets this body refused, as in the table of refusals, so the record is
  // examined after a failed start.
  Started s(hub.get(), Envelope("<QW_Get><table>T</table><password>secret</password><action>update</action></QW_Get>"));
  EXPECT_STREQ(s.record.client, "127.0.0.1");
  // Comparing by length covers all 16 bytes. A C string comparison would stop at the first zero
  // and miss letters left behind it.
  EXPECT_EQ(std::string(s.record.password, 16), std::string(16, '\0'));
}

}  // namespace
