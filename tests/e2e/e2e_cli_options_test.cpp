// websql-cli against a live hub that validates users: --dry-run runs the checks and changes
// nothing, names come from a file, a wrong service path or a closed port is "cannot reach
// the hub" (exit 3) and not a refused log-on, and Ctrl-C during a run of many batches stops
// after the batch in flight with a summary that matches the rows in the database.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/live_hub_suite.h"
#include "tests/support/files.h"

namespace {

constexpr int kManyNames = 1000;  // 50 batches

std::string manyNode(int i) {
  char name[40];
  std::snprintf(name, sizeof name, "E2E_INT_%04d", i);
  return name;
}

class CliOptions : public LiveHubSuite<CliOptions> {
 public:
  // The managed systems of the Ctrl-C run, known to the hub with the list's affinity.
  static std::string extraRows() {
    std::string sql = "BEGIN;\n";
    for (int i = 1; i <= kManyNames; ++i) {
      sql += "INSERT INTO \"Q7SRV.INODESTS\" (NODE, THRUNODE, Q7ONLINE, ORIGINNODE, PRODUCT, AFFINITIES) "
             "VALUES ('" + manyNode(i) + "', 'HUB_LOCAL', 'Y', '" + manyNode(i) + "', 'LZ', '" +
             kLinuxAffinity + "');\n";
    }
    return sql + "COMMIT;\n";
  }

