// websql-cli's check of the command's words, the names files and the question's text.
#include <gtest/gtest.h>

#include <sstream>

#include "hosts/cli/cli_words.h"

namespace {

// Tests CliPrepareWords, which checks the command's words, fills a CliPlan and gives the words to
// hand on, together with CliNamesOfText and CliDescribeChange. Lines are written as plain strings
// and split turns them into vectors, both for the input and for the expected result, so spacing in
// the tables does not matter and a name with a space needs an explicit vector. Standard input is
// played by a string stream, which is how names read from "-" are tested without a file.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

TEST(CommandWords, KnownWordsPassAsTheyStand) {
  struct Case {
    const char* words;
    const char* list;
    const char* file;
    // Counts names, not options: "-l L -d X -- Y Z" has 3 deletes, because the words after --
    // carry on the -d before it.
    size_t adds;
    size_t deletes;
    bool force;
    bool dryRun;
    const char* out = nullptr;  // the words handed on (null: the words as they stand)
  } cases[] = {
      {"-l L -a X Y -d Z -f", "L", "", 2, 1, true, false},
      {"--LIST L --Add X --delete Z --FORCE", "L", "", 1, 1, true, false},
      {"-L L -A X -F", "L", "", 1, 0, true, false},  // -F is -f: option words ignore case
      {"-e F -a X --dry-run", "", "F", 1, 0, false, true},
      {"-l L -a X -a P Q", "L", "", 3, 0, false, false, "-l L -a X P Q"},  // repeated -a add up
      {"-a X -d Y -f -A P -l L -d Z", "L", "", 2, 2, true, false, "-a X P -d Y Z -f -l L"},
      {"-l L -d X -- Y Z", "L", "", 0, 3, false, false, "-l L -d X Y Z"},  // after --: names
      {"-l -a -a X", "-a", "", 1, 0, false, false},       // -l takes the next word, whatever it is
      {"-l", "", "", 0, 0, false, false},                  // left to the command (001E)
      {"-l L -a", "L", "", 0, 0, false, false},            // left to the command (007E)
  };
  for (const Case& c : cases) {
    std::istringstream input;
    std::vector<std::string> out;
    CliPlan plan;
    std::string error;
    // A row that is refused ends the test here, since the words and the plan checked below would
    // mean nothing.
    ASSERT_EQ(CliPrepareWords(split(c.words), input, &out, &plan, &error), 0) << c.words << ": " << error;
    // Repeated options are gathered at the place of the first one: in "-a X -d Y -f -A P -l L -d
    // Z", P moves up behind X and Z behind Y, and -f and -l L keep their order after them.
    EXPECT_EQ(out, split(c.out != nullptr ? c.out : c.words)) << c.words;
    EXPECT_EQ(plan.list, c.list) << c.words;
    EXPECT_EQ(plan.file, c.file) << c.words;
    EXPECT_EQ(plan.adds.size(), c.adds) << c.words;
    EXPECT_EQ(plan.deletes.size(), c.deletes) << c.words;
    EXPECT_EQ(plan.force, c.force) << c.words;
    EXPECT_EQ(plan.dryRun, c.dryRun) << c.words;
  }
}

TEST(CommandWords, UnknownAndMisplacedWordsAreRefused) {
  struct Case {
    const char* words;
    // A fragment of the message. The --dlete line stands in two rows so that both the refusal and
    // the suggestion are looked for in it.
    const char* error;
  } cases[] = {
      {"-l L -a X --dlete Y", "unknown option word --dlete"},
      {"-l L -d NODE1 -q -a X -f", "unknown option word -q"},
      {"-l L -a X --dry", "unknown option word --dry"},
      {"-l L -a X --dlete Y", "did you mean --delete?"},
      {"-l L -- Y", "the words after -- are names"},
      {"-l L -a X -- -Y", "the name -Y begins with '-'"},
      {"L -a X", "the word L is not expected"},
      {"-l L -f X", "the word X is not expected"},
      {"--from-file f -l L", "after -a or -d"},
      {"-l L -a --from-file", "needs a file name"},
  };
  for (const Case& c : cases) {
    std::istringstream input;
    std::vector<std::string> out;
    CliPlan plan;
    std::string error;
    EXPECT_EQ(CliPrepareWords(split(c.words), input, &out, &plan, &error), CLI_WORDS_REFUSED) << c.words;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.words << ": " << error;
  }
}

TEST(CommandWords, NamesFromStandardInputReplaceTheFileWords) {
  // Four lines that leave two names: the comment and the empty line are dropped, and the blanks
  // around web1 and the space and \r after web2 are trimmed.
  std::istringstream input("# to add\n web1\n\nweb2 \r\n");
  std::vector<std::string> out;
  CliPlan plan;
  std::string error;
  ASSERT_EQ(CliPrepareWords(split("-l L -a web0 --from-file - web3 -d old -f"), input, &out, &plan, &error), 0)
      << error;
  // The names take the place of "--from-file -" itself, so web1 and web2 stand between web0 and
  // web3 and still belong to the -a.
  EXPECT_EQ(out, split("-l L -a web0 web1 web2 web3 -d old -f"));
  EXPECT_EQ(plan.adds, split("web0 web1 web2 web3"));
  EXPECT_TRUE(plan.namesFromInput);

  // A name that begins with '-' would read as an option once it stood among the words, here as -f,
  // so the whole input is refused even though web1 is fine.
  std::istringstream dashed("web1\n-f\n");
  EXPECT_EQ(CliPrepareWords(split("-l L -a --from-file -"), dashed, &out, &plan, &error), CLI_WORDS_REFUSED);
  EXPECT_NE(error.find("the name -f in standard input begins with '-'"), std::string::npos) << error;
}

TEST(CommandWords, NamesFileRules) {
  // Blanks inside a name stay ("b c"), a # counts as a comment even after leading blanks, and the
  // last line needs no newline to give f.
  EXPECT_EQ(CliNamesOfText("a\n\n  b c  \n#d\n \t#e\r\nf"), (std::vector<std::string>{"a", "b c", "f"}));
  EXPECT_TRUE(CliNamesOfText("").empty());
  EXPECT_TRUE(CliNamesOfText("\n# only a comment\n").empty());
}

TEST(CommandWords, QuestionNamesTheChange) {
  CliPlan plan;
  // A plan with no names gives an empty text, without even the heading line.
  EXPECT_EQ(CliDescribeChange(plan, "L"), "");
  plan.adds = split("a b c");
  plan.deletes = split("x");
  EXPECT_EQ(CliDescribeChange(plan, "L"), "Changes to the managed system list L:\n  add 3: a b c\n  delete 1: x\n");
  // The third argument limits the names shown for each kind of change, not the count: add 3 shows
  // a and b and then "1 more", while the single delete is under the limit and gets no tail.
  EXPECT_EQ(CliDescribeChange(plan, "L", 2),
            "Changes to the managed system list L:\n  add 3: a b ... and 1 more\n  delete 1: x\n");
}

}  // namespace
