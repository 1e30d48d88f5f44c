// No trace record shows a password of a SOAP body, whatever the trace level (the login
// action's query string: tests/server/hub_actions_test.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/trace.h"
#include "tests/requests/support/prs_fixture.h"

namespace {

TEST(PasswordTrace, NeverWritten) {
  char path[] = "/tmp/prs_trace_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("WGX_TRACE", "*:0xFF", 1);
  setenv("WGX_TRACE_FILE", path, 1);
  TraceReload();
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
    WSQL_StartSoapRequest(&server, hub.get(), body.data(), static_cast<uint32_t>(body.size()), &record, &action);
  }
  unsetenv("WGX_TRACE");
  unsetenv("WGX_TRACE_FILE");
  TraceReload();
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path);
  EXPECT_NE(text.str().find("prs_soap"), std::string::npos);  // the run did trace
  EXPECT_EQ(text.str().find("Zq7Secret"), std::string::npos) << text.str();
}

}  // namespace
