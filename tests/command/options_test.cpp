// The command's option words, validation and entry flow, against the fake host.
#include <gtest/gtest.h>

#include <cstring>

#include "command/cmdstate.h"
#include "support/fake_host.h"

namespace {

// Checks how the command turns its words into a result code, a result text, questions and log-on
// checks. A table of OptionCase rows feeds one parameterised test; the tests after it cover flows
// that a row cannot express, such as a declined question or state kept between runs. The
// ResultText tests call constructErrMsg directly on the esl globals, so they reset them before and
// after. The dry-run tests compare the printed plan exactly.
struct OptionCase {
  const char* words;
  int rc;
  // Empty where the message went out through displayMsg instead of the result text.
  const char* text;
  // Zero either because -f was given or because the run ended before the question.
  int questions;       // confirmations asked
  int authorizations;  // log-on checks asked
};

class OptionWords : public testing::TestWithParam<OptionCase> {
 protected:
  void SetUp() override { resetFakeHost(); }
};

TEST_P(OptionWords, GiveResultAndResultText) {
  const OptionCase& c = GetParam();
  std::string text;
  std::string output;
  EXPECT_EQ(runEditSystemList(c.words, &text, &output), c.rc) << c.words;
  EXPECT_EQ(text, c.text) << c.words;
  EXPECT_EQ(static_cast<int>(fakeHost().questions.size()), c.questions) << c.words;
  EXPECT_EQ(fakeHost().authorizationCalls, c.authorizations) << c.words;
}

// Exactly one of -l and -e must be given, and option words match in either case. An option that is
// not recognised, such as -q, ends the list of names before it and is otherwise passed over.
// Deleting NODE1 and NODE2 would empty list L, which is refused before the question is asked.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionWords,
    testing::Values(
        OptionCase{"-l L -e F -a X", 1, "001E@S", 0, 0},
        OptionCase{"-a X", 1, "001E@S", 0, 0},
        OptionCase{"-a X -l", 1, "001E@S", 0, 0},  // -l as the last word names no list
        OptionCase{"-l L", 1, "007E@S", 0, 0},
        OptionCase{"-l L -a -f", 1, "007E@S", 0, 0},
        OptionCase{"-e F -a X -f", 1, "011E@S", 0, 0},
        OptionCase{"-l L -a X -f", 0, "005I@S@2@L@HP", 0, 1},
        OptionCase{"-L L -A X -F", 0, "005I@S@2@L@HP", 0, 1},
        OptionCase{"--list L --add X --force", 0, "005I@S@2@L@HP", 0, 1},
        OptionCase{"-l L -a X", 0, "005I@S@2@L@HP", 1, 1},
        OptionCase{"-l L -d NODE1 NODE2", 6, "009E@S", 0, 1},
        OptionCase{"-l L -d NODE1 -q -a X -f", 0, "005I@S@2@L@HP", 0, 1},
        OptionCase{"-l NOPE -a X -f", 9, "006E@S@2@NOPE@HP", 0, 1},
        OptionCase{"-l L -a NODE1 -f", 6, "", 0, 1},
        OptionCase{"-l L -d NODE3 -f", 9, "", 0, 1},
        OptionCase{"-l L -a UNKNOWN1 -f", 9, "", 0, 1},
        OptionCase{"-e /nonexistent/dir/lists.xml -a X", 9,
                   "011E@C@1@/nonexistent/dir/lists.xml", 0, 0}));

TEST(OptionWordsFlow, DeclinedConfirmationChangesNothingAndLeavesNoText) {
  resetFakeHost();
  fakeHost().answers = "n";
  std::string text;
  // Declining is no error: the result is 0, and the empty text is what tells it from a completed
  // change.
  EXPECT_EQ(runEditSystemList("-l L -a X", &text), 0);
  EXPECT_EQ(text, "");
  // Queries may have gone out for the checks, but the change itself travels in a batch.
  for (const FakeCall& call : fakeHost().calls) EXPECT_FALSE(call.batch);
}

TEST(OptionWordsFlow, DeniedAuthorizationStopsBeforeAnyQuery) {
  resetFakeHost();
  fakeHost().authorized = 0;
  std::string text;
  EXPECT_EQ(runEditSystemList("-l L -a X -f", &text), 2);
  EXPECT_EQ(text, "002E@S");
  EXPECT_TRUE(fakeHost().calls.empty());
}

TEST(OptionWordsFlow, NamesAreCollectedUpToTheNextOption) {
  resetFakeHost();
  esl::resetState();
  const char* words[] = {"-a", "X", "Y", "-q", "Z", "-d", "W", "-l", "L", "-a", "P", "Q", "R"};
  char force = 'N';
  // Z follows the unknown -q and so belongs to no list, and -d takes W alone because -l ends it.
  EXPECT_EQ(esl::checkArguments(13, const_cast<char**>(words), &force), 0);
  ASSERT_EQ(esl::addMSCount, 3);  // the second -a replaced the first
  EXPECT_STREQ(esl::addForList[0], "P");
  EXPECT_STREQ(esl::addForList[2], "R");
  ASSERT_EQ(esl::delMSCount, 1);
  EXPECT_STREQ(esl::deleteForList[0], "W");
  EXPECT_STREQ(esl::listName, "L");
  EXPECT_EQ(force, 'N');
  // The names are string literals here, so deallocation must not free them, just the array that
  // holds them.
  esl::deallocation();
  EXPECT_EQ(esl::addForList, nullptr);
  EXPECT_EQ(esl::addMSCount, 0);
}

