// What one meta request may cost on a live hub: its sub-requests in all (nested executed
// files included), its time (routed calls get what is left), the bytes of its answer, the
// time and memory of its style sheet, and the peak memory of the hub while it runs; a
// client that leaves ends its work, and the hub's stop ends it within the stop's grace.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/soapclient.h"
#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/loopback_servers.h"
#include "tests/e2e/support/soap_answers.h"
#include "tests/support/files.h"
#include "tests/support/polling.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kLogin = "<userid>sysadmin</userid><password>Pw0rd-e2e</password>";

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// An endpoint that takes every call and never answers: it holds the connection until the
// caller closes it (or 60 s pass). Connections are served one after the other, so the
// count says how many calls the gateway began.
class SilentHttpServer : public LoopbackServer {
 public:
  ~SilentHttpServer() override {
    leaving_ = true;
    stop();
  }
  int calls() const { return calls_.load(); }

 protected:
  void serve(int socket) override {
    ++calls_;
    auto start = Clock::now();
    while (!leaving_ && secondsSince(start) < 60) {
      pollfd watch{socket, POLLIN, 0};
      if (poll(&watch, 1, 100) > 0) {
        char buffer[4096];
        if (recv(socket, buffer, sizeof buffer, 0) <= 0) return;  // the caller has gone
      }
    }
  }

 private:
  std::atomic<int> calls_{0};
  std::atomic<bool> leaving_{false};
};

// A memory figure of a process in KiB from its status file ("VmHWM": the peak resident
// memory, "VmRSS": the present one), -1 when unknown.
long memoryKiB(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}
long peakKiB(pid_t pid) { return memoryKiB(pid, "VmHWM"); }
long residentKiB(pid_t pid) { return memoryKiB(pid, "VmRSS"); }

// The thread sanitizer's build keeps about three times the memory for the same work.
#if defined(__SANITIZE_THREAD__)
constexpr long kMemoryFactor = 3;
#else
constexpr long kMemoryFactor = 1;
#endif

// Starts the peak over at the present use.
void resetPeak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

// The CPU seconds a process has used.
double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Posts a SOAP call to the hub on a socket of its own and returns the socket without
// reading the answer (the caller closes it to leave); -1 on failure.
int postAndKeep(uint16_t port, const std::string& method) {
  std::string body = SoapEnvelope(method);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  std::string request = "POST /soap/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

const char* const kSheetHead = "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                               "<xsl:output method=\"text\"/>";

// Two calls of itself per level: 2^levels calls at a depth of `levels`, little memory.
std::string branchingSheet(int levels) {
  return std::string(kSheetHead) +
         "<xsl:template match=\"/\"><xsl:call-template name=\"f\"><xsl:with-param name=\"n\" select=\"" +
         std::to_string(levels) +
         "\"/></xsl:call-template>done</xsl:template>"
         "<xsl:template name=\"f\"><xsl:param name=\"n\"/><xsl:if test=\"$n &gt; 0\">"
         "<xsl:call-template name=\"f\"><xsl:with-param name=\"n\" select=\"$n - 1\"/></xsl:call-template>"
         "<xsl:call-template name=\"f\"><xsl:with-param name=\"n\" select=\"$n - 1\"/></xsl:call-template>"
         "</xsl:if></xsl:template></xsl:stylesheet>";
}

// A string doubled `times` times; the sheet writes its length.
std::string doublingSheet(int times) {
  return std::string(kSheetHead) +
         "<xsl:template match=\"/\"><xsl:call-template name=\"d\"><xsl:with-param name=\"s\" select=\"'ab'\"/>"
         "<xsl:with-param name=\"n\" select=\"" + std::to_string(times) + "\"/></xsl:call-template></xsl:template>"
         "<xsl:template name=\"d\"><xsl:param name=\"s\"/><xsl:param name=\"n\"/><xsl:choose>"
         "<xsl:when test=\"$n &gt; 0\"><xsl:call-template name=\"d\"><xsl:with-param name=\"s\" "
         "select=\"concat($s, $s)\"/><xsl:with-param name=\"n\" select=\"$n - 1\"/></xsl:call-template></xsl:when>"
         "<xsl:otherwise><xsl:value-of select=\"string-length($s)\"/></xsl:otherwise></xsl:choose>"
         "</xsl:template></xsl:stylesheet>";
}

// `count` request elements of one small insert each.
std::string inserts(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "<request><insert><i>" + std::to_string(i) + "</i></insert></request>";
  return text;
}

// A request element of QW_Redirect to `endpoint` carrying a trivial envelope.
std::string route(const std::string& endpoint) {
  return "<request endpoint=\"" + endpoint + "\">" +
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
         "<QW_Get><table>DEMO.DISK</table></QW_Get></SOAP-ENV:Body></SOAP-ENV:Envelope></request>";
}

// A hub with small meta limits, so that each limit is reached quickly.
class MetaLimits : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    silent = new SilentHttpServer;
    ASSERT_TRUE(silent->start());
    // web2 gets 20,000 more disks of long mount points: about 5 MB of rows.
    hub = new HubProcess(true, E2EExtraSql() +
                                   "INSERT INTO \"DEMO.DISK\" (ORIGINNODE, MOUNTPT, SIZEMB, USEDMB, STATE, TIMESTAMP) "
                                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                                   "SELECT 'Primary:web2:LZ', '/m' || i || '/' || printf('%.200c', 'x'), 1, 1, 1, "
                                   "'1261222080000000' FROM n;\n");
    std::ofstream(hub->home() + "/hub.conf", std::ios::app)
        << "WGX_META_MAX_SUBREQUESTS=50\nWGX_META_TIMEOUT_MS=3000\nWGX_META_MAX_BYTES=1000000\n"
        << "WGX_XSLT_MAX_BYTES=8000000\nWGX_ROUTE_TIMEOUT_MS=5000\n"
        << "WGX_ROUTE_ALLOW=" << silentUrl() << "\n";
    ASSERT_TRUE(hub->start()) << hub->log();
    ASSERT_EQ(hub->addUser(kE2EUser, kE2EPassword), 0);
  }
  static void TearDownTestSuite() {
    EXPECT_TRUE(hub->stopCleanly()) << hub->log();
    delete hub;
    delete silent;
  }
  static std::string silentUrl() { return "http://127.0.0.1:" + std::to_string(silent->port()) + "/"; }
  static std::string call(const std::string& body) { return SoapCall(hub->url("/soap/"), body); }
  static std::string html(const std::string& name) { return hub->home() + "/HTML/" + name; }
  // An e-mail-less, file-less meta request: an export to a file name of the export folder.
  static std::string exportTo(const std::string& file, const std::string& inner) {
    return call("<QW_Export>" + std::string(kLogin) + "<filename>" + file + "</filename>" + inner + "</QW_Export>");
  }

  static inline HubProcess* hub = nullptr;
  static inline SilentHttpServer* silent = nullptr;
};

