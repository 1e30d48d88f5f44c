// The HTTP server object over real requests of the HTTP service library: a service of the
// test's own writes SOAP answers through WSQL_PXNServer, and a client reads them off the wire.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/http.h"
#include "server/dhtp.h"
#include "support/http_client.h"

namespace {

// Echoes the body inside a SOAP success envelope; "fault" in the query records an error.
uint32_t echoService(HttpRequest* request) {
  WSQL_PXNServer server(request);
  char* body = nullptr;
  uint32_t length = 0;
  int rc = server.readClient(&body, &length);
  if (rc != 0) return static_cast<uint32_t>(rc);
  if (strcmp(server.getQueryString(), "deny") == 0) {
    free(body);
    rc = server.writeHeaders(HTTP_STATUS_UNAUTHORIZED, HTTP_MEDIA_HTML, 0, 0, nullptr);
    if (rc == 0) rc = server.append("denied");
    if (rc == 0) rc = server.writeClientBuffer();
    return static_cast<uint32_t>(rc);
  }
  if (strcmp(server.getQueryString(), "fault") == 0)
    server.setRequestError(true, "Bad request", body ? body : "no body", 6);
  // A lost append marks the buffer, and WriteSoapResponse answers the cut-answer fault.
  (void)server.append("<ECHO length=\"");
  (void)server.append(std::to_string(length).c_str());
  (void)server.append("\">");
  (void)server.appendText(body ? body : "");
  (void)server.append("</ECHO>");
  free(body);
  return static_cast<uint32_t>(server.WriteSoapResponse());
}

class PxnServer : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("WGX_HTTP_PORT", "0", 1);
    setenv("WGX_HTTP_ADDRESS", "127.0.0.1", 1);
    ASSERT_EQ(HttpService::New(&handle, "echo", &echoService, nullptr, 0, 0), 0);
    listener = std::thread([this] { (void)HttpService::Listen(handle, 0); });
    port = HttpService::Port();
    ASSERT_NE(port, 0);
  }
  void TearDown() override {
    EXPECT_EQ(HttpService::Delete(handle), 0);
    listener.join();
  }
  uint32_t handle = 0;
  std::thread listener;
  uint16_t port = 0;
};

TEST_F(PxnServer, SuccessEnvelopeCarriesTheEscapedBody) {
  HttpReply reply = HttpCall(port, "POST", "/echo/", "<a>&</a>");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("content-type"), "text/xml; charset=utf-8");
  EXPECT_EQ(reply.header("cache-control"), "no-store");
  std::string expected = std::string(WSQL_XML_DECLARATION) + WSQL_SOAP_ENVELOPE_START + WSQL_SOAP_SUCCESS_START +
                         "<ECHO length=\"8\">&lt;a&gt;&amp;&lt;/a&gt;</ECHO>" + WSQL_SOAP_SUCCESS_END;
  EXPECT_EQ(reply.body, expected);
}

TEST_F(PxnServer, EmptyBodyLeavesDataAndLengthAlone) {
  HttpReply reply = HttpCall(port, "POST", "/echo/", "");
  EXPECT_EQ(reply.status, 200);
  // The service starts with a null body and length 0, and an empty request leaves both so.
  EXPECT_NE(reply.body.find("<ECHO length=\"0\"></ECHO>"), std::string::npos);
}

TEST_F(PxnServer, RecordedErrorBecomesAClientFault) {
  HttpReply reply = HttpCall(port, "POST", "/echo/?fault", "why");
  // A fault still travels with HTTP status 200; the error shows only in the envelope.
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("<SOAP-ENV:Fault>\n<faultcode>SOAP-ENV:Client</faultcode>\n<faultstring>Bad request"
                            "</faultstring>\n<detail>why</detail>\n</SOAP-ENV:Fault>"),
            std::string::npos)
      << reply.body;
  EXPECT_EQ(reply.body.find("<ECHO"), std::string::npos);
}

TEST_F(PxnServer, StatusesMapToHttpCodes) {
  HttpReply denied = HttpCall(port, "POST", "/echo/?deny", "x");
  EXPECT_EQ(denied.status, 401);
  EXPECT_EQ(denied.header("www-authenticate").rfind("Basic realm=", 0), 0u);
  EXPECT_EQ(denied.body, "denied");
}

TEST_F(PxnServer, ServiceNamesAreMatchedIgnoringCaseAndNotTwice) {
  EXPECT_EQ(HttpCall(port, "POST", "/ECHO/x", "1").status, 200);
  // The whole first path segment must match, so "echoes" does not reach "echo".
  EXPECT_EQ(HttpCall(port, "POST", "/echoes/", "1").status, 404);
  uint32_t second = 0;
  // "Echo" equals the fixture's "echo" when case is ignored, so the second registration is refused
  // with 6.
  EXPECT_EQ(HttpService::New(&second, "Echo", &echoService, nullptr, 0, 0), 6);
}

// The root location answers "/" only while no service takes it: a service with the empty
// name does, and without a location "/" is 404 like any path of no service.
TEST_F(PxnServer, TheRootIsRedirectedWhileNoServiceTakesIt) {
  HttpService::SetRootLocation("/echo/");
  HttpReply moved = HttpCall(port, "GET", "/");
  EXPECT_EQ(moved.status, 302);
  EXPECT_EQ(moved.header("location"), "/echo/");
  uint32_t fallback = 0;
  ASSERT_EQ(HttpService::New(&fallback, "", &echoService, nullptr, 0, 0), 0);
  std::thread fallbackListener([fallback] { (void)HttpService::Listen(fallback, 0); });
  HttpReply taken = HttpCall(port, "GET", "/");
  EXPECT_EQ(taken.status, 200);
  EXPECT_NE(taken.body.find("<ECHO length=\"0\">"), std::string::npos) << taken.body;
  EXPECT_EQ(HttpService::Delete(fallback), 0);
  fallbackListener.join();
  HttpService::SetRootLocation("");
  EXPECT_EQ(HttpCall(port, "GET", "/").status, 404);
}

}  // namespace