TEST(OptionWordsFlow, EveryCallStartsFromEmptyState) {
  resetFakeHost();
  std::string text;
  EXPECT_EQ(runEditSystemList("-l L -a X -f", &text), 0);
  // The list name of the last run must not carry over.
  EXPECT_EQ(runEditSystemList("-a X", &text), 1);
  EXPECT_EQ(text, "001E@S");
}

TEST(ResultText, FollowsTheErrorNumber) {
  esl::resetState();
  esl::listName = "L";
  esl::listFileName = "F";
  struct {
    // Numbers 18 to 21 give an empty text because their messages are displayed separately; a
    // number with no text of its own, -1 included, gives 099E.
    int code;
    const char* text;
  } cases[] = {{0, "005I@S@2@L@HP"}, {1, "001E@S"}, {2, "002E@S"}, {3, "003E@S"},
               {4, "099E@S"}, {5, "099E@S"}, {6, "006E@S@2@L@HP"}, {7, "007E@S"},
               {8, "008E@S"}, {9, "009E@S"}, {10, "099E@S"}, {11, "011E@S"},
               {12, "012E@S@1@L"}, {13, "013E@C@1@F"}, {14, "014E@C"}, {15, "011E@C@1@F"},
               {16, "013E@C"}, {17, "021E@C@1@F"}, {18, ""}, {19, ""}, {20, ""}, {21, ""},
               {22, "099E@S"}, {23, "099E@S"}, {99, "099E@S"}, {-1, "099E@S"}};
  std::vector<char> buffer(kCliHostBufferSize, 'Z');
  for (const auto& c : cases) {
    esl::constructErrMsg(c.code, buffer.data());
    EXPECT_STREQ(buffer.data(), c.text) << c.code;
  }
  // With both names set, number 0 reported the list; the file's text appears once the list name is
  // null.
  esl::listName = nullptr;
  esl::constructErrMsg(0, buffer.data());
  EXPECT_STREQ(buffer.data(), "010I@S@1@F");
  esl::resetState();
}

TEST(ResultText, LongListNameIsBoundedByTheHostBuffer) {
  esl::resetState();
  std::string name(3 * kCliHostBufferSize, 'n');
  esl::listName = name.c_str();
  // The 16 spare bytes lie past the size the command may use, so an untouched Z at that index
  // shows that the text and its terminator stayed inside the buffer.
  std::vector<char> buffer(kCliHostBufferSize + 16, 'Z');
  esl::constructErrMsg(0, buffer.data());
  EXPECT_EQ(std::strlen(buffer.data()), kCliHostBufferSize - 1);
  EXPECT_EQ(buffer[kCliHostBufferSize], 'Z');
  esl::resetState();
}

}  // namespace

namespace {

// --dry-run: every check runs against the hub, then the command prints what it would add
// and delete and sends no batch, asks no question and leaves no result text.
TEST(DryRun, RunsTheChecksAndPrintsTheChangeWithoutSendingIt) {
  struct Case {
    const char* words;
    int rc;
    const char* text;
    const char* output;  // standard output, exactly
    int calls;           // requests sent (log-on check excluded)
  } cases[] = {
      {"-l L -a X NODE3 -d NODE1 --dry-run", 0, "",
       "Dry run: the managed system list L would change as follows; nothing was sent.\n"
       "add X\nadd NODE3\ndelete NODE1\n",
       2},
      {"--DRY-RUN -l L -d NODE2", 0, "",
       "Dry run: the managed system list L would change as follows; nothing was sent.\ndelete NODE2\n", 1},
      {"-l L -a NODE1 --dry-run", 6, "", "NODE1\n", 1},        // 018E: the checks still refuse
      {"-l L -d NODE1 NODE2 --dry-run", 6, "009E@S",
       "The managed system list L holds 2 members on the hub; this change adds 0 and deletes 2.\n",
       1},  // the list would be empty
      {"-l NOPE -a X --dry-run", 9, "006E@S@2@NOPE@HP", "", 1},
      {"-l L --dry-run", 1, "007E@S", "", 0},
  };
  for (const Case& c : cases) {
    resetFakeHost();
    std::string text;
    std::string output;
    EXPECT_EQ(runEditSystemList(c.words, &text, &output), c.rc) << c.words;
    EXPECT_EQ(text, c.text) << c.words;
    EXPECT_EQ(output, c.output) << c.words;
    EXPECT_EQ(static_cast<int>(fakeHost().calls.size()), c.calls) << c.words;
    for (const FakeCall& call : fakeHost().calls) EXPECT_FALSE(call.batch) << c.words;
    EXPECT_TRUE(fakeHost().questions.empty()) << c.words;
  }
}

TEST(DryRun, LeavesAnExportFileUnread) {
  resetFakeHost();
  std::string text;
  std::string output;
  // The same path without --dry-run gives 9, so a result of 0 shows that the file was not needed.
  EXPECT_EQ(runEditSystemList("-e /nonexistent/dir/lists.xml -a X -d Y --dry-run", &text, &output), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(output,
            "Dry run: the export file /nonexistent/dir/lists.xml would change as follows; nothing "
            "was written.\nadd X\ndelete Y\n");
  EXPECT_EQ(fakeHost().authorizationCalls, 0);
}

}  // namespace
