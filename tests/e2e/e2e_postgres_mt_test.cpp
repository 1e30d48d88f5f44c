// Many clients at once through two gateway processes over one PostgreSQL database: every
// insert a gateway acknowledged is in the database afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/platform/sqlclient/support/pgdb.h"

namespace {

// Starts two hubs on one fresh PostgreSQL database and lets 64 threads insert four rows each, half
// of them through either hub. Each thread notes the nodes whose insert was answered without a
// fault, and after all have been joined these notes are compared with the table. The inner block
// ends the hubs' lifetime before the database is dropped.
TEST(PostgresLoad, SixtyFourClientsInsertThroughTwoGateways) {
  const std::string name = TestPgCluster::NewName();
  ASSERT_TRUE(TestPgCluster::Psql("postgres", "CREATE DATABASE " + name)) << "no test cluster (run with ctest)";
  {
    HubProcess first(true, E2EExtraSql(), TestPgCluster::Uri(name));
    // The extra SQL is given to the first hub only, as both work on the same data.
    HubProcess second(true, std::string(), TestPgCluster::Uri(name));
    ASSERT_TRUE(first.start()) << first.log();
    ASSERT_TRUE(second.start()) << second.log();
    ASSERT_EQ(first.addUser(kE2EUser, kE2EPassword), 0);
    constexpr int kClients = 64;
    constexpr int kEach = 4;
    // The outer vector has its full size from the start and each thread touches only its own
    // element, so no lock is needed.
    std::vector<std::vector<std::string>> acknowledged(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        HubProcess* hub = c % 2 == 0 ? &first : &second;
        for (int i = 0; i < kEach; ++i) {
          std::string node = "E2E_L" + std::to_string(c) + "_" + std::to_string(i);
          std::string body = std::string("<QW_Get><userid>") + kE2EUser + "</userid><password>" + kE2EPassword +
                             "</password><action>insert</action><table>Q7SRV.TNODELST</table><row>"
                             "<column name=\"NODE\">" + node + "</column><column name=\"NODELIST\">E2E_Load</column>"
                             "</row></QW_Get>";
          std::string answer = SoapCall(hub->url("/soap/"), body);
          // An empty answer counts as not acknowledged.
          if (!answer.empty() && answer.find("<faultstring>") == std::string::npos) acknowledged[c].push_back(node);
        }
      });
    }
    for (std::thread& t : clients) t.join();
    int acked = 0;
    for (const auto& nodes : acknowledged) {
      for (const std::string& node : nodes) {
        ++acked;
        EXPECT_EQ(first.count("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODELIST = \"E2E_Load\" AND NODE = \"" + node +
                              "\""),
                  1)
            << node;
      }
    }
    EXPECT_EQ(acked, kClients * kEach);  // nothing stands in the way of any of them
    // With 256 acknowledged, a total of 256 also rules out rows beyond those the clients were told
    // about.
    EXPECT_EQ(first.count("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODELIST = \"E2E_Load\""), acked);
    EXPECT_TRUE(first.stopCleanly());
    EXPECT_TRUE(second.stopCleanly());
  }
  TestPgCluster::Psql("postgres", "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

}  // namespace
