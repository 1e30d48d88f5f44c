// docs/command.md's script examples, run as they stand against a live demo hub: each
// "$ " line of its console blocks is run by the shell with websql-cli on the path, and
// what it prints on standard output must be the lines the page shows after it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/support/cli_streams.h"
#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_directory.h"

namespace {

struct Example {
  std::string command;
  std::string output;  // what the page shows after it, each line ending with a newline
};

// The "$ " lines of every ```console block of `page`, with the lines after each.
std::vector<Example> examplesOf(const std::string& page) {
  std::vector<Example> examples;
  std::istringstream lines(page);
  std::string line;
  bool inBlock = false;
  while (std::getline(lines, line)) {
    if (!inBlock) {
      inBlock = line == "```console";
      continue;
    }
    if (line == "```") {
      inBlock = false;
    } else if (line.rfind("$ ", 0) == 0) {
      examples.push_back({line.substr(2), ""});
    } else if (!examples.empty()) {
      examples.back().output += line + "\n";
    }
  }
  return examples;
}

TEST(CommandDocs, ScriptExamplesRunAgainstTheDemoHub) {
  HubProcess hub(true);
  ASSERT_TRUE(hub.start()) << hub.log();
  ASSERT_EQ(hub.addUser(kE2EUser, kE2EPassword), 0);
  std::vector<Example> examples = examplesOf(ReadFile(WEBSQL_SOURCE_DIR "/docs/command.md"));
  ASSERT_FALSE(examples.empty());
  TempDirectory scratch("websql-e2e-docs");
  for (const Example& e : examples) {
    ASSERT_NE(e.command.find("websql-cli"), std::string::npos) << e.command;
    std::string script = scratch.AddFile("example.sh", e.command + "\n");
    std::string out;
    std::string command = "env -u COLUMNS HOME=/nonexistent XDG_CONFIG_HOME= PATH='" WEBSQL_BINARY_DIR
                          "/hosts/cli':\"$PATH\" WEBSQL_LIB=" WEBSQL_BINARY_DIR "/libwebsql.so WEBSQL_HUB=" +
                          ShellWord(hub.url("/soap")) + " WEBSQL_USER=" + kE2EUser + " WEBSQL_PASSWORD=" +
                          ShellWord(kE2EPassword) + " sh " + script + " 2>/dev/null </dev/null";
    RunShell(command, &out);
    // The page cannot show the carriage returns of CSV's line ends.
    std::string shown;
    for (char c : out) {
      if (c != '\r') shown += c;
    }
    EXPECT_EQ(shown, e.output) << "$ " << e.command;
  }
  EXPECT_TRUE(hub.stopCleanly());
}

}  // namespace
