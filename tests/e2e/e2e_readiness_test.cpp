// Readiness as a load balancer checks it: /ready answers 503 until the gateway has started,
// while it drains after SIGTERM (new connections still answered, a request in flight
// finished); /health stays the liveness page. (A data server out of reach: beside the
// health check's own test.)
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/e2e/support/hub_process.h"
#include "tests/support/polling.h"
#include "tests/support/raw_socket.h"

namespace fs = std::filesystem;

namespace {

TEST(Readiness, NotReadyBeforeTheStartReadyAfterIt) {
  HubProcess hub(false);
  // Before the start nothing answers /ready with 200 (the port listens for nobody).
  EXPECT_NE(HttpGet(hub.url("/ready")).status, 200);
  ASSERT_TRUE(hub.start()) << hub.log();
  CurlReply ready = HttpGet(hub.url("/ready"));
  EXPECT_EQ(ready.status, 200) << ready.body;
  EXPECT_EQ(ready.body, "ready\nHUB_LOCAL reachable\n");
  // Any other method, and the name below a service, is no readiness page.
  EXPECT_EQ(HttpGet(hub.url("/soap/ready")).status, 404);
  EXPECT_TRUE(hub.stopCleanly());
}

// After SIGTERM with a drain set, the gateway still takes connections: /ready says 503, a
// request whose head was half sent before the signal is answered in full, and so is a new
// one; once the drain is over the hub stops on its own.
TEST(Readiness, DrainAnswers503WhileRequestsInFlightFinish) {
  HubProcess hub(false);
  fs::create_directories(hub.home() + "/HTML");
  std::ofstream(hub.home() + "/HTML/page.htm") << "<html>drained page</html>\n";
  std::ofstream(hub.home() + "/hub.conf", std::ios::app) << "WGX_DRAIN_SECONDS=4\n";
  ASSERT_TRUE(hub.start()) << hub.log();
  ASSERT_EQ(HttpGet(hub.url("/ready")).status, 200);

  RawConnection inFlight(hub.port());
  ASSERT_TRUE(inFlight.connected());
  ASSERT_TRUE(inFlight.send("GET /soap/page.htm HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  auto signalled = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(hub.pid(), SIGTERM), 0);

  CurlReply draining;
  ASSERT_TRUE(Eventually([&] {
    draining = HttpGet(hub.url("/ready"));
    return draining.status == 503;
  }, 3)) << draining.status << " " << draining.body << hub.log();
  EXPECT_EQ(draining.body, "not ready\ngateway draining\n");
  EXPECT_EQ(HttpGet(hub.url("/health")).status, 200);  // alive all the same
  CurlReply fresh = HttpGet(hub.url("/soap/page.htm"));
  EXPECT_EQ(fresh.status, 200);
  EXPECT_EQ(fresh.body, "<html>drained page</html>\n");

  // The request begun before the signal ends and is answered.
  ASSERT_TRUE(inFlight.send("Connection: close\r\n\r\n"));
  inFlight.readUntilClosed(5);
  EXPECT_EQ(inFlight.received().rfind("HTTP/1.1 200 ", 0), 0u) << inFlight.received();
  EXPECT_NE(inFlight.received().find("<html>drained page</html>"), std::string::npos) << inFlight.received();

  // The hub ends once the drain is over, not before (the second SIGTERM of stopWithin
  // waits in the blocked signals and changes nothing).
  std::string log = hub.log();
  EXPECT_NE(log.find("draining for 4 seconds"), std::string::npos) << log;
  EXPECT_EQ(hub.stopWithin(20), 0) << hub.log();
  EXPECT_GE(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(4));
}

}  // namespace
