// websql-cli's suggestions for a mistyped command or option: the nearest word of the
// option table when it is near enough to be the one meant, nothing otherwise.
#include <gtest/gtest.h>

#include <string>

#include "hosts/cli/cli_spec.h"

namespace {

TEST(Suggestion, NearestCommandOrOption) {
  struct Case {
    const char* word;
    const char* command;  // null: a command word
    const char* suggested;
  } cases[] = {
      {"editsystemlst", nullptr, " (did you mean editsystemlist?)"},
      {"lsits", nullptr, " (did you mean lists?)"},      // a transposition is one edit
      {"SHOW", nullptr, " (did you mean show?)"},        // case ignored
      {"edit", nullptr, ""},                             // too far from every command
      {"x", nullptr, ""},
      {"--dlete", "editsystemlist", " (did you mean --delete?)"},
      {"--hbu", "", " (did you mean --hub?)"},
      {"--dry", "editsystemlist", ""},
      {"--lsit=x", "show", " (did you mean --list?)"},   // the value is not compared
      {"--forse", "lists", ""},                          // only the command's options count
      {"-list", "show", " (did you mean --list?)"},
      {"-q", "editsystemlist", ""},                      // one letter from every short option
  };
  for (const Case& c : cases) {
    std::string got = c.command == nullptr ? CliSuggestCommand(c.word) : CliSuggestOption(c.word, c.command);
    EXPECT_EQ(got, c.suggested) << c.word;
  }
  EXPECT_EQ(CliSuggestCommand(std::string(100000, 'e')), "");
}

TEST(Suggestion, OptionsAreFoundAsTheyAreSpelled) {
  struct Case {
    const char* word;
    const char* command;
    const char* longForm;  // null: not an option there
  } cases[] = {
      {"-H", "", "--hub"},       {"-h", "", "--help"},        {"--HUB", "", nullptr},  // the host's: exact
      {"-L", "show", "--list"},  {"--LIST", "editsystemlist", "--list"},             // the command's: any case
      {"-l", "lists", nullptr},  {"-l", "", nullptr},         {"--from-file", "show", nullptr},
      {"-o", "systems", "--output"},
  };
  for (const Case& c : cases) {
    const CliOptionSpec* o = CliFindOption(c.word, c.command);
    if (c.longForm == nullptr) {
      EXPECT_EQ(o, nullptr) << c.word << " " << c.command;
    } else {
      ASSERT_NE(o, nullptr) << c.word << " " << c.command;
      EXPECT_STREQ(o->longForm, c.longForm) << c.word;
    }
  }
}

}  // namespace
