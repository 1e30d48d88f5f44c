// Many request threads on one hub: concurrent first log-ons create the hub's global path
// once, then selects and inserts through DS_SQLSelect and DS_SQLTransaction at once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "hub/hub.h"
#include "requests/dsr.h"
#include "tests/support/test_hub_db.h"
#include "tests/support/threads.h"

namespace {

// Each thread writes and reads rows under its own node name, so its expected count does not depend
// on the other threads, while all of them share the hub and its global path.
TEST(DsrMtTest, SixtyFourRequestThreadsShareOneHub) {
  TestHubDb db(false);
  setenv("WGX_DATASERVERS", db.directory().c_str(), 1);
  WSQL_Hub hub("HUB_TEST", "soap", "HUB_TEST", nullptr);
  constexpr int kThreads = 64;
  constexpr int kRounds = 10;
  // Threads only count their failures here; the total is checked once, after they have finished.
  std::atomic<int> failures{0};
  RunThreads(kThreads, [&](int t) {
    std::string node = "Primary:dsr" + std::to_string(t) + ":LZ";
    for (int i = 0; i < kRounds; ++i) {
      std::string insert = "INSERT INTO Q7SRV.TNODELST(NODE,NODELIST,NODETYPE) VALUES('" + node + "','L" +
                           std::to_string(i) + "','M')";
      // Both request objects belong to one round and one thread. Only the hub is shared.
      DS_SQLTransaction tr(&hub, insert.c_str());
      tr.useGlobalPath();
      int st = tr.login(0);
      if (st == 0) st = tr.create(0, nullptr);
      if (st == 0) st = tr.executeTransaction();
      if (st != 0) ++failures;
      std::string select = "SELECT NODELIST FROM Q7SRV.TNODELST WHERE NODE = \"" + node + "\"";
      DS_SQLSelect s(&hub, select.c_str());
      s.useGlobalPath();
      st = s.login(0);
      if (st == 0) st = s.create(0, nullptr);
      if (st == 0) st = s.open();
      int rows = 0;
      while (st == 0 && (st = s.fetch()) == 0) ++rows;
      // Round i has added its row to those of the earlier rounds: in round 3 the select must find
      // 4 rows and then end with 514. Fewer would mean a lost insert or one not yet visible.
      if (st != 514 || rows != i + 1) ++failures;
      s.close();
    }
  });
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(hub.getValidate(), 3);
  unsetenv("WGX_DATASERVERS");
}

// Mixes three kinds of log-on by thread number: even threads use the global path in mode 0,
// threads 1, 5, 9 and so on a private path in mode 1, and threads 3, 7, 11 and so on a private
// path in mode 0.
TEST(DsrMtTest, PrivateAndGlobalLogOnsRaceOnAFreshHub) {
  TestHubDb db(false);
  db.setValidate(false);
  setenv("WGX_DATASERVERS", db.directory().c_str(), 1);
  WSQL_Hub hub("HUB_TEST", "soap", "HUB_TEST", nullptr);
  std::atomic<int> failures{0};
  RunThreads(32, [&](int t) {
    for (int i = 0; i < 5; ++i) {
      DS_SQLSelect s(&hub, "SELECT NODE FROM Q7SRV.TNODELST");
      if (t % 2 == 0) {
        s.useGlobalPath();
      } else {
        char* login = s.loginId();
        std::string user = "user" + std::to_string(t);
        // Writes the name without a terminator and sets no password, which is enough because this
        // hub does not validate.
        user.copy(login, 16);
      }
      int st = s.login(t % 4 == 1 ? 1 : 0);
      if (st == 0) st = s.create(0, nullptr);
      if (st == 0) st = s.open();
      while (st == 0) st = s.fetch();
      // The fetch loop ends on any nonzero status, so only 514 proves that all rows were read.
      if (st != 514) ++failures;
      s.close();
    }
  });
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(hub.getValidate(), 1);
  unsetenv("WGX_DATASERVERS");
}

}  // namespace
