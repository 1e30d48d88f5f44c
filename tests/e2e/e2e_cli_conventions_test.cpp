// websql-cli's command-line conventions against a live hub: options anywhere and as
// --opt=value, repeated -a/-d adding up, -- ending the options, typos refused with the
// nearest known word before anything is sent, and login checking the hub and the user
// before it keeps them, logout forgetting them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/e2e/support/cli_streams.h"
#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/live_hub_suite.h"
#include "tests/support/files.h"
#include "tests/support/temp_directory.h"

namespace {

// Runs websql-cli against the live hub and judges each run by its exit status, its two output
// streams and the rows of Q7SRV.TNODELST. The words for hub and user are built in one place and
// the password travels in the environment, while the row counts come straight from the database,
// so a success the command claims is checked independently. The tests share one list, so the test
// that adds members deletes them again, and the login test expects to find a single member there.
// That test calls RunCliStreams itself because it needs a HOME of its own.
class CliConventions : public LiveHubSuite<CliConventions> {
 protected:
  // Holds no command word, so a test can put it before the command or after it, and both places
  // are used below.
  std::string hubWords() { return "--hub " + ShellWord(hub->url("/soap")) + " --user " + kE2EUser; }
  CliStreams run(const std::string& arguments, const std::string& input = "") {
    return RunCliStreams(arguments, std::string("WEBSQL_PASSWORD=") + ShellWord(kE2EPassword), input);
  }
  // A count instead of a yes or no: a name stored twice would give 2 and fail the comparison with
  // 1.
  int member(const std::string& node) {
    return hub->count(std::string("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODELIST = \"") + kE2EList +
                      "\" AND NODE = \"" + node + "\"");
  }
  int members() {
    return hub->count(std::string("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODELIST = \"") + kE2EList + "\"");
  }
};

TEST_F(CliConventions, OptionsAnywhereEqualsFormsAndRepeatedNames) {
  const std::string url = hub->url("/soap");
  // Host options after the command word, every long option as --opt=value, -a twice.
  CliStreams add = run(std::string("editsystemlist --list=") + kE2EList + " --add=" + E2ENode(1) + " " + E2ENode(2) +
                       " --hub=" + ShellWord(url) + " -a " + E2ENode(3) + " --user=" + kE2EUser + " -f");
  EXPECT_EQ(add.status, 0) << add.err;
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(member(E2ENode(i)), 1) << E2ENode(i);
  // The total of 3 shows that the two names of --add= and the one of the later -a were added up,
  // not replaced by the last option.
  EXPECT_NE(add.err.find("added 3, deleted 0"), std::string::npos) << add.err;

  // -d twice and names after --.
  CliStreams del = run(std::string("editsystemlist -l ") + kE2EList + " -d " + E2ENode(1) + " -f " + hubWords() +
                       " -d " + E2ENode(2) + " -- " + E2ENode(3));
  EXPECT_EQ(del.status, 0) << del.err;
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(member(E2ENode(i)), 0) << E2ENode(i);
  // Back to the one member the list started with, which the JSON below names as E2E_N60.
  EXPECT_EQ(members(), 1);
  CliStreams show = run("show " + hubWords() + " --list " + kE2EList + " -o=json");
  EXPECT_EQ(show.status, 1) << show.err;  // -o is a short option: no =value
  show = run("show " + hubWords() + " --list " + kE2EList + " --output=json");
  EXPECT_EQ(Jq(show.out, ".[0].member"), "E2E_N60") << show.out << show.err;
}

TEST_F(CliConventions, TyposAreRefusedWithTheNearestWordAndSendNothing) {
  // The error is searched for as a part of standard error, so some entries give only the telling
  // end. The entry for frobnicate ends with a newline to prove that no suggestion follows when no
  // known word is near.
  struct Case {
    std::string arguments;
    const char* error;
  } cases[] = {
      {"editsystemlst -l L -a x -f", "unknown command editsystemlst (did you mean editsystemlist?)"},
      {"lsits", "unknown command lsits (did you mean lists?)"},
      {"shwo -l L", "(did you mean show?)"},
      {"frobnicate", "unknown command frobnicate\n"},
      {"--hbu http://h:1 lists", "unknown option --hbu (did you mean --hub?)"},
      {"editsystemlist -l L --dlete x -f", "unknown option word --dlete (did you mean --delete?)"},
      {"editsystemlist -l L -a x --forse", "(did you mean --force?)"},
      {"editsystemlist -l L -a x --force=yes", "the option --force takes no value"},
      {"editsystemlist -l L -a x -- -y", "the name -y begins with '-'"},
      {"lists --user", "the option --user needs a value"},
  };
  int before = members();
  for (const Case& c : cases) {
    // The valid hub and user come first, so each refusal is due to the mistyped words alone;
    // "lists --user" fails although a user was already given.
    CliStreams r = run(hubWords() + " " + c.arguments);
    EXPECT_EQ(r.status, 1) << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.arguments << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.arguments;
  }
  // Several entries carry -f and a name to add or delete, so an edit that slipped through would
  // not have stopped at a question.
  EXPECT_EQ(members(), before);
}

TEST_F(CliConventions, LoginChecksBeforeKeepingAndLogoutForgets) {
  TempDirectory home("websql-e2e-home");
  const std::string conf = home.path() + "/.config/websql/cli.conf";
  // Points the command at an empty home directory, so whatever login keeps lands in the temporary
  // directory.
  const std::string env = "HOME=" + home.path();
  struct stat st;
  struct Case {
    std::string arguments;
    const char* password;
    int status;
    const char* error;
  } refusals[] = {
      {hubWords() + " login", "wrong", 2, "[002E]"},
      {"--hub http://127.0.0.1:1 --user " + std::string(kE2EUser) + " login", kE2EPassword, 3, "cannot reach the hub"},
      {"--hub " + ShellWord(hub->url("/nosuchservice")) + " --user x login", kE2EPassword, 3, "cannot reach the hub"},
      {"--hub " + ShellWord(hub->url("/soap")) + " login", kE2EPassword, 1, "login needs --user"},
  };
  // These run before the successful login because all runs share one home: a file kept earlier
  // would make the check for its absence fail.
  for (const Case& c : refusals) {
    CliStreams r = RunCliStreams(c.arguments, env + " WEBSQL_PASSWORD=" + ShellWord(c.password));
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.arguments << "\n" << r.err;
    EXPECT_NE(stat(conf.c_str(), &st), 0) << c.arguments << ": nothing may be kept";
  }

  CliStreams login = RunCliStreams(hubWords() + " login", env + " WEBSQL_PASSWORD=" + ShellWord(kE2EPassword));
  ASSERT_EQ(login.status, 0) << login.err;
  ASSERT_EQ(stat(conf.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions, which must be read
  // and write for the owner and nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Since the password is not in the file, the run below still gets it from the environment.
  EXPECT_EQ(ReadFile(conf).find(kE2EPassword), std::string::npos);
  // Later runs take the hub and the user from what login kept.
  CliStreams lists = RunCliStreams("lists -o json", env + " WEBSQL_PASSWORD=" + ShellWord(kE2EPassword));
  EXPECT_EQ(lists.status, 0) << lists.err;
  EXPECT_EQ(Jq(lists.out, std::string(".[] | select(.list == \"") + kE2EList + "\") | .members"), "1") << lists.out;

  CliStreams logout = RunCliStreams("logout", env);
  EXPECT_EQ(logout.status, 0) << logout.err;
  EXPECT_NE(stat(conf.c_str(), &st), 0);
  EXPECT_NE(logout.out.find("forgotten"), std::string::npos) << logout.out;
  // With nothing left to forget, logout still exits 0, so a script may repeat it.
  CliStreams again = RunCliStreams("logout", env);
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("No hub or user was kept"), std::string::npos) << again.out;
  // Without the kept user the read commands ask for one (refused log-on, no request).
  CliStreams after = RunCliStreams("--hub " + ShellWord(hub->url("/soap")) + " lists",
                                   env + " WEBSQL_PASSWORD=" + ShellWord(kE2EPassword));
  // The same status as the wrong password above; only the text tells the two apart.
  EXPECT_EQ(after.status, 2) << after.err;
  EXPECT_NE(after.err.find("no user id"), std::string::npos) << after.err;
}

}  // namespace
