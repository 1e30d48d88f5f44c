// The HTTP daemon's limits and faults, spoken to with raw bytes over 127.0.0.1: heads that
// wait for a busy daemon thread, the per-client and whole-daemon connection limits, transfer
// codings the daemon does not read, and callbacks that throw.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/http.h"
#include "platform/metrics.h"
#include "tests/support/raw_socket.h"
#include "tests/support/scoped_env.h"

namespace {

// A service "limits": /limits/sleep sleeps two and a half seconds, /limits/close answers and
// closes its connection, /limits/no-storage and /limits/fault throw; every other path is
// answered "served PATH LENGTH;" on a kept-alive connection.
class HttpLimits : public ::testing::Test {
 protected:
  void start() {
    ASSERT_EQ(HttpService::New(&handle_, "limits", &serve, this, 0, 0), 0);
    listener_ = std::thread([this] { EXPECT_EQ(HttpService::Listen(handle_, 0), 0); });
    port_ = HttpService::Port();
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    if (handle_ == 0) return;
    EXPECT_EQ(HttpService::Delete(handle_), 0);
    listener_.join();
  }
  static uint32_t serve(HttpRequest* request) {
    uint32_t entity = 0;
    uint32_t length = 0;
    EXPECT_EQ(HttpService::OpenEntity(request, &entity, &length), 0);
    std::string path = HttpService::HeaderValue(request, HTTP_HEADER_PATH_INFO);
    if (path == "/limits/no-storage") throw std::bad_alloc();
    if (path == "/limits/fault") throw std::runtime_error("fault");
    if (path == "/limits/sleep") std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    if (path != "/limits/close") {
      uint32_t keepAlive = HTTP_CONNECTION_BODY_READ | HTTP_CONNECTION_KEEP_ALIVE;  // as the gateway's server object
      EXPECT_EQ(HttpService::ActivityOptions(request, HTTP_OPTION_CONNECTION, &keepAlive, nullptr), 0);
    }
    std::string text = "served " + path + " " + std::to_string(length) + ";";
    EXPECT_EQ(HttpService::Response(request, HTTP_STATUS_OK, 0, nullptr), 0);
    EXPECT_EQ(HttpService::CreateEntity(request, HTTP_MEDIA_TEXT, 0), 0);
    EXPECT_EQ(HttpService::Put(request, text.data(), static_cast<uint32_t>(text.size())), 0);
    return 0;
  }
  static std::string get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: h\r\n\r\n"; }

