// websql-cli editsystemlist against a live hub that validates users: a list grows by 45
// members in three batches and loses some, every refusal of the checks leaves the rows as
// they were, a wrong password and a declined question change nothing.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/live_hub_suite.h"

namespace {

class EditSystemList : public LiveHubSuite<EditSystemList> {
 protected:
  CliRun cli(const std::string& arguments, const std::string& input = "",
             const std::string& password = kE2EPassword) {
    return RunCli(hub->url("/soap"), kE2EUser, password, "editsystemlist " + arguments, input);
  }
  int members() {
    return hub->count(std::string("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODELIST = \"") + kE2EList + "\"");
  }
  int member(const std::string& node) {
    return hub->count(std::string("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODELIST = \"") + kE2EList +
                      "\" AND NODE = \"" + node + "\" AND AFFINITIES = \"" + kLinuxAffinity + "\"");
  }
};

TEST_F(EditSystemList, AddsFortyFiveMembersAndDeletesSome) {
  ASSERT_EQ(members(), 1);
  CliRun add = cli(std::string("-l ") + kE2EList + " -a " + E2ENodes(1, 45) + " -f");
  EXPECT_EQ(add.status, 0) << add.output;
  EXPECT_NE(add.output.find("[005I]"), std::string::npos) << add.output;
  EXPECT_EQ(members(), 46);
  for (int i = 1; i <= 45; ++i) EXPECT_EQ(member(E2ENode(i)), 1) << E2ENode(i);

  CliRun del = cli(std::string("-l ") + kE2EList + " -d " + E2ENodes(1, 12) + " -f");
  EXPECT_EQ(del.status, 0) << del.output;
  EXPECT_EQ(members(), 34);
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(member(E2ENode(i)), 0) << E2ENode(i);
  for (int i = 13; i <= 45; ++i) EXPECT_EQ(member(E2ENode(i)), 1) << E2ENode(i);

  // The refusals, each leaving the list as it is.
  struct Case {
    std::string arguments;
    int status;
    const char* message;
  } cases[] = {
      {"-a " + E2ENode(13), 6, "[018E]"},                 // already a member
      {"-d " + E2ENode(50), 9, "[019E]"},                 // not a member
      {"-d " + E2ENode(13) + " " + E2ENode(13), 6, "[019E]"},  // named twice
      {"-a NO_SUCH_SYSTEM", 9, "[020E]"},                 // none known to the hub
      {"-a " + E2ENode(50) + " NO_SUCH_SYSTEM", 9, "[021E]"},  // some unknown
      {"-a E2E_WIN", 6, "[003E]"},                        // another affinity
      {"-d " + E2ENodes(13, 45) + " E2E_N60", 6, "[009E]"},  // the list would be empty
  };
  for (const Case& c : cases) {
    CliRun run = cli(std::string("-l ") + kE2EList + " " + c.arguments + " -f");
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
    EXPECT_EQ(members(), 34) << c.arguments;
  }
}

TEST_F(EditSystemList, WrongPasswordChangesNothing) {
  int before = members();
  CliRun run = cli(std::string("-l ") + kE2EList + " -a " + E2ENode(55) + " -f", "", "not-the-password");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("[002E]"), std::string::npos) << run.output;
  EXPECT_EQ(members(), before);
  EXPECT_EQ(member(E2ENode(55)), 0);
}

TEST_F(EditSystemList, DeclinedQuestionChangesNothing) {
  int before = members();
  CliRun no = cli(std::string("-l ") + kE2EList + " -a " + E2ENode(56), "n\n");
  EXPECT_EQ(no.status, 5) << no.output;
  EXPECT_NE(no.output.find("[004I]"), std::string::npos) << no.output;
  EXPECT_EQ(members(), before);
  CliRun yes = cli(std::string("-l ") + kE2EList + " -a " + E2ENode(56), "y\n");
  EXPECT_EQ(yes.status, 0) << yes.output;
  EXPECT_EQ(member(E2ENode(56)), 1);
}

// Managed systems whose names hold the user placeholder's text (or are it) are members
// like any other: stored, found and removed by their own names, while the user column of
// the command's rows holds the user id.
class PlaceholderNames : public LiveHubSuite<PlaceholderNames> {
 public:
  static std::string extraRows() {
    std::string sql;
    for (const char* node : {"x&QIBUSER", "&QIBUSER"}) {
      sql += std::string("INSERT INTO \"Q7SRV.INODESTS\" (NODE, THRUNODE, Q7ONLINE, ORIGINNODE, PRODUCT, AFFINITIES) "
                         "VALUES ('") + node + "', 'HUB_LOCAL', 'Y', '" + node + "', 'LZ', '" + kLinuxAffinity + "');\n";
    }
    return sql;
  }

 protected:
  CliRun cli(const std::string& arguments) {
    return RunCli(hub->url("/soap"), kE2EUser, kE2EPassword, "editsystemlist " + arguments);
  }
  int stored(const std::string& node, const std::string& user) {
    return hub->count(std::string("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODELIST = \"") + kE2EList +
                      "\" AND NODE = \"" + node + "\" AND LSTUSRPRF = \"" + user + "\"");
  }
};

TEST_F(PlaceholderNames, AreStoredAndRemovedAsSent) {
  CliRun add = cli(std::string("-l ") + kE2EList + " -a 'x&QIBUSER' '&QIBUSER' -f");
  EXPECT_EQ(add.status, 0) << add.output;
  EXPECT_EQ(stored("x&QIBUSER", kE2EUser), 1);
  EXPECT_EQ(stored("&QIBUSER", kE2EUser), 1);
  EXPECT_EQ(stored(std::string("x") + kE2EUser, kE2EUser), 0);
  CliRun del = cli(std::string("-l ") + kE2EList + " -d 'x&QIBUSER' '&QIBUSER' -f");
  EXPECT_EQ(del.status, 0) << del.output;
  EXPECT_EQ(stored("x&QIBUSER", kE2EUser), 0);
  EXPECT_EQ(stored("&QIBUSER", kE2EUser), 0);
  EXPECT_EQ(hub->count(std::string("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODELIST = \"") + kE2EList + "\""), 1);
}

}  // namespace
