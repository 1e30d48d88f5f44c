// What `cmake --install` lays out for an operator: the programs, the hardened systemd unit
// (rated by systemd's own offline security analysis), the sysusers.d file that makes its
// user, the folders the unit names as the docs name them, and the manual page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/e2e/support/hub_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;

class OperatorInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string out;
    ASSERT_EQ(RunShell("cmake --install " WEBSQL_BINARY_DIR " --prefix " + prefix() + " 2>&1", &out), 0) << out;
  }
  std::string prefix() const { return directory_.path() + "/usr"; }
  std::string unit() const { return prefix() + "/lib/systemd/system/websql-hub.service"; }

 private:
  TempDirectory directory_{"websql-install"};
};

bool Have(const char* program) {
  std::string out;
  return RunShell(std::string("command -v ") + program + " >/dev/null 2>&1", &out) == 0;
}

TEST_F(OperatorInstall, LaysOutTheProgramsTheUnitItsUserAndTheManualPage) {
  for (const char* file : {"/bin/websql-hub", "/bin/websql-cli", "/lib/libwebsql.so", "/lib/sysusers.d/websql.conf",
                           "/share/man/man8/websql-hub.8", "/lib/systemd/system/websql-hub.service"})
    EXPECT_TRUE(fs::exists(prefix() + file)) << file;
  const std::string text = ReadFile(unit());
  EXPECT_NE(text.find("ExecStart=" + prefix() + "/bin/websql-hub start --home /var/lib/websql"), std::string::npos)
      << text;
  // The unit's user is the one the sysusers.d file makes, its home the unit's state folder.
  const std::string users = ReadFile(prefix() + "/lib/sysusers.d/websql.conf");
  EXPECT_TRUE(std::regex_search(users, std::regex("\nu websql - \"[^\"]+\" /var/lib/websql"))) << users;
  for (const char* line : {"User=websql\n", "Group=websql\n", "StateDirectory=websql\n", "LogsDirectory=websql\n",
                           "WorkingDirectory=/var/lib/websql\n", "Documentation=man:websql-hub(8)\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // The docs name the same folders.
  const std::string docs = ReadFile(WEBSQL_SOURCE_DIR "/docs/hub.md");
  for (const char* named : {"/var/lib/websql", "/var/log/websql", "StateDirectory=", "LogsDirectory=", "sysusers.d"})
    EXPECT_NE(docs.find(named), std::string::npos) << named;
  // The installed host runs from the prefix.
  std::string out;
  EXPECT_EQ(RunShell(prefix() + "/bin/websql-hub --version", &out), 0) << out;
}

TEST_F(OperatorInstall, TheUnitIsRatedOkBySystemdsSecurityAnalysis) {
  if (!Have("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed (scripts/setup installs it)";
  std::string out;
  RunShell("systemd-analyze security --offline=yes " + unit() + " 2>&1", &out);
  std::smatch found;
  ASSERT_TRUE(std::regex_search(out, found, std::regex("Overall exposure level for websql-hub.service: ([0-9.]+)")))
      << out;
  EXPECT_LT(std::stod(found[1]), 3.0) << out;
  out.clear();
  EXPECT_EQ(RunShell("MANPATH=" + prefix() + "/share/man systemd-analyze verify " + unit() + " 2>&1", &out), 0) << out;
}

TEST_F(OperatorInstall, TheManualPageFormatsWithoutWarnings) {
  if (!Have("man")) GTEST_SKIP() << "man is not installed (scripts/setup installs it)";
  std::string out;
  EXPECT_EQ(RunShell("LC_ALL=C MANWIDTH=80 man --warnings -l " + prefix() + "/share/man/man8/websql-hub.8 2>&1 >/dev/null", &out),
            0);
  EXPECT_EQ(out, "") << out;
  out.clear();
  EXPECT_EQ(RunShell("LC_ALL=C MANWIDTH=80 man -l " + prefix() + "/share/man/man8/websql-hub.8 2>/dev/null", &out), 0);
  for (const char* part : {"config check", "--port", "EXIT STATUS", "/var/log/websql"})
    EXPECT_NE(out.find(part), std::string::npos) << part;
}

}  // namespace
