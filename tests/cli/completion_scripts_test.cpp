// websql-cli's completion scripts: the shipped files are what the program makes from its
// option table (so that they cannot drift from it), each names every option and command
// of the table, and each is valid in its shell where that shell is installed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/shell.h"
#include "hosts/cli/cli_spec.h"
#include "tests/support/files.h"

namespace {

std::string run(const std::string& command, int* status) {
  std::string out;
  *status = RunShell(command, &out);
  return out;
}

struct Shell {
  const char* name;
  const char* file;    // the shipped script, under hosts/cli
  const char* check;   // the shell's syntax check of a file, or null
};
const Shell kShells[] = {
    {"bash", "websql-cli.bash", "bash -n"},
    {"zsh", "_websql-cli", "zsh -n"},
    {"fish", "websql-cli.fish", "fish --no-execute"},
};

TEST(CompletionScripts, ShippedFilesAreTheGeneratedOnes) {
  for (const Shell& shell : kShells) {
    int status = -1;
    std::string made = run(std::string("'" WEBSQL_CLI_PATH "' completion ") + shell.name, &status);
    EXPECT_EQ(status, 0) << shell.name;
    EXPECT_EQ(made, CliCompletionScript(shell.name)) << shell.name;
    EXPECT_EQ(ReadFile(std::string(WEBSQL_SOURCE_DIR "/hosts/cli/") + shell.file), made)
        << shell.file << " differs from `websql-cli completion " << shell.name << "`: write it anew with it";
  }
  int status = -1;
  run("'" WEBSQL_CLI_PATH "' completion tcsh 2>/dev/null", &status);
  EXPECT_EQ(status, 1);
}

TEST(CompletionScripts, NameEveryOptionAndCommand) {
  for (const Shell& shell : kShells) {
    std::string script = CliCompletionScript(shell.name);
    for (const CliOptionSpec& o : CliOptionTable()) {
      // fish names a long option without its dashes (-l list).
      std::string longForm = std::string(shell.name) == "fish" ? std::string("-l ") + (o.longForm + 2) : o.longForm;
      EXPECT_NE(script.find(longForm), std::string::npos) << shell.name << ": " << o.longForm;
      if (o.shortForm != nullptr) {
        std::string shortForm = std::string(shell.name) == "fish" ? std::string("-s ") + (o.shortForm + 1) : o.shortForm;
        EXPECT_NE(script.find(shortForm), std::string::npos) << shell.name << ": " << o.shortForm;
      }
    }
    for (const CliCommandSpec& c : CliCommandTable()) {
      EXPECT_NE(script.find(c.name), std::string::npos) << shell.name << ": " << c.name;
    }
  }
}

TEST(CompletionScripts, AreValidInTheirShell) {
  int tried = 0;
  for (const Shell& shell : kShells) {
    std::string program = std::string(shell.check).substr(0, std::string(shell.check).find(' '));
    if (std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) != 0) continue;
    ++tried;
    int status = -1;
    std::string out =
        run(std::string(shell.check) + " '" WEBSQL_SOURCE_DIR "/hosts/cli/" + shell.file + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << shell.name << ": " << out;
  }
  EXPECT_GE(tried, 1);  // bash at least
}

}  // namespace
