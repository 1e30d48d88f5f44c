// The hub's caches against a live hub: a list edited by websql-cli editsystemlist changes
// the managed systems the events answer names at once, without a restart.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/live_hub_suite.h"

namespace {

constexpr const char* kCacheList = "E2E_Cache";

class CachedLists : public LiveHubSuite<CachedLists> {
 public:
  // A situation whose one template has a managed object on the list E2E_Cache (one member,
  // E2E_N50), and an event of that situation on E2E_N51, not a member yet.
  static std::string extraRows() {
    return std::string("INSERT INTO \"Q7SRV.TNODELST\" (NODE, NODELIST, AFFINITIES, NODETYPE) VALUES ('E2E_N50', '") +
           kCacheList + "', '" + kLinuxAffinity +
           "', 'M');\n"
           "INSERT INTO \"Q7SRV.TTMPLSIT\" (NAME, TEMPLATE, STATE) VALUES ('E2E_Sit', 'E2E_Tmpl', 'Critical');\n"
           "INSERT INTO \"Q7SRV.TMANOBJS\" (NAME, NODE, TEMPLATE) VALUES ('E2E object', '" +
           kCacheList +
           "', 'E2E_Tmpl');\n"
           "INSERT INTO \"Q7SRV.TSITSTSH\" (SITNAME, ORIGINNODE, ATOMIZE, DELTASTAT, NODE) VALUES "
           "('E2E_Sit', 'E2E_N51', '', 'Y', 'HUB_LOCAL');\n";
  }

 protected:
  static std::string events() {
    CurlReply reply = HttpGet(hub->url("/soap/?action=events&table=Q7SRV.TSITSTSH"), kE2EUser, kE2EPassword);
    EXPECT_EQ(reply.status, 200);
    return reply.body;
  }
  static CliRun edit(const std::string& change) {
    return RunCli(hub->url("/soap"), kE2EUser, kE2EPassword,
                  std::string("editsystemlist -l ") + kCacheList + " " + change + " -f");
  }
};

TEST_F(CachedLists, ListEditsAreSeenByTheEventsAnswer) {
  const std::string situation = "<Situation name='E2E_Sit'";
  const std::string object = "origin='E2E_N51' node='HUB_LOCAL' deltastat='Y'><MO name='E2E object' state='Critical' />";
  std::string before = events();
  ASSERT_NE(before.find("<TABLE"), std::string::npos) << before;
  EXPECT_EQ(before.find(situation), std::string::npos) << before;  // E2E_N51 is no member yet

  CliRun add = edit("-a E2E_N51");
  ASSERT_EQ(add.status, 0) << add.output;
  std::string added = events();
  EXPECT_NE(added.find(situation), std::string::npos) << added;
  EXPECT_NE(added.find(object), std::string::npos) << added;

  CliRun del = edit("-d E2E_N51");
  ASSERT_EQ(del.status, 0) << del.output;
  std::string removed = events();
  EXPECT_EQ(removed.find(situation), std::string::npos) << removed;
}

}  // namespace
