// The HTTP daemon at its edge, spoken to with raw bytes over 127.0.0.1: request heads that
// could smuggle a second request, slow and silent clients, kept-alive connections.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http.h"
#include "tests/support/raw_socket.h"
#include "tests/support/trace_capture.h"

namespace {

// A service "edge" that answers every request with "served PATH LENGTH;", keeps the
// connection open as the gateway does, and remembers the paths it served.
class HttpEdge : public ::testing::Test {
 protected:
  void start() {
    ASSERT_EQ(HttpService::New(&handle_, "edge", &serve, this, 0, 0), 0);
    listener_ = std::thread([this] { EXPECT_EQ(HttpService::Listen(handle_, 0), 0); });
    port_ = HttpService::Port();
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    if (handle_ == 0) return;
    EXPECT_EQ(HttpService::Delete(handle_), 0);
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
    EXPECT_EQ(HttpService::OpenEntity(request, &entity, &length), 0);
    uint32_t keepAlive = HTTP_CONNECTION_BODY_READ | HTTP_CONNECTION_KEEP_ALIVE;  // as the gateway's server object
    EXPECT_EQ(HttpService::ActivityOptions(request, HTTP_OPTION_CONNECTION, &keepAlive, nullptr), 0);
    std::string path = HttpService::HeaderValue(request, HTTP_HEADER_PATH_INFO);
    {
      std::lock_guard<std::mutex> hold(self->mutex_);
      self->served_.push_back(path);
    }
    std::string text = "served " + path + " " + std::to_string(length) + ";";
    EXPECT_EQ(HttpService::Response(request, HTTP_STATUS_OK, 0, nullptr), 0);
    EXPECT_EQ(HttpService::CreateEntity(request, HTTP_MEDIA_TEXT, 0), 0);
    EXPECT_EQ(HttpService::Put(request, text.data(), static_cast<uint32_t>(text.size())), 0);
    if (path == "/edge/pieces") {
      // Bodies taken over between copied ones: sent in order, each once.
      for (const std::string& piece : Pieces()) {
        if (piece[0] == 'c') {
          EXPECT_EQ(HttpService::Put(request, piece.data(), static_cast<uint32_t>(piece.size())), 0);
        } else {
          char* owned = static_cast<char*>(malloc(piece.size()));
          memcpy(owned, piece.data(), piece.size());
          EXPECT_EQ(HttpService::PutOwned(request, owned, piece.size()), 0);
        }
      }
    }
    return 0;
  }
  // What /edge/pieces answers after its "served" text: copied pieces begin with 'c', the
  // others are taken over.
  static std::vector<std::string> Pieces() {
    return {std::string(200000, 'o'), "c-after;", "owned;", "c-end;"};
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

TEST_F(HttpEdge, ABodyInPiecesTakenOverOrCopiedIsSentWholeInOrder) {
  start();
  std::string body = "served /edge/pieces 0;";
  for (const std::string& piece : Pieces()) body += piece;
  RawConnection connection(port_);
  ASSERT_TRUE(connection.connected());
  // Twice on one kept-alive connection, then a plain answer after them.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(connection.send("GET /edge/pieces HTTP/1.1\r\nHost: h\r\n\r\n"));
  ASSERT_TRUE(connection.send("GET /edge/last HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
  connection.readUntilClosed(10);
  ASSERT_TRUE(connection.closed());
  EXPECT_EQ(connection.responses(), 3);
  const std::string& got = connection.received();
  const std::string head = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  size_t first = got.find(head);
  ASSERT_NE(first, std::string::npos) << got.substr(0, 300);
  size_t start1 = got.find("\r\n\r\n", first) + 4;
  EXPECT_EQ(got.compare(start1, body.size(), body), 0);
  size_t second = got.find(head, start1 + body.size());
  ASSERT_NE(second, std::string::npos);
  size_t start2 = got.find("\r\n\r\n", second) + 4;
  EXPECT_EQ(got.compare(start2, body.size(), body), 0);
  EXPECT_NE(got.find("served /edge/last 0;", start2 + body.size()), std::string::npos);
}

// Seconds from now until `done` holds, checked every 50 ms, or -1 after `limit` seconds.
template <typename Done>
double secondsUntil(Done done, double limit) {
  auto begin = std::chrono::steady_clock::now();
  for (;;) {
    double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (done()) return spent;
    if (spent > limit) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TEST_F(HttpEdge, OneClientsSlowConnectionsLeaveRoomForOthers) {
  // Room for 16 connections in all, 4 from one address; 20 slow heads come from 127.0.0.2.
  ScopedEnv total("WGX_HTTP_MAX_CONNECTIONS", "16");
  ScopedEnv perClient("WGX_HTTP_MAX_PER_CLIENT", "4");
  ScopedEnv headTime("WGX_HTTP_HEADER_TIMEOUT", "60");
  start();
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 20; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port_, "127.0.0.2"));
    ASSERT_TRUE(slow.back()->connected());
    slow.back()->send("GET /edge/slow HTTP/1.1\r\nHost: h\r\n");  // the head never ends
  }
  // Another client is served at once.
  RawConnection other(port_);
  ASSERT_TRUE(other.connected());
  ASSERT_TRUE(other.send("GET /edge/other HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
  EXPECT_TRUE(other.readUntil("served /edge/other 0;", 5)) << other.received();
  // The connections past the client's limit are closed as they arrive; the others wait.
  int open = 20;
  secondsUntil(
      [&] {
        open = 0;
        for (auto& connection : slow) {
          connection->readUntilClosed(0.01);
          if (!connection->closed()) ++open;
        }
        return open <= 4;
      },
      5);
  EXPECT_EQ(open, 4);
  for (auto& connection : slow) {
    if (connection->closed()) continue;
    ASSERT_TRUE(connection->send("\r\n"));
    EXPECT_TRUE(connection->readUntil("served /edge/slow 0;", 5)) << connection->received();
  }
}

TEST_F(HttpEdge, AHeadNotCompleteInTimeIsClosed) {
  ScopedEnv headTime("WGX_HTTP_HEADER_TIMEOUT", "1");
  ScopedEnv idle("WGX_HTTP_TIMEOUT", "30");
  start();
  RawConnection silent(port_);
  RawConnection trickling(port_);
  ASSERT_TRUE(silent.connected());
  ASSERT_TRUE(trickling.connected());
  ASSERT_TRUE(trickling.send("GET /edge/late HTTP/1.1\r\nHost: h\r\nX-Slow: "));
  // One byte every 100 ms keeps the connection busy, never idle, for up to 8 seconds.
  double closedAfter = secondsUntil(
      [&] {
        trickling.send("a");
        trickling.readUntilClosed(0.1);
        return trickling.closed();
      },
      8);
  ASSERT_GE(closedAfter, 0) << "a trickled head kept its connection open";
  EXPECT_GE(closedAfter, 0.5);  // closed for its lateness, not refused outright
  silent.readUntilClosed(5);
  EXPECT_TRUE(silent.closed());
  EXPECT_EQ(trickling.received().find("served"), std::string::npos);
  EXPECT_TRUE(served().empty());
}

TEST_F(HttpEdge, AKeptAliveConnectionWaitsTheIdleTimeForItsNextRequest) {
  ScopedEnv headTime("WGX_HTTP_HEADER_TIMEOUT", "1");
  ScopedEnv idle("WGX_HTTP_TIMEOUT", "30");
  start();
  RawConnection connection(port_);
  ASSERT_TRUE(connection.connected());
  ASSERT_TRUE(connection.send("GET /edge/one HTTP/1.1\r\nHost: h\r\n\r\n"));
  ASSERT_TRUE(connection.readUntil("served /edge/one 0;", 5)) << connection.received();
  connection.readUntilClosed(2);  // longer than the head time-out, well within the idle one
  ASSERT_FALSE(connection.closed());
  ASSERT_TRUE(connection.send("GET /edge/two HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
  connection.readUntilClosed(5);
  EXPECT_NE(connection.received().find("served /edge/two 0;"), std::string::npos) << connection.received();
}

}  // namespace
