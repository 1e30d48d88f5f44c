// No trace record shows a password of a SOAP body, whatever the trace level (the login
// action's query string: tests/server/hub_actions_test.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

#include "platform/trace.h"
#include "tests/support/trace_capture.h"
#include "tests/requests/support/prs_fixture.h"

namespace {

TEST(PasswordTrace, NeverWritten) {
  std::optional<TraceCapture> capture(std::in_place, "*:0xFF");
  auto hub = TestHub();
  hub->setValidate(1);
  {
    Parsed soap(Envelope("<QW_Get><table>T</table><userid>bob</userid><password>Zq7SecretPw</password></QW_Get>"));
    Parsed longer(Envelope("<QW_Get><table>T</table><password>Zq7SecretPwTooLong</password></QW_Get>"));
    CaptureServer server;
    WSQL_Request_t record;
    WSQL_ClearRequest(&record);
    const char* action = nullptr;
    std::string body = Envelope("<QW_Get><table>T</table><action>update</action><password>Zq7SecretPw</password></QW_Get>");
    // The trace is what is checked.
    (void)WSQL_StartSoapRequest(&server, hub.get(), body.data(), static_cast<uint32_t>(body.size()), &record, &action);
  }
  std::stringstream text;
  text << capture->Text();
  capture.reset();
  EXPECT_NE(text.str().find("prs_soap"), std::string::npos);  // the run did trace
  EXPECT_EQ(text.str().find("Zq7Secret"), std::string::npos) << text.str();
}

}  // namespace
