// The change on the hub in batches of 20 request elements.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "command/cmdstate.h"
#include "platform/trace.h"
#include "support/fake_host.h"
#include "tests/support/trace_capture.h"

namespace {

// The tests run the whole command through runEditSystemList against a fake host, which records
// each call, and then check how the changes were cut into batches, what the elements say and what
// is printed when a call fails. A run sends the list query first, then the managed-system query
// for names to add, then the insert batches and last the delete batches, so call numbers in the
// tests follow that order. The last tests look at the masking of passwords in the trace. names
// puts a blank before each name, so its result is appended directly to "-a" or "-d".
std::string names(const char* prefix, int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += " " + std::string(prefix) + std::to_string(i);
  return out;
}

// The output expected for the names from..to, both included, one per line.
std::string lines(const char* prefix, int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += std::string(prefix) + std::to_string(i) + "\n";
  return out;
}

// The element counts of the batch calls in the order sent; the queries before them are skipped.
std::vector<size_t> batchSizes() {
  std::vector<size_t> sizes;
  for (const FakeCall& call : fakeHost().calls) {
    if (call.batch) sizes.push_back(call.elements.size());
  }
  return sizes;
}

class Batches : public testing::Test {
 protected:
  void SetUp() override {
    resetFakeHost();
    // Set after the reset, as the fake host is shared between tests. It makes invented names such
    // as S45 pass the managed-system check.
    fakeHost().knowAll = true;
  }
  std::string text_;
  std::string output_;
};

TEST_F(Batches, FortyFiveNamesGoAsTwentyTwentyFive) {
  EXPECT_EQ(runEditSystemList("-l L -f -a" + names("S", 1, 45), &text_), 0);
  EXPECT_EQ(batchSizes(), (std::vector<size_t>{20, 20, 5}));
  EXPECT_EQ(text_, "005I@S@2@L@HP");
}

TEST_F(Batches, ExactlyTwentyNamesGoAsOneBatch) {
  EXPECT_EQ(runEditSystemList("-l L -f -a" + names("S", 1, 20), &text_), 0);
  // A full batch is not followed by an empty one.
  EXPECT_EQ(batchSizes(), (std::vector<size_t>{20}));
}

TEST_F(Batches, InsertsThenDeletesAsTwoCalls) {
  fakeHost().members = {"D1", "D2", "D3"};
  EXPECT_EQ(runEditSystemList("-l L -f -a A1 A2 A3 -d D1 D2", &text_), 0);
  // All 5 changes would fit into one batch of 20, but inserts and deletes never share a call.
  ASSERT_EQ(batchSizes(), (std::vector<size_t>{3, 2}));
  // Calls 0 and 1 are the list query and the managed-system query.
  const FakeCall& inserts = fakeHost().calls[2];
  const FakeCall& deletes = fakeHost().calls[3];
  EXPECT_EQ(inserts.elements[0],
            "INSERT INTO Q7SRV.TNODELST(AFFINITIES,LOCFLAG,LSTDATE,LSTUSRPRF,NODE,NODELIST,"
            "NODETYPE,QIBCLASSID) VALUES('AFF','','','&QIBUSER','A1','L','M','5529')");
  EXPECT_EQ(deletes.elements[1],
            "DELETE FROM Q7SRV.TNODELST WHERE SYSTEM.PARMA('QIBUSER','&QIBUSER',10) AND "
            "SYSTEM.PARMA('QIBCLASSID', '5529', 4) AND (NODELIST = 'L' AND NODE = 'D2')");
  EXPECT_EQ(inserts.sql, "");
  EXPECT_EQ(inserts.passwords[0], "secret");
  // The table element names Q7SRV.UTCTIME, although the statements change Q7SRV.TNODELST.
  EXPECT_NE(inserts.request.find("<table>Q7SRV.UTCTIME</table>"), std::string::npos);
}

TEST_F(Batches, FailedSecondInsertBatchPrintsTheUnconfirmedNamesAndSendsNoDelete) {
  fakeHost().failCall = 4;  // list query, managed-system query, batch 1, batch 2
  // -d stands before -a here, yet the inserts still go first, which is why the failure leaves
  // NODE1 undeleted.
  EXPECT_EQ(runEditSystemList("-l L -f -d NODE1 -a" + names("S", 1, 45), &text_, &output_), 4);
  EXPECT_EQ(fakeHost().messages, std::vector<std::string>{"022E L"});
  // The first batch confirmed S1 to S20. The failed one began at S21 and the third was not sent,
  // so everything from S21 on is unconfirmed.
  EXPECT_EQ(output_, lines("S", 21, 45));
  EXPECT_EQ(text_, "099E@S");
  EXPECT_EQ(fakeHost().calls.size(), 4u);
}

TEST_F(Batches, FailedDeleteBatchPrintsFromTheFirstNameOfThatBatch) {
  std::string deletes = names("M", 1, 25);
  // The names to delete are put on the list beforehand.
  for (int i = 1; i <= 25; ++i) fakeHost().members.push_back("M" + std::to_string(i));
  // list, managed systems, inserts 20 + 20 + 1, deletes 20 (ok) + 5 (fails)
  fakeHost().failCall = 7;
  EXPECT_EQ(runEditSystemList("-l L -f -a" + names("S", 1, 41) + " -d" + deletes, &text_,
                              &output_),
            4);
  EXPECT_EQ(fakeHost().messages, std::vector<std::string>{"023E L"});
  // Only deletes are printed: all 41 inserts were confirmed, and so were M1 to M20.
  EXPECT_EQ(output_, lines("M", 21, 25));
}

TEST_F(Batches, AnswerWithoutTableIsNotConfirmed) {
  // Call 3 is the insert batch. The call itself succeeds but its answer holds no table, which ends
  // in code 7 and not in the 4 of a failed call.
  fakeHost().unconfirmedCall = 3;
  EXPECT_EQ(runEditSystemList("-l L -f -a X -d NODE1", &text_), 7);
  EXPECT_EQ(text_, "012E@S@1@L");
  EXPECT_EQ(batchSizes(), (std::vector<size_t>{1}));  // no delete after a failed insert
}

TEST_F(Batches, NoPasswordSendsAnEmptyPasswordElement) {
  // The last argument is the password; null means that none was given.
  EXPECT_EQ(runEditSystemList("-l L -f -a X", &text_, nullptr, nullptr), 0);
  const FakeCall& call = fakeHost().calls.back();
  EXPECT_NE(call.request.find("<password></password>"), std::string::npos);
}

TEST_F(Batches, QuoteAmpersandAndLessThanTravelIntact) {
  const std::string odd = "O'B&<r>";
  // Holds one character that SQL must escape and two that XML must escape.
  fakeHost().listName = "L'&<";
  EXPECT_EQ(runEditSystemList("-l L'&< -f -a " + odd, &text_), 0);
  // The insert batch is the last call, as there is nothing to delete.
  const FakeCall& call = fakeHost().calls.back();
  ASSERT_EQ(call.elements.size(), 1u);  // the fake parsed the element: it is well-formed
  // The quotes are doubled for SQL, while & and < are back to plain characters because the element
  // has been through the XML parser.
  EXPECT_EQ(call.elements[0],
            "INSERT INTO Q7SRV.TNODELST(AFFINITIES,LOCFLAG,LSTDATE,LSTUSRPRF,NODE,NODELIST,"
            "NODETYPE,QIBCLASSID) VALUES('AFF','','','&QIBUSER','O''B&<r>','L''&<','M','5529')");
  EXPECT_EQ(text_, "005I@S@2@L'&<@HP");
}

// The user placeholder is the command's own literal '&QIBUSER' only: a name holding the
// text, or being it, is sent as a literal that the data server stores as written.
TEST_F(Batches, NamesHoldingTheUserPlaceholderTextStayNames) {
  fakeHost().members = {"NODE1", "NODE2", "&QIBUSER"};
  EXPECT_EQ(runEditSystemList("-l L -f -a x&QIBUSER &QIBUSER2 -d &QIBUSER", &text_), 0);
  const std::vector<FakeCall>& calls = fakeHost().calls;
  ASSERT_EQ(calls.size(), 4u);  // list, managed systems, inserts, deletes
  // Both names only contain the placeholder text, so they keep the usual single quotes.
  EXPECT_EQ(calls[1].sql,
            "SELECT NODE, AFFINITIES FROM Q7SRV.INODESTS WHERE (NODE = 'x&QIBUSER') OR (NODE = '&QIBUSER2')");
  ASSERT_EQ(calls[2].elements.size(), 2u);
  EXPECT_EQ(calls[2].elements[0],
            "INSERT INTO Q7SRV.TNODELST(AFFINITIES,LOCFLAG,LSTDATE,LSTUSRPRF,NODE,NODELIST,"
            "NODETYPE,QIBCLASSID) VALUES('AFF','','','&QIBUSER','x&QIBUSER','L','M','5529')");
  ASSERT_EQ(calls[3].elements.size(), 1u);
  // The name is exactly the placeholder here and is written in double quotes. The '&QIBUSER' in
  // single quotes before it is the command's own.
  EXPECT_EQ(calls[3].elements[0],
            "DELETE FROM Q7SRV.TNODELST WHERE SYSTEM.PARMA('QIBUSER','&QIBUSER',10) AND "
            "SYSTEM.PARMA('QIBCLASSID', '5529', 4) AND (NODELIST = 'L' AND NODE = \"&QIBUSER\")");
}

TEST_F(Batches, AListNamedAsThePlaceholderIsWrittenAsAPlainLiteral) {
  fakeHost().listName = "&QIBUSER";
  EXPECT_EQ(runEditSystemList("-l &QIBUSER -f -a &QIBUSER", &text_), 0);
  const std::vector<FakeCall>& calls = fakeHost().calls;
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].sql, "SELECT NODE, NODELIST, AFFINITIES FROM Q7SRV.TNODELST WHERE NODELIST =\"&QIBUSER\"");
  EXPECT_EQ(calls[1].sql, "SELECT NODE, AFFINITIES FROM Q7SRV.INODESTS WHERE (NODE = \"&QIBUSER\")");
  ASSERT_EQ(calls[2].elements.size(), 1u);
  // One statement holds both forms: '&QIBUSER' in single quotes for the user, and the same text in
  // double quotes for the node and the list.
  EXPECT_EQ(calls[2].elements[0],
            "INSERT INTO Q7SRV.TNODELST(AFFINITIES,LOCFLAG,LSTDATE,LSTUSRPRF,NODE,NODELIST,"
            "NODETYPE,QIBCLASSID) VALUES('AFF','','','&QIBUSER',\"&QIBUSER\",\"&QIBUSER\",'M','5529')");
}