TEST_F(MetaLimits, SubRequestsAreCountedInAllNestedOnesIncluded) {
  // Within the limit: every insert is answered.
  std::string fifty = exportTo("fifty.xml", inserts(50));
  EXPECT_EQ(SoapFault(fifty), "") << fifty;
  EXPECT_EQ(Occurrences(fifty, "<i>"), 50u);
  // One more is refused before any of them runs.
  std::string more = exportTo("more.xml", inserts(51));
  EXPECT_EQ(SoapFault(more), "The meta request has more sub-requests than allowed.") << more;
  EXPECT_EQ(Occurrences(more, "<i>"), 0u);
  // A tree of executed files, ten ways on four levels (10,000 inserts at its leaves): no
  // level alone passes the limit, the tree does. Nothing is exported.
  for (int level = 1; level <= 4; ++level) {
    std::string children;
    for (int i = 0; i < 10; ++i) {
      children += level < 4 ? "<request><execute>tree" + std::to_string(level + 1) + ".xml</execute></request>"
                            : "<request><insert><leaf/></insert></request>";
    }
    WriteFile(html("tree" + std::to_string(level) + ".xml"),
              "<QW_Export><filename>tree" + std::to_string(level) + ".out</filename>" + children + "</QW_Export>");
  }
  auto start = Clock::now();
  std::string tree = call(std::string("<QW_Execute>") + kLogin + "<filename>tree1.xml</filename></QW_Execute>");
  EXPECT_EQ(SoapFault(tree), "The meta request has more sub-requests than allowed.") << tree.substr(0, 2000);
  EXPECT_LE(Occurrences(tree, "<leaf/>"), 50u);
  EXPECT_LT(secondsSince(start), 30.0);
}

TEST_F(MetaLimits, RoutedCallsGetOnlyTheTimeThatIsLeft) {
  int before = silent->calls();
  auto start = Clock::now();
  std::string answer =
      call(std::string("<QW_Redirect>") + kLogin + route(silentUrl()) + route(silentUrl()) + route(silentUrl()) +
           route(silentUrl()) + "</QW_Redirect>");
  double took = secondsSince(start);
  EXPECT_NE(SoapFault(answer), "") << answer;
  // The first call has the request's 3 seconds, not the route's 5; no other call begins.
  EXPECT_LT(took, 4.5) << answer;
  EXPECT_EQ(silent->calls() - before, 1);
}

