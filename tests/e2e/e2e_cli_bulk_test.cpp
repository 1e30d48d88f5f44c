// websql-cli editsystemlist with a thousand names against a live hub that validates users:
// the list grows by 1000 members of 32-character names in one forced run (the check query
// in chunks, the inserts in batches), then loses them again in one run; every row is
// checked in the database. The wall time of each run is printed, as a figure, not a goal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/live_hub_suite.h"

namespace {

constexpr int kBulkMembers = 1000;

// Bulk managed system number i (1-based): 32 characters, the longest name the hub holds.
std::string bulkNode(int i) {
  char name[40];
  std::snprintf(name, sizeof name, "E2E_BULK_%04d_ABCDEFGHIJKLMNOPQR", i);
  return name;
}

std::string bulkNodes() {
  std::string out;
  for (int i = 1; i <= kBulkMembers; ++i) out += (i > 1 ? " " : "") + bulkNode(i);
  return out;
}

class BulkEditSystemList : public LiveHubSuite<BulkEditSystemList> {
 public:
  // The thousand managed systems, known to the hub with the list's affinity.
  static std::string extraRows() {
    std::string sql = "BEGIN;\n";
    for (int i = 1; i <= kBulkMembers; ++i) {
      sql += "INSERT INTO \"Q7SRV.INODESTS\" (NODE, THRUNODE, Q7ONLINE, ORIGINNODE, PRODUCT, AFFINITIES) "
             "VALUES ('" + bulkNode(i) + "', 'HUB_LOCAL', 'Y', '" + bulkNode(i) + "', 'LZ', '" +
             kLinuxAffinity + "');\n";
    }
    return sql + "COMMIT;\n";
  }

 protected:
  // One forced run with its wall time printed under `what`.
  CliRun timedRun(const std::string& what, const std::string& arguments) {
    auto start = std::chrono::steady_clock::now();
    CliRun run = RunCli(hub->url("/soap"), kE2EUser, kE2EPassword,
                        std::string("editsystemlist -l ") + kE2EList + " " + arguments + " -f");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ FIGURE   ] editsystemlist %s %d members: %.2f s wall, %.0f names/s\n", what.c_str(),
                kBulkMembers, seconds, kBulkMembers / seconds);
    std::fflush(stdout);
    return run;
  }
  int listRows(const std::string& condition = std::string()) {
    return hub->count(std::string("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODELIST = \"") + kE2EList + "\"" +
                      condition);
  }
};

TEST_F(BulkEditSystemList, AddsAThousandMembersAndDeletesThem) {
  ASSERT_EQ(listRows(), 1);
  CliRun add = timedRun("adding", "-a " + bulkNodes());
  EXPECT_EQ(add.status, 0) << add.output.substr(0, 2000);
  EXPECT_NE(add.output.find("[005I]"), std::string::npos) << add.output.substr(0, 2000);
  EXPECT_EQ(listRows(), kBulkMembers + 1);
  // Each name exactly once, as the command wrote it.
  const std::string bulk = " AND NODE LIKE \"E2E_BULK_%\" AND AFFINITIES = \"" + std::string(kLinuxAffinity) +
                           "\" AND NODETYPE = \"M\" AND QIBCLASSID = \"5529\"";
  EXPECT_EQ(listRows(bulk), kBulkMembers);
  for (int i = 1; i <= kBulkMembers; ++i) {
    ASSERT_EQ(listRows(" AND NODE = \"" + bulkNode(i) + "\""), 1) << bulkNode(i);
  }

  // A second run over the list of 1001 rows: one of them again is refused, nothing changes.
  CliRun again = RunCli(hub->url("/soap"), kE2EUser, kE2EPassword,
                        std::string("editsystemlist -l ") + kE2EList + " -a " + bulkNode(700) + " -f");
  EXPECT_EQ(again.status, 6) << again.output;
  EXPECT_NE(again.output.find("[018E]"), std::string::npos) << again.output;
  EXPECT_EQ(listRows(), kBulkMembers + 1);

  CliRun del = timedRun("deleting", "-d " + bulkNodes());
  EXPECT_EQ(del.status, 0) << del.output.substr(0, 2000);
  EXPECT_EQ(listRows(), 1);
  EXPECT_EQ(listRows(" AND NODE = \"E2E_N60\""), 1);
}

}  // namespace
