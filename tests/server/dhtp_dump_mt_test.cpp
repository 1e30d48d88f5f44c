// The request dump of the HTTP server object over real requests of the HTTP service
// library: every field of the request record has its trace record, and no secret of the
// request (a password key, Basic credentials) is among them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/http.h"
#include "platform/trace.h"
#include "server/dhtp.h"
#include "support/http_client.h"
#include "tests/support/trace_capture.h"

namespace {

uint32_t dumpService(HttpRequest* request) {
  WSQL_PXNServer server(request);
  char* body = nullptr;
  uint32_t length = 0;
  int rc = 0;
  if (std::string(server.getRequestMethod()) == "POST") rc = server.readClient(&body, &length);
  std::free(body);
  server.dump();
  if (rc == 0) rc = server.writeHeaders(HTTP_STATUS_OK, HTTP_MEDIA_TEXT, 0, 0, nullptr);
  if (rc == 0) rc = server.append("dumped");
  if (rc == 0) rc = server.writeClientBuffer();
  return static_cast<uint32_t>(rc);
}

TEST(PxnDump, WritesEveryRecordOfTheRequestWithoutItsSecrets) {
  TraceCapture trace("dhtp:0x04");
  setenv("WGX_HTTP_PORT", "0", 1);
  setenv("WGX_HTTP_ADDRESS", "127.0.0.1", 1);
  uint32_t handle = 0;
  ASSERT_EQ(HttpService::New(&handle, "dumper", &dumpService, nullptr, 0, 0), 0);
  std::thread listener([handle] { (void)HttpService::Listen(handle, 0); });
  uint16_t port = HttpService::Port();
  ASSERT_NE(port, 0);
  const std::string basic = "Authorization: Basic Ym9iOlpxN0R1bXBQdw==\r\n";  // bob:Zq7DumpPw
  EXPECT_EQ(HttpCall(port, "POST", "/dumper/item?action=login&password=Zq7QueryPw", "<a/>", "text/xml; charset=utf-8",
                     basic)
                .body,
            "dumped");
  EXPECT_EQ(HttpCall(port, "GET", "/dumper/page.htm", "", "").body, "dumped");
  EXPECT_EQ(HttpService::Delete(handle), 0);
  listener.join();
  std::string text = trace.Text();
  for (const char* record :
       {"Request version = 100\n", "Request code = 3\n", "Request Method = POST\n",
        "Query String = action=login&password=xxxxxxx\n", "Path Info = /dumper/item\n",
        "Path Translated = /dumper/item\n", "Entity Type = 17\n", "Request Client = 127.0.0.1\n",
        "Path = /dumper/item\n",
        // The GET: no body, no query, no content type.
        "Request Method = GET\n", "Query String = \n", "Path = /dumper/page.htm\n", "Entity Type = 0\n"}) {
    EXPECT_NE(text.find(record), std::string::npos) << record << " not in:\n" << text;
  }
  EXPECT_EQ(text.find("Zq7"), std::string::npos) << text;
  EXPECT_EQ(text.find("Ym9iOlpx"), std::string::npos) << text;
}

}  // namespace
