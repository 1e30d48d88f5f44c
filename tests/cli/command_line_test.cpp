// websql-cli's command line: the host's options anywhere, --opt=value, the command's own
// options handed on as the command reads them, and "--".
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "hosts/cli/cli_options.h"
#include "hosts/cli/cli_spec.h"

namespace {

// Runs one-line command strings through CliParseCommandLine and compares the filled CliOptions, or
// the usage error, with a table row. split cuts a string at white space, so a word in these tables
// can neither be empty nor hold a space. parse puts the program name in front of the split words
// and builds the argument vector from them; split is used again to turn the expected words column
// into the vector that options.words must equal.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

int parse(const std::string& line, CliOptions* options, std::string* error) {
  std::vector<std::string> words = split("websql-cli " + line);
  std::vector<char*> argv;
  // w is a reference because argv keeps pointers into the strings themselves; a copy would die at
  // the end of each pass. words is complete before this loop and must not grow after it, since
  // growth could move the strings.
  for (std::string& w : words) argv.push_back(w.data());
  // The vector ends with a null as main's argv does, but the count passed is words.size(), which
  // leaves it out: "lists --hub" gives a count of 3 and 4 entries.
  argv.push_back(nullptr);
  return CliParseCommandLine(static_cast<int>(words.size()), argv.data(), options, error);
}

TEST(CommandLine, HostOptionsAnywhereAndCommandWordsHandedOn) {
  struct Case {
    const char* line;
    const char* hub;
    const char* user;
    const char* output;
    // A leading -- does not hide the command: "-- editsystemlist -l L" still gives editsystemlist,
    // and the -- is kept at the head of the words handed on.
    const char* command;
    const char* words;
  } cases[] = {
      {"--hub h editsystemlist -l L -a x", "h", "", "", "editsystemlist", "-l L -a x"},
      {"editsystemlist -l L --hub=h -a x -u me -o json", "h", "me", "json", "editsystemlist", "-l L -a x"},
      {"editsystemlist --list=L --add=x y --from-file=f", "", "", "", "editsystemlist",
       "--list L --add x y --from-file f"},
      {"editsystemlist -l --hub -a x", "", "", "", "editsystemlist", "-l --hub -a x"},  // a value, whatever it is
      {"show -L --user", "", "", "", "show", "-L --user"},                             // -L is -l for the command
      {"systems -- --hub", "", "", "", "systems", "-- --hub"},
      {"-- editsystemlist -l L", "", "", "", "editsystemlist", "-- -l L"},
      {"lists --output=csv --user=u --cacert=ca.pem", "", "u", "csv", "lists", ""},
      {"editsystemlist -l L -a x --dlete y", "", "", "", "editsystemlist", "-l L -a x --dlete y"},  // refused later
  };
  // Each row gets fresh options and a fresh error, so a value left out of one line cannot be
  // filled in by the row before it.
  for (const Case& c : cases) {
    CliOptions options;
    std::string error;
    ASSERT_EQ(parse(c.line, &options, &error), 0) << c.line << ": " << error;
    EXPECT_EQ(options.hub, c.hub) << c.line;
    EXPECT_EQ(options.user, c.user) << c.line;
    EXPECT_EQ(options.output, c.output) << c.line;
    EXPECT_EQ(options.command, c.command) << c.line;
    EXPECT_EQ(options.words, split(c.words)) << c.line;
  }
  // The host's flags are taken out even after the command and its own option: --quiet, --version
  // and -h all follow "show -l L" here.
  CliOptions flags;
  std::string error;
  ASSERT_EQ(parse("show -l L --quiet --version -h", &flags, &error), 0);
  EXPECT_TRUE(flags.quiet && flags.version && flags.help);
}

TEST(CommandLine, UsageErrors) {
  struct Case {
    const char* line;
    // A fragment that may stand anywhere in the message, so the text around it can change without
    // breaking the row.
    const char* error;
  } cases[] = {
      {"--hbu h lists", "unknown option --hbu (did you mean --hub?)"},
      {"-l L editsystemlist", "unknown option -l"},
      {"lists --hub", "the option --hub needs a value"},
      {"lists --quiet=yes", "the option --quiet takes no value"},
      {"editsystemlist -l L -a x --force=1", "the option --force takes no value"},
      {"lists --password pw", "never given on the command line"},
      {"lists --password=pw", "never given on the command line"},
  };
  for (const Case& c : cases) {
    CliOptions options;
    std::string error;
    EXPECT_EQ(parse(c.line, &options, &error), CLI_EXIT_USAGE) << c.line;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.line << ": " << error;
  }
}

}  // namespace
