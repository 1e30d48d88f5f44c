// The outcome of an edit for scripts: the names the command printed after each message it
// showed are given with that message (refused, or not applied), those printed before any
// message with 003E, and the outcome word follows the run's end.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "hosts/cli/cli_interrupt.h"
#include "hosts/cli/cli_output.h"
#include "hosts/cli/cli_session.h"

namespace {

// Checks the text CliEditOutcome makes from a session, the names the command printed, its result
// text and its exit status, as JSON and as CSV. The fixture starts each test with a loaded message
// catalogue and a plan that adds a1 and a2 to list L and deletes d1. Tests then record messages
// through shown, or set the session's flags and counts, before they ask for the outcome. The
// offset given to shown ties a message to a place in the printed names, so it has to agree with
// the output string passed later.
class EditOutcome : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A fatal failure in SetUp keeps the test body from running, so no test works with an unloaded
    // catalogue.
    ASSERT_EQ(session_.catalogue.load(WEBSQL_SOURCE_DIR "/messages/clqeditsystemlistErr.xml", &error), 0) << error;
    session_.plan.list = "L";
    session_.plan.adds = {"a1", "a2"};
    session_.plan.deletes = {"d1"};
  }
  void shown(const std::string& number, long offset) { session_.shown.push_back({number, {"L"}, offset}); }
  CliSession session_;
};

TEST_F(EditOutcome, NamesGoWithTheMessageTheyFollow) {
  // 019E, then the names x and y; then 022E with a1 and a2 not applied.
  shown("019E", 0);
  // Offset 4 is the length of "x\ny\n", so x and y fall to 019E at offset 0, and a1 and a2, which
  // start at byte 4, fall to 022E.
  shown("022E", 4);
  std::string json = CliEditOutcome(session_, "x\ny\na1\na2\n", "", 4, "json");
  EXPECT_NE(json.find("\"outcome\": \"failed\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"message\": \"019E\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"names\": [\n        \"x\",\n        \"y\"\n      ]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"not_applied\": [\n    \"a1\",\n    \"a2\"\n  ]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"message\": null"), std::string::npos) << json;

  std::string csv = CliEditOutcome(session_, "x\ny\na1\na2\n", "", 4, "csv");
  // CSV has one row per name and ends its lines with \r\n. The not-applied rows leave the message
  // column empty, although 022E is the message those names follow.
  EXPECT_EQ(csv, "outcome,message,name\r\nrefused,019E,x\r\nrefused,019E,y\r\nnot-applied,,a1\r\nnot-applied,,a2\r\n");
}

TEST_F(EditOutcome, AffinityNamesComeBeforeAnyMessage) {
  // No message was shown, so the number comes from the result text, up to its first @. Only the
  // printed a2 is refused; a1 is in the plan too but gets no row.
  std::string csv = CliEditOutcome(session_, "a2\n", "003E@S", 6, "csv");
  EXPECT_EQ(csv, "outcome,message,name\r\nrefused,003E,a2\r\n");
  std::string json = CliEditOutcome(session_, "a2\n", "003E@S", 6, "json");
  EXPECT_NE(json.find("\"number\": \"003E\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"outcome\": \"refused\""), std::string::npos) << json;
}

TEST_F(EditOutcome, OutcomeWords) {
  struct Case {
    int exit;
    bool declined;
    bool dryRun;
    bool unreachable;
    // The part before the first @ fills the message column: "012E@S@1@L" gives 012E. With no
    // printed names, the added, deleted and would-add rows take theirs from the plan, while the
    // other outcomes give a single row with an empty name.
    const char* resultText;
    const char* csv;
  } cases[] = {
      {0, false, false, false, "005I@S@2@L@HP",
       "outcome,message,name\r\nadded,005I,a1\r\nadded,005I,a2\r\ndeleted,005I,d1\r\n"},
      {0, false, true, false, "", "outcome,message,name\r\nwould-add,,a1\r\nwould-add,,a2\r\nwould-delete,,d1\r\n"},
      {5, true, false, false, "", "outcome,message,name\r\ndeclined,,\r\n"},
      {3, false, false, true, "002E@S", "outcome,message,name\r\nunreachable,002E,\r\n"},
      {7, false, false, false, "012E@S@1@L", "outcome,message,name\r\nfailed,012E,\r\n"},
      {9, false, false, false, "006E@S@2@L@HP", "outcome,message,name\r\nrefused,006E,\r\n"},
  };
  // The rows share one session, so each sets all three flags, false ones included; otherwise
  // declined from the third row would still hold in the rows after it.
  for (const Case& c : cases) {
    session_.declined = c.declined;
    session_.plan.dryRun = c.dryRun;
    session_.unreachable = c.unreachable;
    EXPECT_EQ(CliEditOutcome(session_, "", c.resultText, c.exit, "csv"), c.csv) << c.exit << " " << c.resultText;
  }
}

TEST_F(EditOutcome, InterruptedRunSaysSo) {
  // The handler has to be in place before the signal is raised, as the default action of SIGINT
  // would end the test program.
  CliCatchInterrupt();
  std::raise(SIGINT);
  ASSERT_TRUE(CliInterrupted());
  // One insert had gone through before the interrupt, so the outcome must report both sides: 1
  // added, and a2, printed after 022E, not applied.
  session_.applied.inserts = 1;
  shown("022E", 0);
  std::string json = CliEditOutcome(session_, "a2\n", "", 130, "json");
  EXPECT_NE(json.find("\"outcome\": \"interrupted\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"added\": 1"), std::string::npos) << json;
  EXPECT_NE(json.find("\"not_applied\": [\n    \"a2\"\n  ]"), std::string::npos) << json;
}

}  // namespace