TEST_F(MetaLimits, AStyleSheetThatLoopsIsStoppedByTheTimeLimit) {
  WriteFile(html("branching.xsl"), branchingSheet(27));
  auto start = Clock::now();
  std::string answer = exportTo("looped.xml", "<stylesheet>branching.xsl</stylesheet>" + inserts(1));
  EXPECT_EQ(SoapFault(answer), "The meta request ran longer than its time limit.") << answer;
  EXPECT_LT(secondsSince(start), 30.0);
  // A small one runs through.
  WriteFile(html("small.xsl"), branchingSheet(3));
  std::string small = exportTo("small.xml", "<stylesheet>small.xsl</stylesheet>" + inserts(1));
  EXPECT_EQ(SoapFault(small), "") << small;
  EXPECT_EQ(small.find("<transform>FAILED</transform>"), std::string::npos) << small;
}

TEST_F(MetaLimits, AStyleSheetThatDoublesAStringIsStoppedByItsMemoryLimit) {
  // Within the limit the sheet gives its result (and the hub has made what a first
  // transformation needs before the peak is measured).
  WriteFile(html("doubling.xsl"), doublingSheet(10));
  std::string small = exportTo("doubled.xml", "<stylesheet>doubling.xsl</stylesheet>" + inserts(1));
  EXPECT_EQ(SoapFault(small), "") << small;
  EXPECT_EQ(small.find("<transform>FAILED</transform>"), std::string::npos) << small;
  WriteFile(html("doubling.xsl"), doublingSheet(26));  // 2^27 characters
  long baseline = residentKiB(hub->pid());
  resetPeak(hub->pid());
  std::string answer = exportTo("doubled.xml", "<stylesheet>doubling.xsl</stylesheet>" + inserts(1));
  long peak = peakKiB(hub->pid());
  std::printf("doubling style sheet: resident %ld KiB before, peak %ld KiB\n", baseline, peak);
  EXPECT_NE(answer.find("<transform>FAILED</transform>"), std::string::npos) << answer.substr(0, 2000);
  EXPECT_EQ(answer.find("134217728"), std::string::npos);
  EXPECT_LT(peak - baseline, kMemoryFactor * 100L * 1024) << "peak " << peak << " KiB, before " << baseline << " KiB";
}

TEST_F(MetaLimits, TheAnswerIsBoundedAndRefusedPastItsLimit) {
  WriteFile(html("part.xml"), "<part>" + std::string(300000, 'p') + "</part>");
  std::string attach = "<request><attach>part.xml</attach></request>";
  std::string three = exportTo("three.xml", attach + attach + attach);
  EXPECT_EQ(SoapFault(three), "") << three.substr(0, 500);
  EXPECT_EQ(Occurrences(three, "<part>"), 3u);
  std::string four = exportTo("four.xml", attach + attach + attach + attach);
  EXPECT_EQ(SoapFault(four), "The answer of the meta request is larger than its limit.") << four.substr(0, 500);
  EXPECT_LT(four.size(), 100000u);
  // A file larger than the whole answer may be is not read at all.
  WriteFile(html("huge.xml"), "<huge>" + std::string(2000000, 'h') + "</huge>");
  std::string huge = exportTo("huge.out", "<request><attach>huge.xml</attach></request>");
  EXPECT_EQ(huge.find("hhhh"), std::string::npos);
  EXPECT_NE(huge.find("Unable to attach file"), std::string::npos) << huge.substr(0, 500);
}

TEST_F(MetaLimits, LargeQueriesStopAtTheAnswerLimit) {
  std::string query = std::string("<request><QW_Get>") + kLogin +
                      "<table>DEMO.DISK</table><column>MOUNTPT</column><target>Primary:web2:LZ</target></QW_Get></request>";
  // One query alone, outside a meta request, answers all its rows.
  std::string plain = call(std::string("<QW_Get>") + kLogin +
                           "<table>DEMO.DISK</table><column>MOUNTPT</column><target>Primary:web2:LZ</target></QW_Get>");
  ASSERT_EQ(SoapFault(plain), "") << plain.substr(0, 500);
  EXPECT_EQ(Occurrences(plain, "<ROW>"), 20001u);
  long baseline = residentKiB(hub->pid());
  resetPeak(hub->pid());
  std::string three = exportTo("queries.xml", query + query + query);
  long peak = peakKiB(hub->pid());
  std::printf("three queries of 5 MB: resident %ld KiB before, peak %ld KiB\n", baseline, peak);
  std::string reason = SoapFault(three);
  EXPECT_TRUE(reason == "Unable to build the answer." || reason == "The answer of the meta request is larger than its limit.")
      << three.substr(0, 500);
  EXPECT_LT(three.size(), 100000u);
}