  ScopedEnv anyPort_{"WGX_HTTP_PORT", "0"};
  ScopedEnv loopback_{"WGX_HTTP_ADDRESS", "127.0.0.1"};
  uint32_t handle_ = 0;
  std::thread listener_;
  uint16_t port_ = 0;
};

TEST_F(HttpLimits, HeadsWaitingForABusyThreadAreReadNotClosed) {
  // One daemon thread for every connection: while it sleeps in a callback it reads none.
  ScopedEnv threads("WGX_HTTP_THREADS", "1");
  ScopedEnv headTime("WGX_HTTP_HEADER_TIMEOUT", "1");
  ScopedEnv idle("WGX_HTTP_TIMEOUT", "30");
  start();
  RawConnection slow(port_);
  RawConnection silent(port_);
  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (int i = 0; i < 3; ++i) waiting.push_back(std::make_unique<RawConnection>(port_));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all of them accepted
  ASSERT_TRUE(slow.send(get("/limits/sleep")));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (auto& connection : waiting) ASSERT_TRUE(connection->send(get("/limits/waited")));
  // Their heads were complete long before the thread was free to read them: each is
  // answered after the sleeping request, none closed after the head time of one second.
  EXPECT_TRUE(slow.readUntil("served /limits/sleep 0;", 5)) << slow.received();
  for (auto& connection : waiting) {
    EXPECT_TRUE(connection->readUntil("served /limits/waited 0;", 5)) << connection->received();
    EXPECT_FALSE(connection->closed());
  }
  // A connection that sends nothing is still closed once the thread had time to read it.
  silent.readUntilClosed(5);
  EXPECT_TRUE(silent.closed());
  EXPECT_EQ(silent.received(), "");
}

TEST_F(HttpLimits, AClientAtItsLimitConnectsAgainForAConnectionItClosed) {
  ScopedEnv threads("WGX_HTTP_THREADS", "2");
  ScopedEnv perClient("WGX_HTTP_MAX_PER_CLIENT", "2");
  start();
  uint64_t refusedBefore = MetricsConnectionsRefused();
  RawConnection second(port_);
  ASSERT_TRUE(second.send(get("/limits/second")));
  ASSERT_TRUE(second.readUntil("served /limits/second 0;", 2)) << second.received();
  // The thread of another connection sleeps in its callback, and cannot let go of that
  // connection yet when the client gives it up.
  auto first = std::make_unique<RawConnection>(port_);
  ASSERT_TRUE(first->send(get("/limits/sleep")));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  first.reset();
  // Its replacement is served before the sleep ends: the closed connection is not counted.
  auto replacement = std::make_unique<RawConnection>(port_);
  ASSERT_TRUE(replacement->send(get("/limits/replacement")));
  EXPECT_TRUE(replacement->readUntil("served /limits/replacement 0;", 1.5)) << replacement->received();
  // One more is past the limit and refused.
  RawConnection third(port_);
  third.send(get("/limits/third"));
  third.readUntilClosed(2);
  EXPECT_TRUE(third.closed());
  EXPECT_EQ(third.received(), "");
  EXPECT_EQ(MetricsConnectionsRefused(), refusedBefore + 1);
  // A connection the daemon closes after its answer is not counted either: one after another
  // beside the second, each is served.
  replacement.reset();
  for (int i = 0; i < 20; ++i) {
    RawConnection closing(port_);
    ASSERT_TRUE(closing.send(get("/limits/close")));
    closing.readUntilClosed(2);
    ASSERT_NE(closing.received().find("served /limits/close 0;"), std::string::npos) << i << closing.received();
  }
}

TEST_F(HttpLimits, AFullDaemonClosesItsLongestIdleConnectionForANewClient) {
  ScopedEnv threads("WGX_HTTP_THREADS", "2");
  ScopedEnv total("WGX_HTTP_MAX_CONNECTIONS", "4");
  ScopedEnv headTime("WGX_HTTP_HEADER_TIMEOUT", "30");
  ScopedEnv idle("WGX_HTTP_TIMEOUT", "30");
  start();
  uint64_t closedBefore = MetricsConnectionsClosedForRoom();
  std::vector<std::unique_ptr<RawConnection>> open;
  for (int i = 0; i < 4; ++i) {
    open.push_back(std::make_unique<RawConnection>(port_));
    std::string path = "/limits/open" + std::to_string(i);
    ASSERT_TRUE(open.back()->send(get(path)));
    ASSERT_TRUE(open.back()->readUntil("served " + path + " 0;", 2)) << open.back()->received();
    if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // Full and idle, but nobody waits: nothing is closed.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  for (auto& connection : open) {
    connection->readUntilClosed(0.01);
    EXPECT_FALSE(connection->closed());
  }
  RawConnection newcomer(port_);
  ASSERT_TRUE(newcomer.send(get("/limits/newcomer")));
  EXPECT_TRUE(newcomer.readUntil("served /limits/newcomer 0;", 3)) << newcomer.received();
  // The first one, idle longest, made room; the others are still open.
  open[0]->readUntilClosed(1);
  EXPECT_TRUE(open[0]->closed());
  for (size_t i = 1; i < open.size(); ++i) {
    open[i]->readUntilClosed(0.01);
    EXPECT_FALSE(open[i]->closed()) << i;
  }
  EXPECT_EQ(MetricsConnectionsClosedForRoom(), closedBefore + 1);
}

TEST_F(HttpLimits, TransferCodingsOtherThanChunkedAloneAreAnsweredAtOnce) {
  start();
  struct Case {
    const char* head;  // header lines after the Host line
    const char* body;
    const char* answer;  // the start of the answer
  } cases[] = {
      {"Transfer-Encoding: chunked, identity\r\n", "3\r\nabc\r\n0\r\n\r\n", "HTTP/1.1 400 "},
      {"Transfer-Encoding: identity\r\n", "abc", "HTTP/1.1 400 "},
      {"Transfer-Encoding: gzip\r\n", "abc", "HTTP/1.1 400 "},
      {"Transfer-Encoding: chunked, \r\n", "3\r\nabc\r\n0\r\n\r\n", "HTTP/1.1 400 "},
      {"Transfer-Encoding: chunked \r\n", "3\r\nabc\r\n0\r\n\r\n", "HTTP/1.1 400 "},
      {"Transfer-Encoding: gzip, chunked\r\n", "3\r\nabc\r\n0\r\n\r\n", "HTTP/1.1 501 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    RawConnection connection(port_);
    ASSERT_TRUE(connection.send(std::string("POST /limits/coded HTTP/1.1\r\nHost: h\r\n") + c.head + "\r\n" + c.body));
    connection.readUntilClosed(3);
    EXPECT_TRUE(connection.closed());
    EXPECT_EQ(connection.received().rfind(c.answer, 0), 0u) << connection.received();
    EXPECT_EQ(connection.received().find("served"), std::string::npos);
  }
  // Chunked alone (in any case) is read; TE, the codings a client accepts in the answer, is
  // ignored.
  RawConnection connection(port_);
  ASSERT_TRUE(connection.send("POST /limits/chunked HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: Chunked\r\n\r\n"
                              "3\r\nabc\r\n0\r\n\r\n"));
  EXPECT_TRUE(connection.readUntil("served /limits/chunked 3;", 3)) << connection.received();
  ASSERT_TRUE(connection.send("GET /limits/te HTTP/1.1\r\nHost: h\r\nTE: chunked, identity\r\n\r\n"));
  EXPECT_TRUE(connection.readUntil("served /limits/te 0;", 3)) << connection.received();
}

TEST_F(HttpLimits, ACallbackThatThrowsIsAnsweredAndTheDaemonGoesOn) {
  start();
  struct Case {
    const char* path;
    const char* answer;
  } cases[] = {{"/limits/no-storage", "HTTP/1.1 503 "}, {"/limits/fault", "HTTP/1.1 500 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RawConnection connection(port_);
    ASSERT_TRUE(connection.send(get(c.path)));
    connection.readUntilClosed(3);
    EXPECT_TRUE(connection.closed());
    EXPECT_EQ(connection.received().rfind(c.answer, 0), 0u) << connection.received();
  }
  RawConnection after(port_);
  ASSERT_TRUE(after.send(get("/limits/after")));
  EXPECT_TRUE(after.readUntil("served /limits/after 0;", 3)) << after.received();
}

}  // namespace
