// The HTTP daemon at its edge, spoken to with raw bytes over 127.0.0.1: request heads that
// could smuggle a second request, slow and silent clients, kept-alive connections.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http.h"
#include "tests/platform/support/raw_socket.h"
#include "tests/platform/support/trace_capture.h"

namespace {

// A service "edge" that answers every request with "served PATH LENGTH;", keeps the
// connection open as the gateway does, and remembers the paths it served.
class HttpEdge : public ::testing::Test {
 protected:
  void start() {
    ASSERT_EQ(HttpService::New(&handle_, "edge", &serve, this, 0, 0), 0);
    listener_ = std::thread([this] { HttpService::Listen(handle_, 0); });
    port_ = HttpService::Port();
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    if (handle_ == 0) return;
    HttpService::Delete(handle_);
    listener_.join();
  }
  std::vector<std::string> served() {
    std::lock_guard<std::mutex> hold(mutex_);
    return served_;
  }
  static uint32_t serve(HttpRequest* request) {
    HttpEdge* self = static_cast<HttpEdge*>(HttpService::UserData(request));
    uint32_t entity = 0;
    uint32_t length = 0;
    HttpService::OpenEntity(request, &entity, &length);
    uint32_t keepAlive = HTTP_CONNECTION_BODY_READ | HTTP_CONNECTION_KEEP_ALIVE;  // as the gateway's server object
    HttpService::ActivityOptions(request, HTTP_OPTION_CONNECTION, &keepAlive, nullptr);
    std::string path = HttpService::HeaderValue(request, HTTP_HEADER_PATH_INFO);
    {
      std::lock_guard<std::mutex> hold(self->mutex_);
      self->served_.push_back(path);
    }
    std::string text = "served " + path + " " + std::to_string(length) + ";";
    HttpService::Response(request, HTTP_STATUS_OK, 0, nullptr);
    HttpService::CreateEntity(request, HTTP_MEDIA_TEXT, 0);
    HttpService::Put(request, text.data(), static_cast<uint32_t>(text.size()));
    return 0;
  }

  ScopedEnv anyPort_{"WGX_HTTP_PORT", "0"};
  ScopedEnv loopback_{"WGX_HTTP_ADDRESS", "127.0.0.1"};
  ScopedEnv threads_{"WGX_HTTP_THREADS", "2"};
  uint32_t handle_ = 0;
  std::thread listener_;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> served_;
};

const char kSmuggled[] = "GET /edge/smuggled HTTP/1.1\r\nHost: h\r\n\r\n";

TEST_F(HttpEdge, HeadsThatCouldSmuggleARequestAreRefusedAndTheConnectionClosed) {
  start();
  std::string smuggled = kSmuggled;
  std::string size = std::to_string(smuggled.size());
  struct Case {
    const char* name;
    std::string head;  // header lines after the Host line, each ending in CRLF
    std::string body;
  } cases[] = {
      {"length and chunked", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n" + smuggled},
      {"chunked and length", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", "0\r\n\r\n" + smuggled},
      {"two lengths", "Content-Length: 0\r\nContent-Length: " + size + "\r\n", smuggled},
      {"same length twice", "Content-Length: " + size + "\r\nContent-Length: " + size + "\r\n", smuggled},
      {"length list", "Content-Length: 0, " + size + "\r\n", smuggled},
      {"blank before the colon", "Content-Length : " + size + "\r\n", smuggled},
      {"tab before the colon", "Content-Length\t: " + size + "\r\n", smuggled},
      {"chunked with blank before the colon", "Transfer-Encoding : chunked\r\nContent-Length: 5\r\n",
       "0\r\n\r\n" + smuggled},
      {"name with a slash", "Content/Length: " + size + "\r\n", smuggled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(port_);
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.send("POST /edge/first HTTP/1.1\r\nHost: h\r\n" + c.head + "\r\n" + c.body));
    connection.readUntilClosed(5);
    EXPECT_TRUE(connection.closed());
    EXPECT_EQ(connection.received().rfind("HTTP/1.1 400 ", 0), 0u) << connection.received();
    // Nothing after the refused head was answered (the library itself, refusing a length
    // list, writes its 400 head twice; no service answer follows either way).
    EXPECT_EQ(connection.received().find("served"), std::string::npos) << connection.received();
  }
  EXPECT_TRUE(served().empty()) << served().front();
}

TEST_F(HttpEdge, KeptAliveRequestsWithOneFramingEachAreServed) {
  start();
  RawConnection connection(port_);
  ASSERT_TRUE(connection.connected());
  ASSERT_TRUE(connection.send("POST /edge/one HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello"));
  ASSERT_TRUE(connection.readUntil("served /edge/one 5;", 5)) << connection.received();
  ASSERT_TRUE(connection.send("POST /edge/two HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "3\r\nabc\r\n0\r\n\r\n"));
  ASSERT_TRUE(connection.readUntil("served /edge/two 3;", 5)) << connection.received();
  ASSERT_TRUE(connection.send("GET /edge/three HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
  connection.readUntilClosed(5);
  EXPECT_TRUE(connection.closed());
  EXPECT_EQ(connection.responses(), 3) << connection.received();
  EXPECT_EQ(served(), (std::vector<std::string>{"/edge/one", "/edge/two", "/edge/three"}));
}

}  // namespace
