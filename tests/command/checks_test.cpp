// The checks of the list and the managed systems against the (fake) hub.
#include <gtest/gtest.h>

#include "support/fake_host.h"

namespace {

// Drives the command's checks on list, add and delete names and pins the result code, result text,
// displayed messages and printed names. Each test shapes fakeHost() first, then calls run, which
// fills text_ and output_, and afterwards reads back what the hub recorded. SetUp restores the
// defaults, a list L that has NODE1 and NODE2 as members, so no test sees another's settings; a
// test that needs two different hubs calls resetFakeHost itself in between.
class Checks : public testing::Test {
 protected:
  void SetUp() override { resetFakeHost(); }
  int run(const std::string& words) { return runEditSystemList(words, &text_, &output_); }
  std::string text_;
  std::string output_;
};

TEST_F(Checks, MissingListIsReportedBeforeAnyManagedSystemQuery) {
  EXPECT_EQ(run("-l OTHER -a X -f"), 9);
  EXPECT_EQ(text_, "006E@S@2@OTHER@HP");
  ASSERT_EQ(fakeHost().calls.size(), 1u);
  EXPECT_EQ(fakeHost().calls[0].sql,
            "SELECT NODE, NODELIST, AFFINITIES FROM Q7SRV.TNODELST WHERE NODELIST ='OTHER'");
}

TEST_F(Checks, NamesAlreadyMembersAreShownOnceAndPrinted) {
  EXPECT_EQ(run("-l L -a NODE1 X NODE2 -f"), 6);
  EXPECT_EQ(fakeHost().messages, std::vector<std::string>{"018E L"});
  EXPECT_EQ(output_, "NODE1\nNODE2\n");
  EXPECT_EQ(text_, "");
}

TEST_F(Checks, DeleteNamedTwiceIsARepeat) {
  fakeHost().members = {"a", "b"};
  EXPECT_EQ(run("-l L -d a a -f"), 6);
  EXPECT_EQ(fakeHost().messages, std::vector<std::string>{"019E L"});
  EXPECT_EQ(output_, "a\n");
}

TEST_F(Checks, DeleteOfANonMemberFirstIsMissing) {
  fakeHost().members = {"a", "b"};
  // The first name at fault decides the result: x is no member, so 9 comes back, although the
  // repeated a alone would give 6. Both names are still printed.
  EXPECT_EQ(run("-l L -d x a a -f"), 9);
  EXPECT_EQ(fakeHost().messages, std::vector<std::string>{"019E L"});
  EXPECT_EQ(output_, "x\na\n");
}

TEST_F(Checks, MembershipIsCaseSensitive) {
  EXPECT_EQ(run("-l L -d Node1 -f"), 9);
  EXPECT_EQ(output_, "Node1\n");
}

TEST_F(Checks, SomeNamesUnknownOnTheHub) {
  EXPECT_EQ(run("-l L -a X UNKNOWN1 -f"), 9);
  EXPECT_EQ(fakeHost().messages, std::vector<std::string>{"021E http://hubhost:1920"});
  EXPECT_EQ(text_, "");
  ASSERT_EQ(fakeHost().calls.size(), 2u);
  EXPECT_EQ(fakeHost().calls[1].sql,
            "SELECT NODE, AFFINITIES FROM Q7SRV.INODESTS WHERE (NODE = 'X') OR "
            "(NODE = 'UNKNOWN1')");
}

TEST_F(Checks, NoNameKnownOnTheHubPrintsThemAll) {
  EXPECT_EQ(run("-l L -a UNKNOWN1 UNKNOWN2 -f"), 9);
  EXPECT_EQ(fakeHost().messages, std::vector<std::string>{"020E http://hubhost:1920"});
  EXPECT_EQ(output_, "UNKNOWN1\nUNKNOWN2\n");
}

TEST_F(Checks, NameGivenTwiceToAddEndsAsSomeMissing) {
  // The hub answers X once, so two requested names meet a single row, and the outcome is the same
  // as for a partly unknown list of names.
  EXPECT_EQ(run("-l L -a X X -f"), 9);
  EXPECT_EQ(fakeHost().messages, std::vector<std::string>{"021E http://hubhost:1920"});
}

TEST_F(Checks, AffinityIsComparedOnItsFirst32Characters) {
  std::string base(32, 'A');
  fakeHost().listAffinity = base + "tail1";
  fakeHost().known["SAME"] = base + "tail2";
  fakeHost().known["OTHER"] = std::string(31, 'A') + "B";
  EXPECT_EQ(run("-l L -a SAME -f"), 0);
  EXPECT_EQ(text_, "005I@S@2@L@HP");
  resetFakeHost();
  fakeHost().listAffinity = base;
  // 31 letters A and a B differ from the list's 32 letters A at the last compared position, so the
  // add is refused.
  fakeHost().known["OTHER"] = std::string(31, 'A') + "B";
  EXPECT_EQ(run("-l L -a OTHER X -f"), 6);
  EXPECT_EQ(text_, "003E@S");
  EXPECT_TRUE(fakeHost().messages.empty());
}

TEST_F(Checks, AnyAffinityListAcceptsEveryManagedSystem) {
  fakeHost().listAffinity = std::string(32, '#');
  fakeHost().known["ODD"] = "something else";
  EXPECT_EQ(run("-l L -a ODD -f"), 0);
}

TEST_F(Checks, FailedQueryGivesResult4) {
  fakeHost().failCall = 1;
  EXPECT_EQ(run("-l L -a X -f"), 4);
  EXPECT_EQ(text_, "014E@C");
  resetFakeHost();
  fakeHost().failCall = 2;
  // Here the request itself returns 0 but hands back a null response, which must count as a failed
  // query as well.
  fakeHost().nullResponse = true;
  EXPECT_EQ(run("-l L -a X -f"), 4);
  EXPECT_EQ(text_, "014E@C");
}

TEST_F(Checks, FailedParseNeverReportsSuccess) {
  fakeHost().parseFailure = 6;
  // The parser's own code 6 is passed on as the result, and no batch may follow an answer that
  // could not be read.
  EXPECT_EQ(run("-l L -a X -f"), 6);
  EXPECT_EQ(text_, "014E@C");
  for (const FakeCall& call : fakeHost().calls) EXPECT_FALSE(call.batch);
}

TEST_F(Checks, QuotesInNamesAreDoubledInTheQueries) {
  fakeHost().listName = "it's";
  fakeHost().known["O'Neil"] = "AFF";
  EXPECT_EQ(run("-l it's -a O'Neil -f"), 0);
  EXPECT_EQ(fakeHost().calls[0].sql,
            "SELECT NODE, NODELIST, AFFINITIES FROM Q7SRV.TNODELST WHERE NODELIST ='it''s'");
  EXPECT_EQ(fakeHost().calls[1].sql,
            "SELECT NODE, AFFINITIES FROM Q7SRV.INODESTS WHERE (NODE = 'O''Neil')");
}

}  // namespace