TEST_F(Batches, LongNamesAndPasswordsFitWhateverTheirLength) {
  // Both lengths are far beyond usual values; name and password must arrive whole, not cut.
  std::string longName(5000, 'n');
  std::string longPassword(3000, 'p');
  EXPECT_EQ(runEditSystemList("-l L -f -a " + longName, &text_, nullptr, longPassword.c_str()), 0);
  const FakeCall& call = fakeHost().calls.back();
  ASSERT_EQ(call.elements.size(), 1u);
  EXPECT_NE(call.elements[0].find(longName), std::string::npos);
  EXPECT_EQ(call.passwords[0], longPassword);
}

}  // namespace

namespace {

TEST(BatchTrace, ShowsTheBatchWithEveryPasswordMasked) {
  // There is no fixture here, so the test resets the host itself. knowAll is not set: X and NODE3
  // are names the fake knows anyway.
  resetFakeHost();
  std::stringstream trace;
  {
    TraceCapture capture("*:0xFF");
    std::string text;
    EXPECT_EQ(runEditSystemList("-l L -f -a X NODE3", &text, nullptr, "s3cr3t-pw"), 0);
    // Copied out while the capture still exists, since the checks run after it has ended.
    trace << capture.Text();
  }
  EXPECT_NE(trace.str().find("Now tempRequest2 is: [<request>"), std::string::npos);
  EXPECT_NE(trace.str().find("<password>xxxxxxx</password>"), std::string::npos);
  EXPECT_NE(trace.str().find("Password exists"), std::string::npos);
  // The password may appear nowhere in the trace, not just outside the password element.
  EXPECT_EQ(trace.str().find("s3cr3t-pw"), std::string::npos);
}

TEST(BatchTrace, MaskingCoversEveryElement) {
  // Three cases in one text: a filled element, an empty one and one without its closing tag, which
  // is masked to the end of the text. The mask has a fixed length, so it shows neither how long a
  // password is nor whether there is one.
  EXPECT_EQ(esl::maskPasswords("<a><password>p1</password><password></password>"
                               "<password>p3"),
            "<a><password>xxxxxxx</password><password>xxxxxxx</password><password>xxxxxxx");
}

}  // namespace
