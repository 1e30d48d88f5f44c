// websql-cli's help: each command's --help wrapped to the terminal's width with its option
// texts in one column and an example; the exit statuses of the program's table are the
// ones docs/command.md and the manual page give, and the manual names every option.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/shell.h"
#include "hosts/cli/cli_spec.h"
#include "tests/support/files.h"

namespace {

// Runs the built program through the shell and compares its help with what CliHelpText gives in
// this process, then compares the option, command and exit status tables with the documents. run
// returns the command's output and stores its status; callers add 2>&1 where error text matters.
// lines cuts help text up for the width and column checks, and statusesOf collects the numbers
// from a document for comparison with CliExitTable.
std::string run(const std::string& command, int* status) {
  std::string out;
  *status = RunShell(command, &out);
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline drops the newline, so the size of a line is its printed width, and a final newline
  // adds no empty line at the end.
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

TEST(Help, EachCommandIsWrappedAlignedAndHasAnExample) {
  for (int width : {50, 80, 132}) {
    // The empty name stands for the program's own --help, tested beside each command of the table.
    std::vector<std::string> commands{""};
    for (const CliCommandSpec& c : CliCommandTable()) commands.emplace_back(c.name);
    for (const std::string& command : commands) {
      int status = -1;
      // The width reaches the program through COLUMNS, and the same number goes to CliHelpText
      // below, so the texts agree only if the program honours the variable.
      std::string text = run("COLUMNS=" + std::to_string(width) + " '" WEBSQL_CLI_PATH "' " + command +
                                 " --help 2>&1",
                             &status);
      const std::string what = "websql-cli " + command + " --help, width " + std::to_string(width);
      EXPECT_EQ(status, 0) << what;
      EXPECT_EQ(text, CliHelpText(command, width)) << what;
      EXPECT_NE(text.find("\nExample:\n  "), std::string::npos) << what;
      EXPECT_NE(text.find("\nExit status:\n"), std::string::npos) << what;
      // Every line fits, and every option's text begins in the same column.
      size_t column = 0;
      for (const std::string& line : lines(text)) {
        EXPECT_LE(line.size(), static_cast<size_t>(width)) << what << ": " << line;
        std::smatch m;
        // Matches an option line up to the start of its text: the short form or four blanks, the
        // long form, an optional value name in capitals and at least two spaces. The match length
        // is therefore the text's column: "  -l, --list LIST  " gives 2 + 4 + 6 + 5 + 2 = 19.
        if (std::regex_search(line, m, std::regex("^  (-[A-Za-z], |    )--[a-z-]+( [A-Z.]+)?  +"))) {
          // The first option line sets the column for the rest. Zero can mean "none yet" because a
          // match is never empty.
          if (column == 0) column = static_cast<size_t>(m.length(0));
          EXPECT_EQ(static_cast<size_t>(m.length(0)), column) << what << ": " << line;
        }
      }
      // Without this, help in which no line matched the pattern would pass the alignment check
      // with nothing compared.
      EXPECT_GT(column, 0u) << what;
    }
  }
}

TEST(Help, HelpWordsAndUsageErrors) {
  struct Case {
    const char* words;
    int status;
    const char* begins;
  } cases[] = {
      {"help show", 0, "Usage: websql-cli show -l LIST"},
      {"show -h", 0, "Usage: websql-cli show -l LIST"},
      {"-h lists", 0, "Usage: websql-cli lists"},
      {"--help", 0, "Usage: websql-cli [OPTIONS] COMMAND"},
      {"", 1, "Usage: websql-cli [OPTIONS] COMMAND"},
      {"help shwo", 1, "websql-cli: unknown command shwo (did you mean show?)"},
  };
  for (const Case& c : cases) {
    int status = -1;
    std::string text = run(std::string("COLUMNS=80 '" WEBSQL_CLI_PATH "' ") + c.words + " 2>&1", &status);
    EXPECT_EQ(status, c.status) << c.words;
    // rfind with position 0 tries only the start of the text, so this is a prefix test.
    EXPECT_EQ(text.rfind(c.begins, 0), 0u) << c.words << ":\n" << text;
  }
}

// The statuses a document gives: the numbers of the rows that match `row`.
std::map<int, bool> statusesOf(const std::string& text, const std::string& row) {
  // Only the keys carry information. A map sorts them and folds repeats, so neither the order of a
  // document's rows nor a status given twice affects the comparison.
  std::map<int, bool> found;
  std::regex pattern(row);
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
    // The pattern must have the digits as its first group, since that group is what is converted.
    found[std::stoi((*it)[1].str())] = true;
  }
  return found;
}

TEST(Help, ExitStatusesAreDocumentedInOneTable) {
  std::map<int, bool> table;
  for (const CliExitSpec& e : CliExitTable()) table[e.status] = true;
  const std::string doc = ReadFile(WEBSQL_SOURCE_DIR "/docs/command.md");
  const std::string man = ReadFile(WEBSQL_SOURCE_DIR "/docs/man/websql-cli.1");
  // The row must start a line and have a bare number in its first cell, which passes over the
  // heading row. The search covers the whole document, so a numbered row in another table would
  // count as well.
  EXPECT_EQ(statusesOf(doc, "\\n\\| ([0-9]+) \\|"), table) << "docs/command.md";
  std::string section = man.substr(man.find(".SH EXIT STATUS"));
  // The search starts at 4 to get past the section's own ".SH ". If no section follows, find gives
  // npos and the rest of the page is kept.
  section = section.substr(0, section.find(".SH ", 4));
  EXPECT_EQ(statusesOf(section, "\\.TP\\n\\.B ([0-9]+)\\n"), table) << "the manual page";
  for (const CliOptionSpec& o : CliOptionTable()) {
    std::string escaped;
    // The manual page writes each hyphen as \-, so --dry-run is looked for as \-\-dry\-run.
    for (const char* c = o.longForm; *c != '\0'; ++c) escaped += *c == '-' ? std::string("\\-") : std::string(1, *c);
    EXPECT_NE(man.find(escaped), std::string::npos) << "the manual page lacks " << o.longForm;
    EXPECT_NE(doc.find(std::string("`") + o.longForm), std::string::npos) << "docs/command.md lacks " << o.longForm;
  }
  std::string commands = man.substr(man.find(".SH COMMANDS"));
  commands = commands.substr(0, commands.find(".SH ", 4));
  for (const CliCommandSpec& c : CliCommandTable()) {
    EXPECT_NE(commands.find(std::string(".TP\n.B") + "R \"" + c.name), std::string::npos)
        << "the manual page lacks the command " << c.name;
  }
}

}  // namespace
