// Warehouse exports from several clients at once: every export becomes exactly one row
// holding its own output, never another export's record.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"

namespace {

// Six threads send five exports each, so 30 rows must come out. A record mixed up between threads
// would show as a wrong total or as a missing mark.
TEST(MetaConcurrent, WarehouseExportsAtOnceKeepTheirOwnRecords) {
  HubProcess hub(true, E2EExtraSql());
  ASSERT_TRUE(hub.start()) << hub.log();
  ASSERT_EQ(hub.addUser(kE2EUser, kE2EPassword), 0);
  constexpr int kThreads = 6;
  constexpr int kExports = 5;
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so no lock is needed; the main thread reads the
  // counters after the joins.
  std::vector<int> faults(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it while the thread runs; the rest is taken by
    // reference and outlives the joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kExports; ++i) {
        std::string mark = "<mark>T" + std::to_string(t) + "-" + std::to_string(i) + "</mark>";
        // Some bulk, so that writing the record takes a moment.
        std::string body = "<QW_Export><userid>sysadmin</userid><password>Pw0rd-e2e</password><warehouse/>"
                           "<request><insert>" + mark + "</insert></request><request><insert><pad>" +
                           std::string(20000, 'p') + "</pad></insert></request></QW_Export>";
        std::string answer = SoapCall(hub.url("/soap/"), body);
        if (answer.find("<faultstring>") != std::string::npos || answer.empty()) ++faults[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << t;
  // The total finds lost or doubled rows; the loop below finds rows with the wrong content.
  EXPECT_EQ(hub.count("SELECT COUNT(*) FROM WAREHOUSE.SNAPSHOT"), kThreads * kExports);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kExports; ++i) {
      std::string mark = "<mark>T" + std::to_string(t) + "-" + std::to_string(i) + "</mark>";
      // The pads are all alike, so the mark alone tells the records apart.
      EXPECT_EQ(hub.count("SELECT COUNT(*) FROM WAREHOUSE.SNAPSHOT WHERE XMLDATA = '" + mark + "<pad>" +
                          std::string(20000, 'p') + "</pad>'"),
                1)
          << mark;
    }
  }
  EXPECT_TRUE(hub.stopCleanly());
}

}  // namespace