TEST_F(MetaLimits, ManyInsertsAreRefusedWithoutTheirMemory) {
  // 200,000 sub-requests in an 8 MB body.
  std::string body;
  for (int i = 0; i < 200000; ++i) body += "<request><insert><x/></insert></request>";
  EXPECT_EQ(SoapFault(exportTo("warm.xml", inserts(1))), "");
  long baseline = residentKiB(hub->pid());
  resetPeak(hub->pid());
  std::string answer = exportTo("many.xml", body);
  long peak = peakKiB(hub->pid());
  std::printf("200,000 inserts: resident %ld KiB before, peak %ld KiB\n", baseline, peak);
  EXPECT_EQ(SoapFault(answer), "The meta request has more sub-requests than allowed.") << answer.substr(0, 500);
  EXPECT_LT(peak - baseline, kMemoryFactor * 300L * 1024) << "peak " << peak << " KiB, before " << baseline << " KiB";
}

// Hubs with the default meta time limit (a minute), for what must end its work sooner.
class MetaEnds : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(silent_.start());
    hub_.reset(new HubProcess(true, E2EExtraSql()));
    std::ofstream(hub_->home() + "/hub.conf", std::ios::app)
        << "WGX_ROUTE_TIMEOUT_MS=5000\nWGX_ROUTE_ALLOW=" << silentUrl() << "\n";
    ASSERT_TRUE(hub_->start()) << hub_->log();
    ASSERT_EQ(hub_->addUser(kE2EUser, kE2EPassword), 0);
    WriteFile(hub_->home() + "/HTML/branching.xsl", branchingSheet(40));
  }
  std::string silentUrl() const { return "http://127.0.0.1:" + std::to_string(silent_.port()) + "/"; }
  std::string routes(int count) const {
    std::string text = std::string("<QW_Redirect>") + kLogin;
    for (int i = 0; i < count; ++i) text += route(silentUrl());
    return text + "</QW_Redirect>";
  }
  std::string loopingExport() const {
    return std::string("<QW_Export>") + kLogin +
           "<filename>looped.xml</filename><stylesheet>branching.xsl</stylesheet>" + inserts(1) + "</QW_Export>";
  }
  SilentHttpServer silent_;
  std::unique_ptr<HubProcess> hub_;
};

TEST_F(MetaEnds, AClientThatLeavesEndsItsRoutes) {
  int fd = postAndKeep(hub_->port(), routes(6));
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(Eventually([&] { return silent_.calls() == 1; }, 10));
  close(fd);
  // Each route would have its 5 seconds: a second one would have begun by now.
  std::this_thread::sleep_for(std::chrono::seconds(8));
  EXPECT_EQ(silent_.calls(), 1);
  EXPECT_TRUE(hub_->stopCleanly()) << hub_->log();
}

TEST_F(MetaEnds, AClientThatLeavesEndsItsStyleSheet) {
  int fd = postAndKeep(hub_->port(), loopingExport());
  ASSERT_GE(fd, 0);
  pid_t pid = hub_->pid();
  // The transformation has begun once the hub keeps a core busy.
  double start = cpuSeconds(pid);
  ASSERT_TRUE(Eventually([&] { return cpuSeconds(pid) - start > 0.5; }, 20));
  close(fd);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  double after = cpuSeconds(pid);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_LT(cpuSeconds(pid) - after, 0.5);
  EXPECT_TRUE(hub_->stopCleanly()) << hub_->log();
}

TEST_F(MetaEnds, TheStopEndsARunningStyleSheetWithinItsGrace) {
  int fd = postAndKeep(hub_->port(), loopingExport());
  ASSERT_GE(fd, 0);
  pid_t pid = hub_->pid();
  double start = cpuSeconds(pid);
  ASSERT_TRUE(Eventually([&] { return cpuSeconds(pid) - start > 0.5; }, 20));
  EXPECT_EQ(hub_->stopWithin(15), 0) << hub_->log();
  close(fd);
}

TEST_F(MetaEnds, TheStopEndsARunningRouteWithinItsGrace) {
  int fd = postAndKeep(hub_->port(), routes(30));
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(Eventually([&] { return silent_.calls() == 1; }, 10));
  EXPECT_EQ(hub_->stopWithin(15), 0) << hub_->log();
  close(fd);
}

}  // namespace