 protected:
  CliRun cli(const std::string& arguments, const std::string& input = "") {
    return RunCli(hub->url("/soap"), kE2EUser, kE2EPassword, "editsystemlist " + arguments, input);
  }
  int members() {
    return hub->count(std::string("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODELIST = \"") + kE2EList + "\"");
  }
  int member(const std::string& node) {
    return hub->count(std::string("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODELIST = \"") + kE2EList +
                      "\" AND NODE = \"" + node + "\"");
  }
};

TEST_F(CliOptions, DryRunChangesNothingAndPrintsTheChange) {
  ASSERT_EQ(cli(std::string("-l ") + kE2EList + " -a " + E2ENode(1) + " -f").status, 0);
  int before = members();
  CliRun run = cli(std::string("-l ") + kE2EList + " -a " + E2ENode(2) + " " + E2ENode(3) + " -d " + E2ENode(1) +
                   " --dry-run");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("add " + E2ENode(2) + "\nadd " + E2ENode(3) + "\ndelete " + E2ENode(1) + "\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("nothing was changed"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("[005I]"), std::string::npos) << run.output;
  EXPECT_EQ(members(), before);
  EXPECT_EQ(member(E2ENode(1)), 1);
  EXPECT_EQ(member(E2ENode(2)), 0);
  // The checks run as they do for a real change: a member cannot be added again.
  CliRun refused = cli(std::string("-l ") + kE2EList + " -a " + E2ENode(1) + " --dry-run");
  EXPECT_EQ(refused.status, 6) << refused.output;
  EXPECT_NE(refused.output.find("[018E]"), std::string::npos) << refused.output;
  EXPECT_EQ(members(), before);
}

TEST_F(CliOptions, NamesFromAFileAndFromStandardInput) {
  std::string file = hub->home() + "/names.txt";
  {
    std::ofstream out(file);
    out << "# web tier\n" << E2ENode(10) << "\n\n  " << E2ENode(11) << "\n";
  }
  CliRun add = cli(std::string("-l ") + kE2EList + " -a --from-file " + file + " -f");
  EXPECT_EQ(add.status, 0) << add.output;
  EXPECT_NE(add.output.find("added 2, deleted 0"), std::string::npos) << add.output;
  EXPECT_EQ(member(E2ENode(10)), 1);
  EXPECT_EQ(member(E2ENode(11)), 1);
  CliRun del = cli(std::string("-l ") + kE2EList + " -d --from-file - -f", E2ENode(10) + "\n" + E2ENode(11) + "\n");
  EXPECT_EQ(del.status, 0) << del.output;
  EXPECT_NE(del.output.find("added 0, deleted 2"), std::string::npos) << del.output;
  EXPECT_EQ(member(E2ENode(10)), 0);
  EXPECT_EQ(member(E2ENode(11)), 0);
  // A mistyped option applies nothing, not even the names before it.
  CliRun typo = cli(std::string("-l ") + kE2EList + " -a " + E2ENode(12) + " --dlete " + E2ENode(1) + " -f");
  EXPECT_EQ(typo.status, 1) << typo.output;
  EXPECT_NE(typo.output.find("unknown option word --dlete"), std::string::npos) << typo.output;
  EXPECT_EQ(member(E2ENode(12)), 0);
}

TEST_F(CliOptions, WrongServicePathAndClosedPortCannotReachTheHub) {
  struct Case {
    std::string address;
  } cases[] = {{hub->url("/nosuchservice")}, {"http://127.0.0.1:1"}};
  int before = members();
  for (const Case& c : cases) {
    CliRun run = RunCli(c.address, kE2EUser, kE2EPassword,
                        std::string("editsystemlist -l ") + kE2EList + " -a " + E2ENode(20) + " -f");
    EXPECT_EQ(run.status, 3) << c.address << "\n" << run.output;
    EXPECT_NE(run.output.find("cannot reach the hub"), std::string::npos) << c.address << "\n" << run.output;
    EXPECT_EQ(run.output.find("[002E]"), std::string::npos) << c.address << "\n" << run.output;
  }
  // A wrong password at the right address is still a refused log-on.
  CliRun wrong = RunCli(hub->url("/soap"), kE2EUser, "not-the-password",
                        std::string("editsystemlist -l ") + kE2EList + " -a " + E2ENode(20) + " -f");
  EXPECT_EQ(wrong.status, 2) << wrong.output;
  EXPECT_NE(wrong.output.find("[002E]"), std::string::npos) << wrong.output;
  EXPECT_EQ(members(), before);
}

TEST_F(CliOptions, InterruptStopsAfterTheBatchInFlightAndTellsWhatWasApplied) {
  int before = members();
  std::string names;
  for (int i = 1; i <= kManyNames; ++i) names += " " + manyNode(i);
  std::string errors = hub->home() + "/interrupt.err";
  std::string output = hub->home() + "/interrupt.out";
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int in = open("/dev/null", O_RDONLY);
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("WEBSQL_PASSWORD", kE2EPassword, 1);
    setenv("WEBSQL_LIB", WEBSQL_BINARY_DIR "/libwebsql.so", 1);
    setenv("HOME", "/nonexistent", 1);
    unsetenv("XDG_CONFIG_HOME");
    std::string hubUrl = hub->url("/soap");
    std::string arguments = "editsystemlist -l " + std::string(kE2EList) + " -a" + names + " -f";
    std::vector<std::string> words{"websql-cli", "--hub", hubUrl, "--user", kE2EUser};
    std::istringstream split(arguments);
    for (std::string w; split >> w;) words.push_back(w);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(WEBSQL_BINARY_DIR "/hosts/cli/websql-cli", argv.data());
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // Ctrl-C as soon as the first batches are in the database (at most 60 s of waiting).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  bool ended = false;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    if (members() > before) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(ended) << "the run ended before it could be interrupted\n" << ReadFile(errors);
  ASSERT_EQ(kill(pid, SIGINT), 0);
  while (!ended && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(30)) {
    if (waitpid(pid, &status, WNOHANG) == pid) ended = true;
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "websql-cli did not stop after Ctrl-C";
  std::string err = ReadFile(errors);
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), 130) << err;
  // The summary names exactly the rows the hub holds now; the rest was never sent.
  const std::string mark = "list " + std::string(kE2EList) + ": added ";
  size_t at = err.rfind(mark);
  ASSERT_NE(at, std::string::npos) << err;
  int added = std::atoi(err.c_str() + at + mark.size());
  EXPECT_NE(err.find(", deleted 0 (interrupted: nothing more was sent)", at), std::string::npos) << err;
  EXPECT_EQ(members(), before + added) << err;
  EXPECT_GT(added, 0) << err;
  EXPECT_LT(added, kManyNames) << err;
  EXPECT_EQ(added % 20, 0) << err;  // whole batches: the one in flight was finished
  EXPECT_NE(err.find("[022E]"), std::string::npos) << err;  // the names not applied follow it
  EXPECT_EQ(err.find("[099E]"), std::string::npos) << err;  // no "internal error" after Ctrl-C
  std::string out = ReadFile(output);
  EXPECT_NE(out.find(manyNode(added + 1) + "\n"), std::string::npos) << out.substr(0, 200);
  EXPECT_EQ(out.find(manyNode(added) + "\n"), std::string::npos);
  for (int i = 1; i <= kManyNames; i += 97) EXPECT_EQ(member(manyNode(i)), i <= added ? 1 : 0) << manyNode(i);
}

}  // namespace
