// websql-cli editsystemlist runs on one list at the same time against a live hub that
// validates users: two runs deleting different members both succeed every round when the
// list keeps a member; a run whose deletions would empty a list that another run has
// shrunk meanwhile is refused and says how many members are left.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/live_hub_suite.h"

namespace {

constexpr const char* kList = "E2E_Quad";
constexpr int kRounds = 10;

class ConcurrentListEdits : public LiveHubSuite<ConcurrentListEdits> {
 public:
  // The list with its one lasting member, E2E_N50.
  static std::string extraRows() {
    return std::string("INSERT INTO \"Q7SRV.TNODELST\" (NODE, NODELIST, AFFINITIES, LOCFLAG, LSTDATE, LSTUSRPRF, "
                       "NODETYPE, QIBCLASSID) VALUES ('E2E_N50', '") +
           kList + "', '" + kLinuxAffinity + "', '', '', 'demo', 'M', '5529');\n";
  }

 protected:
  int members() {
    return hub->count(std::string("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODELIST = \"") + kList + "\"");
  }
  CliRun edit(const std::string& arguments) {
    return RunCli(hub->url("/soap"), kE2EUser, kE2EPassword,
                  std::string("editsystemlist -l ") + kList + " " + arguments + " -f");
  }
};

TEST_F(ConcurrentListEdits, TwoDeletesOfDifferentMembersBothSucceed) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Five rows: the lasting member and the four that the two runs delete.
    CliRun fill = edit("-a " + E2ENodes(1, 4));
    ASSERT_EQ(fill.status, 0) << fill.output;
    ASSERT_EQ(members(), 5);
    CliRun first, second;
    std::thread a([&] { first = edit("-d " + E2ENode(1) + " " + E2ENode(2)); });
    std::thread b([&] { second = edit("-d " + E2ENode(3) + " " + E2ENode(4)); });
    a.join();
    b.join();
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(second.status, 0) << second.output;
    ASSERT_EQ(members(), 1);
  }
}

// Two runs on one list, one after the other: the first deletes two of the four members, then
// this run's two deletions would leave the list empty. It is refused, changes nothing, and
// says how many members the list still has (not the four the user expected).
TEST_F(ConcurrentListEdits, ARefusedDeleteSaysHowManyMembersAreLeft) {
  CliRun fill = edit("-a " + E2ENodes(1, 3));
  ASSERT_EQ(fill.status, 0) << fill.output;
  ASSERT_EQ(members(), 4);
  CliRun other = edit("-d " + E2ENode(1) + " " + E2ENode(2));
  ASSERT_EQ(other.status, 0) << other.output;
  CliRun refused = edit("-d E2E_N50 " + E2ENode(3));
  EXPECT_EQ(refused.status, 6) << refused.output;
  EXPECT_NE(refused.output.find("[009E]"), std::string::npos) << refused.output;
  EXPECT_NE(refused.output.find("The managed system list E2E_Quad holds 2 members on the hub; this change adds 0 "
                                "and deletes 2."),
            std::string::npos)
      << refused.output;
  EXPECT_EQ(members(), 2);
  CliRun restore = edit("-d " + E2ENode(3));
  EXPECT_EQ(restore.status, 0) << restore.output;
}

}  // namespace
