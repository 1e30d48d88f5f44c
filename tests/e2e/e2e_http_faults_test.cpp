// The hub's HTTP edge under load and faults, through a live hub: slow requests beside
// waiting heads, a full hub, a client at its connection limit, transfer codings the hub does
// not read, large bodies under an address-space limit, and the TLS ciphers it accepts.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/support/raw_socket.h"

namespace fs = std::filesystem;

namespace {

std::string As(const std::string& method, const std::string& inner) {
  return "<" + method + "><userid>" + kE2EUser + "</userid><password>" + kE2EPassword + "</password>" + inner + "</" +
         method + ">";
}

void Configure(HubProcess* hub, const std::string& lines) { std::ofstream(hub->home() + "/hub.conf", std::ios::app) << lines; }

// A value of the hub's /metrics text, -1 when it has none.
double Metric(HubProcess* hub, const std::string& name) {
  std::istringstream text(HttpGet(hub->url("/metrics")).body);
  std::string line;
  while (std::getline(text, line))
    if (line.compare(0, name.size() + 1, name + " ") == 0) return std::atof(line.c_str() + name.size() + 1);
  return -1;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A statement that runs until the statement time-out ends it.
const char kRunaway[] =
    "<table>Q7SRV.TNODELST</table><sql>SELECT count(*) FROM Q7SRV.TNODELST WHERE NODE IN "
    "(WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM r) SELECT n FROM r)</sql>";

TEST(HttpFaults, TenSlowRequestsAtOnceAreAllAnswered) {
  // Two request threads, so that most connections wait for a thread busy with another
  // request well past the head time of one second.
  HubProcess hub(true, E2EExtraSql());
  Configure(&hub, "WGX_HTTP_THREADS=2\nWGX_HTTP_HEADER_TIMEOUT=1\nWGX_SQL_TIMEOUT_MS=1500\n");
  ASSERT_TRUE(hub.start()) << hub.log();
  ASSERT_EQ(hub.addUser(kE2EUser, kE2EPassword), 0);
  std::vector<long> statuses(10, -1);
  std::vector<std::string> answers(10);
  std::vector<std::thread> clients;
  for (size_t i = 0; i < statuses.size(); ++i)
    clients.emplace_back([&, i] { answers[i] = SoapCall(hub.url("/soap/"), As("QW_SQL", kRunaway), &statuses[i]); });
  for (std::thread& client : clients) client.join();
  for (size_t i = 0; i < statuses.size(); ++i) {
    EXPECT_NE(statuses[i], 0) << "request " << i << " closed without an answer";
    EXPECT_NE(answers[i].find("faultstring"), std::string::npos) << i << ": " << answers[i];
  }
  EXPECT_TRUE(hub.stopCleanly());
}

TEST(HttpFaults, AFullHubClosesItsLongestIdleConnectionForANewClient) {
  HubProcess hub(true, E2EExtraSql());
  Configure(&hub, "WGX_HTTP_THREADS=2\nWGX_HTTP_MAX_CONNECTIONS=8\nWGX_HTTP_TIMEOUT=30\n");
  ASSERT_TRUE(hub.start()) << hub.log();
  double before = Metric(&hub, "websql_http_idle_connections_closed_total");
  EXPECT_EQ(before, 0);
  // Eight kept-alive connections, idle after one page each: the hub holds its limit.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 8; ++i) {
    idle.push_back(std::make_unique<RawConnection>(hub.port()));
    ASSERT_TRUE(idle.back()->send("GET /soap/wgxhsoap.htm HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_TRUE(idle.back()->readUntil("</html>", 5)) << idle.back()->received().substr(0, 200);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  auto start = std::chrono::steady_clock::now();
  CurlReply health = HttpGet(hub.url("/health"));
  EXPECT_EQ(health.status, 200) << health.body;
  EXPECT_LT(Since(start), 5);
  EXPECT_GE(Metric(&hub, "websql_http_idle_connections_closed_total"), 1);
  idle.clear();
  EXPECT_TRUE(hub.stopCleanly());
}

TEST(HttpFaults, AClientAtItsConnectionLimitIsNotRefusedForConnectionsTheHubClosed) {
  // Four clients of one address at its limit of four, each asking for the health page with
  // "Connection: close" (the hub closes the connection after it) and connecting again at once.
  HubProcess hub(true, E2EExtraSql());
  Configure(&hub, "WGX_HTTP_MAX_PER_CLIENT=4\n");
  ASSERT_TRUE(hub.start()) << hub.log();
  std::atomic<int> answered{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> clients;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (int i = 0; i < 4; ++i)
    clients.emplace_back([&] {
      while (std::chrono::steady_clock::now() < until) {
        RawConnection connection(hub.port());
        connection.send("GET /health HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
        connection.readUntilClosed(5);
        if (connection.received().rfind("HTTP/1.1 200 ", 0) == 0) ++answered;
        else ++refused;
      }
    });
  for (std::thread& client : clients) client.join();
  EXPECT_GT(answered.load(), 100);
  EXPECT_EQ(refused.load(), 0) << "of " << answered.load() + refused.load();
  EXPECT_EQ(Metric(&hub, "websql_http_connections_refused_total"), 0);
  // Past the limit a client is still refused: one of five connections made at once (the
  // daemon's threads take them in any order, so not always the fifth).
  std::vector<std::unique_ptr<RawConnection>> open;
  for (int i = 0; i < 5; ++i) open.push_back(std::make_unique<RawConnection>(hub.port()));
  int closed = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (closed == 0 && std::chrono::steady_clock::now() < end) {
    for (auto& connection : open) connection->readUntilClosed(0.05);
    closed = 0;
    for (auto& connection : open) closed += connection->closed() ? 1 : 0;
  }
  EXPECT_EQ(closed, 1);
  open.clear();
  EXPECT_EQ(Metric(&hub, "websql_http_connections_refused_total"), 1);
  EXPECT_TRUE(hub.stopCleanly());
}

TEST(HttpFaults, HealthAndMetricsKeepTheirConnectionOpen) {
  // A load balancer probes over one kept-alive connection: each answer leaves it open for
  // the next request (a closed one would cost a new connection and a TIME_WAIT each time).
  HubProcess hub(true, E2EExtraSql());
  ASSERT_TRUE(hub.start()) << hub.log();
  RawConnection probe(hub.port());
  size_t answers = 0;
  for (const char* path : {"/health", "/metrics", "/health"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(probe.send(std::string("GET ") + path + " HTTP/1.1\r\nHost: h\r\n\r\n"));
    ++answers;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (Occurrences(probe.received(), "HTTP/1.1 200 ") < answers && !probe.closed() &&
           std::chrono::steady_clock::now() < end) {
      probe.readUntil("\x01", 0.05);
    }
    EXPECT_EQ(Occurrences(probe.received(), "HTTP/1.1 200 "), answers) << probe.received();
    EXPECT_FALSE(probe.closed());
  }
  EXPECT_EQ(probe.received().find("Connection: close"), std::string::npos) << probe.received();
  EXPECT_TRUE(hub.stopCleanly());
}

TEST(HttpFaults, TransferCodingsTheHubDoesNotReadAreAnsweredAtOnce) {
  HubProcess hub(true, E2EExtraSql());
  ASSERT_TRUE(hub.start()) << hub.log();
  struct Case {
    const char* encoding;
    const char* answer;
  } cases[] = {{"chunked, identity", "HTTP/1.1 400 "}, {"identity", "HTTP/1.1 400 "}, {"gzip, chunked", "HTTP/1.1 501 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    RawConnection connection(hub.port());
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(connection.send(std::string("POST /soap/ HTTP/1.1\r\nHost: h\r\nContent-Type: text/xml\r\n"
                                            "Transfer-Encoding: ") +
                                c.encoding + "\r\n\r\n5\r\nhello\r\n0\r\n\r\n"));
    connection.readUntilClosed(5);
    EXPECT_TRUE(connection.closed());
    EXPECT_LT(Since(start), 3);
    EXPECT_EQ(connection.received().rfind(c.answer, 0), 0u) << connection.received();
  }
  // TE names the codings the client takes in the answer: the hub answers such a request.
  RawConnection te(hub.port());
  ASSERT_TRUE(te.send("GET /health HTTP/1.1\r\nHost: h\r\nTE: chunked, identity\r\n\r\n"));
  EXPECT_TRUE(te.readUntil("ok\n", 3)) << te.received();
  EXPECT_TRUE(hub.stopCleanly());
}

TEST(HttpFaults, LargeBodiesUnderAnAddressSpaceLimitAreAnswered503) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
  HubProcess hub(true, E2EExtraSql());
  Configure(&hub, "WGX_HTTP_THREADS=4\nWGX_HTTP_MAX_BODY=300000000\n");
  ASSERT_TRUE(hub.start()) << hub.log();
  // The hub may map 600 MB more than it has now; eight bodies of 200 MB come at once.
  long mapped = 0;
  std::ifstream status("/proc/" + std::to_string(hub.pid()) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) mapped = std::atol(line.c_str() + 7) * 1024;
  ASSERT_GT(mapped, 0);
  rlimit limit{static_cast<rlim_t>(mapped) + 600L * 1024 * 1024, static_cast<rlim_t>(mapped) + 600L * 1024 * 1024};
  ASSERT_EQ(prlimit(hub.pid(), RLIMIT_AS, &limit, nullptr), 0);
  const size_t size = 200u * 1024 * 1024;
  std::vector<std::string> answers(8);
  std::vector<std::thread> clients;
  for (size_t i = 0; i < answers.size(); ++i)
    clients.emplace_back([&, i] {
      RawConnection connection(hub.port());
      std::string head = "POST /soap/ HTTP/1.1\r\nHost: h\r\nContent-Type: text/xml\r\nContent-Length: " +
                         std::to_string(size) + "\r\n\r\n";
      std::string piece(1024 * 1024, 'x');
      bool sent = connection.send(head);
      for (size_t done = 0; sent && done < size; done += piece.size()) sent = connection.send(piece);
      connection.readUntil("\r\n\r\n", 60);
      answers[i] = connection.received();
    });
  for (std::thread& client : clients) client.join();
  int unavailable = 0;
  for (const std::string& answer : answers) {
    EXPECT_EQ(answer.rfind("HTTP/1.1 ", 0), 0u) << "no answer: " << answer;
    if (answer.rfind("HTTP/1.1 503 ", 0) == 0) ++unavailable;
  }
  EXPECT_GE(unavailable, 1);
  ASSERT_TRUE(hub.running()) << hub.log();
  EXPECT_EQ(HttpGet(hub.url("/health")).status, 200);
  EXPECT_TRUE(hub.stopCleanly()) << hub.log();
}

TEST(HttpFaults, TlsTakesAuthenticatedCiphersOnly) {
  std::string pattern = (fs::temp_directory_path() / "websql-tls-XXXXXX").string();
  std::string dir = mkdtemp(&pattern[0]);
  std::string out;
  ASSERT_EQ(RunShell("cd '" + dir + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem "
                     "-days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>&1", &out), 0) << out;
  HubProcess hub(false);
  Configure(&hub, "WGX_TLS_CERT=" + dir + "/cert.pem\nWGX_TLS_KEY=" + dir + "/key.pem\n");
  ASSERT_TRUE(hub.start()) << hub.log();
  std::string connect = "echo | openssl s_client -connect 127.0.0.1:" + std::to_string(hub.port()) + " -tls1_2 ";
  struct Case {
    const char* cipher;
    bool taken;
  } cases[] = {{"AES128-SHA", false},
               {"AES256-SHA256", false},
               {"ECDHE-RSA-AES128-SHA", false},
               {"ECDHE-RSA-AES128-GCM-SHA256", true},
               {"ECDHE-RSA-CHACHA20-POLY1305", true}};
  for (const Case& c : cases) {
    out.clear();
    int rc = RunShell(connect + "-cipher " + c.cipher + " 2>&1", &out);
    EXPECT_EQ(rc == 0, c.taken) << c.cipher << ": " << out.substr(0, 400);
  }
  out.clear();
  EXPECT_EQ(RunShell("curl -s --cacert '" + dir + "/cert.pem' https://127.0.0.1:" + std::to_string(hub.port()) + "/health",
                     &out), 0);
  EXPECT_EQ(out.rfind("ok\n", 0), 0u) << out;
  EXPECT_TRUE(hub.stopCleanly());
  fs::remove_all(dir);
}

}  // namespace
