// Many SOAP clients at once on one validating hub: queries, status methods and persisted
// requests resumed by their own thread all answer correctly, and the hub (built with the
// same sanitizer as this test) ends without a report.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/support/threads.h"

namespace {

std::string as(const std::string& method, const std::string& inner) {
  return "<" + method + "><userid>" + kE2EUser + "</userid><password>" + kE2EPassword + "</password>" + inner + "</" +
         method.substr(0, method.find(' ')) + ">";
}

TEST(SoapConcurrent, QueriesStatusMethodsAndPersistedRequests) {
  HubProcess hub(true, E2EExtraSql());
  ASSERT_TRUE(hub.start()) << hub.log();
  ASSERT_EQ(hub.addUser(kE2EUser, kE2EPassword), 0);
  constexpr int kThreads = 16;
  constexpr int kRounds = 10;
  std::atomic<int> good{0};
  RunThreads(kThreads, [&](int t) {
    for (int r = 0; r < kRounds; ++r) {
      std::string get = SoapCall(hub.url(), as("QW_Get", "<table>Q7SRV.TNODELST</table><column>NODE</column>"
                                                         "<filter>NODELIST;EQ;Windows</filter>"));
      std::string alert = SoapCall(hub.url(), as("QW_Alert", "<name>MT_Sit</name><source>" + E2ENode(t + 1) +
                                                                 "</source><item>i" + std::to_string(r) +
                                                                 "</item><data>round</data>"));
      std::string first = SoapCall(hub.url(), as("QW_Get persist=\"yes\"", "<table>DEMO.DISK</table>"
                                                                            "<column>MOUNTPT</column>"
                                                                            "<filter>ORIGINNODE;EQ;Primary:web1:LZ</filter>"));
      std::string handle = Between(first, "handle=\"", "\"");
      std::string again = SoapCall(hub.url(), as("QW_Get handle=\"" + handle + "\"",
                                                 "<table>DEMO.DISK</table><filter>ORIGINNODE;EQ;Primary:web2:LZ</filter>"));
      bool ok = Occurrences(get, "<ROW>") == 2 && alert.find("<RC>0</RC>") != std::string::npos &&
                !handle.empty() && Occurrences(first, "<ROW>") == 2 &&
                again.find("handle=\"" + handle + "\"") != std::string::npos && Occurrences(again, "<ROW>") == 1;
      if (ok) ++good;
    }
  });
  EXPECT_EQ(good.load(), kThreads * kRounds);
  EXPECT_EQ(hub.count("SELECT COUNT(*) FROM Q7SRV.TSITSTSH WHERE SITNAME = \"MT_Sit\""), kThreads * kRounds);
  EXPECT_TRUE(hub.stopCleanly());
}

// A flood of wrong passwords from one address: the same user from another address is
// served all along, and the flooding address itself is served again once its back-off ends.
TEST(SoapConcurrent, AWrongPasswordFloodKeepsOtherAddressesServed) {
  HubProcess hub(true, E2EExtraSql());
  ASSERT_TRUE(hub.start()) << hub.log();
  ASSERT_EQ(hub.addUser(kE2EUser, kE2EPassword), 0);
  const std::string query = "<table>Q7SRV.TNODELST</table><column>NODE</column><filter>NODELIST;EQ;Windows</filter>";
  const std::string wrong = "<QW_Get><userid>" + std::string(kE2EUser) + "</userid><password>not-it</password>" +
                            query + "</QW_Get>";
  constexpr int kFlooders = 16;
  constexpr int kCalls = 4;
  std::atomic<int> refused{0};
  std::atomic<bool> flooding{true};
  std::vector<std::thread> flood;
  for (int t = 0; t < kFlooders; ++t) {
    flood.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) {
        std::string answer = SoapCallFrom("127.0.0.2", hub.port(), wrong);
        if (answer.find("QRV logon validation failed.") != std::string::npos) ++refused;
      }
    });
  }
  int served = 0;
  int asked = 0;
  std::thread meanwhile([&] {
    while (flooding.load() || asked < 3) {
      ++asked;
      if (Occurrences(SoapCallFrom("127.0.0.1", hub.port(), as("QW_Get", query)), "<ROW>") == 2) ++served;
    }
  });
  for (auto& t : flood) t.join();
  flooding = false;
  meanwhile.join();
  EXPECT_EQ(refused.load(), kFlooders * kCalls);
  EXPECT_EQ(served, asked);
  // The back-off of the flooding address ends within seconds: its right password is served.
  bool again = false;
  for (int i = 0; i < 60 && !again; ++i) {
    again = Occurrences(SoapCallFrom("127.0.0.2", hub.port(), as("QW_Get", query)), "<ROW>") == 2;
    if (!again) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(again);
  EXPECT_TRUE(hub.stopCleanly());
}

}  // namespace
