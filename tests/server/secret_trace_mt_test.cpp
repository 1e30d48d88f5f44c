// No password reaches a trace: requests carrying one in every form a client may send it
// (query keys in any case or percent-encoding, HTTP Basic credentials, SOAP password
// elements) are run through the gateway with every trace unit at its fullest level.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/http.h"
#include "platform/trace.h"
#include "server/dhtp.h"
#include "tests/response/support/capture_server.h"
#include "support/gateway.h"
#include "support/http_client.h"
#include "tests/support/trace_capture.h"

namespace {

std::string envelope(const std::string& method) {
  return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<SOAP-ENV:Body>" + method + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// A service whose requests are only dumped into the trace by the server object.
uint32_t dumpService(HttpRequest* request) {
  WSQL_PXNServer server(request);
  server.dump();
  int rc = server.writeHeaders(HTTP_STATUS_OK, HTTP_MEDIA_TEXT, 0, 0, nullptr);
  if (rc == 0) rc = server.append("dumped");
  if (rc == 0) rc = server.writeClientBuffer();
  return static_cast<uint32_t>(rc);
}

TEST(SecretTrace, NoPasswordInAnyFormReachesTheTrace) {
  TraceCapture trace("*:0xFF");  // every unit at every level
  TestHome home;
  home.write("HTML/wgxhsoap.htm", "<p>soap page</p>");
  TestGateway gateway;
  gateway.framework().validate = "YES";  // query-string actions then ask for Basic credentials
  ASSERT_TRUE(gateway.start()) << "the gateway did not come up";
  const std::string basic = "Authorization: Basic Ym9iOlpxN0Jhc2ljUHc=\r\n";  // bob:Zq7BasicPw
  struct Case {
    const char* method;
    std::string target;
    std::string body;
    std::string headers;
    const char* secret;  // the text that must not be traced
  } cases[] = {
      {"GET", "/soap/?action=login&userid=bob&password=Zq7LowerPw", "", "", "Zq7LowerPw"},
      {"GET", "/soap/?action=login&userid=bob&PASSWORD=Zq7UpperPw", "", "", "Zq7UpperPw"},
      {"GET", "/soap/?action=login&userid=bob&passw%6Frd=Zq7HexOPw", "", "", "Zq7HexOPw"},
      {"GET", "/soap/?action=login&userid=bob&pass%77ord=Zq7HexWPw", "", "", "Zq7HexWPw"},
      {"GET", "/soap/?action=login&userid=bob&Pass%57Ord=Zq7MixedPw", "", "", "Zq7MixedPw"},
      {"GET", "/soap/?action=login&password=Zq7FirstPw&userid=bob", "", "", "Zq7FirstPw"},
      {"GET", "/soap/wgxhsoap.htm?password=Zq7FilePw", "", "", "Zq7FilePw"},
      {"GET", "/soap/?action=addhub&qrvname=Q&servicename=s&aliasname=a", "", basic, "Zq7BasicPw"},
      {"GET", "/soap/?action=delhub&aliasname=a", "", basic, "Ym9iOlpxN0Jhc2ljUHc="},
      {"POST", "/soap/", envelope("<QW_Get><table>T</table><userid>bob</userid><password>Zq7SoapPw</password></QW_Get>"),
       "", "Zq7SoapPw"},
      {"POST", "/soap/", envelope("<QW_Get><table>T</table><userid>bob</userid><PASSWORD>Zq7SoapUpPw</PASSWORD></QW_Get>"),
       "", "Zq7SoapUpPw"},
      {"POST", "/soap/?password=Zq7PostQueryPw", envelope("<QW_Get><table>T</table></QW_Get>"), basic,
       "Zq7PostQueryPw"},
  };
  for (const Case& c : cases) {
    HttpReply reply = HttpCall(gateway.port(), c.method, c.target, c.body, "text/xml; charset=utf-8", c.headers);
    EXPECT_NE(reply.status, 0) << c.target;
  }
  // The server objects' request dumps.
  uint32_t dumper = 0;
  ASSERT_EQ(HttpService::New(&dumper, "dumper", &dumpService, nullptr, 0, 0), 0);
  std::thread listener([dumper] { (void)HttpService::Listen(dumper, 0); });
  EXPECT_EQ(HttpCall(gateway.port(), "GET", "/dumper/?pass%77ord=Zq7PxnDumpPw").body, "dumped");
  EXPECT_EQ(HttpService::Delete(dumper), 0);
  listener.join();
  CaptureServer captured;
  captured.query = "action=login&PassWord=Zq7BaseDumpPw";
  captured.dump();
  gateway.stop();
  std::string text = trace.Text();
  ASSERT_NE(text.find("Processing request for"), std::string::npos) << "the requests were not traced";
  // The records are there, with the secrets masked.
  EXPECT_NE(text.find("passw%6Frd=xxxxxxx"), std::string::npos);
  EXPECT_NE(text.find("Header Authorization is <Basic xxxxxxx>"), std::string::npos);
  EXPECT_NE(text.find("Query String = pass%77ord=xxxxxxx"), std::string::npos);
  EXPECT_NE(text.find("QueryString=action=login&PassWord=xxxxxxx"), std::string::npos);
  for (const Case& c : cases) EXPECT_EQ(text.find(c.secret), std::string::npos) << c.secret << " in the trace";
  EXPECT_EQ(text.find("Zq7"), std::string::npos) << text;
}

}  // namespace
