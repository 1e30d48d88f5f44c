// The HTTP daemon tells a running callback whether its client is still there: a client
// that closes its connection is gone; one that waits, or has already sent its next
// request, is not.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/http.h"
#include "tests/support/raw_socket.h"
#include "tests/support/trace_capture.h"

namespace {

using Clock = std::chrono::steady_clock;

// A service "gone" whose callback watches ClientGone for up to the milliseconds its path
// names (/gone/300) and answers what it saw.
class HttpClientGone : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(HttpService::New(&handle_, "gone", &serve, this, 0, 0), 0);
    listener_ = std::thread([this] { EXPECT_EQ(HttpService::Listen(handle_, 0), 0); });
    port_ = HttpService::Port();
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    EXPECT_EQ(HttpService::Delete(handle_), 0);
    listener_.join();
  }
  static uint32_t serve(HttpRequest* request) {
    HttpClientGone* self = static_cast<HttpClientGone*>(HttpService::UserData(request));
    std::string path = HttpService::HeaderValue(request, HTTP_HEADER_PATH_INFO);
    auto limit = std::chrono::milliseconds(std::atoi(path.c_str() + std::string("/gone/").size()));
    auto start = Clock::now();
    bool gone = false;
    while (!gone && Clock::now() - start < limit) {
      gone = HttpService::ClientGone(request);
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    self->seen_ = gone ? 1 : 0;
    std::string text = gone ? "gone" : "present";
    EXPECT_EQ(HttpService::Response(request, HTTP_STATUS_OK, 0, nullptr), 0);
    EXPECT_EQ(HttpService::CreateEntity(request, HTTP_MEDIA_TEXT, 0), 0);
    EXPECT_EQ(HttpService::Put(request, text.data(), static_cast<uint32_t>(text.size())), 0);
    return 0;
  }
  static std::string get(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  }
  // Waits until the callback has told what it saw: 1 gone, 0 present, -1 not yet.
  int seen(double seconds) {
    auto start = Clock::now();
    while (seen_.load() < 0 && std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return seen_.load();
  }

  ScopedEnv anyPort_{"WGX_HTTP_PORT", "0"};
  ScopedEnv loopback_{"WGX_HTTP_ADDRESS", "127.0.0.1"};
  ScopedEnv threads_{"WGX_HTTP_THREADS", "2"};
  uint32_t handle_ = 0;
  std::thread listener_;
  uint16_t port_ = 0;
  std::atomic<int> seen_{-1};
};

TEST_F(HttpClientGone, AClientThatClosesIsGone) {
  {
    RawConnection client(port_);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(get("/gone/10000")));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }  // closed while the callback runs
  EXPECT_EQ(seen(15), 1);
}

TEST_F(HttpClientGone, AClientThatWaitsIsPresentAndGetsItsAnswer) {
  RawConnection client(port_);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send(get("/gone/300")));
  EXPECT_TRUE(client.readUntil("present", 10)) << client.received();
  EXPECT_EQ(seen_.load(), 0);
}

TEST_F(HttpClientGone, AClientThatHasSentItsNextRequestIsPresent) {
  RawConnection client(port_);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send(get("/gone/300") + get("/gone/1")));
  EXPECT_TRUE(client.readUntil("present", 10)) << client.received();
  EXPECT_EQ(seen_.load(), 0);
}

}  // namespace
