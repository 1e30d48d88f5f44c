// The managed-system check of a large run: the names to add go to the (fake) hub in chunks
// of at most 100, each statement well under the gateway's SQL text, the rows of all chunks
// merged before the checks; a failing chunk ends the run as the single query did.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fake_host.h"

namespace {

constexpr const char* kCheckHead = "SELECT NODE, AFFINITIES FROM Q7SRV.INODESTS WHERE ";

// "<prefix>001" ... numbered names.
std::vector<std::string> numbered(const std::string& prefix, int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    std::string number = std::to_string(i);
    names.push_back(prefix + std::string(3 - std::min<size_t>(3, number.size()), '0') + number);
  }
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

// The one statement the check sends for `names` when they fit one chunk.
std::string checkStatement(const std::vector<std::string>& names, size_t from, size_t to) {
  std::string sql = kCheckHead;
  for (size_t i = from; i < to; ++i) {
    std::string quoted;
    for (char c : names[i]) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    sql += "(NODE = '" + quoted + (i + 1 < to ? "') OR " : "')");
  }
  return sql;
}

class CheckChunks : public testing::Test {
 protected:
  void SetUp() override {
    resetFakeHost();
    fakeHost().knowAll = true;
  }
  int run(const std::vector<std::string>& names) {
    return runEditSystemList("-l L -a " + joined(names) + " -f", &text_, &output_);
  }
  std::vector<std::string> checkQueries() const {
    std::vector<std::string> out;
    for (const FakeCall& c : fakeHost().calls) {
      if (!c.batch && c.sql.compare(0, std::string(kCheckHead).size(), kCheckHead) == 0) {
        out.push_back(c.sql);
      }
    }
    return out;
  }
  size_t insertedElements() const {
    size_t n = 0;
    for (const FakeCall& c : fakeHost().calls) n += c.elements.size();
    return n;
  }
  std::string text_;
  std::string output_;
};

TEST_F(CheckChunks, NamesGoInChunksOfAtMostAHundredInTheirOrder) {
  struct Case {
    int names;
    std::vector<size_t> chunks;
  } cases[] = {{1, {1}}, {99, {99}}, {100, {100}}, {101, {100, 1}}, {250, {100, 100, 50}},
               {1000, std::vector<size_t>(10, 100)}};
  for (const Case& c : cases) {
    SetUp();
    std::vector<std::string> names = numbered("MS", c.names);
    EXPECT_EQ(run(names), 0) << c.names << " names";
    EXPECT_EQ(text_, "005I@S@2@L@HP");
    std::vector<std::string> queries = checkQueries();
    ASSERT_EQ(queries.size(), c.chunks.size()) << c.names << " names";
    size_t from = 0;
    for (size_t q = 0; q < queries.size(); ++q) {
      EXPECT_EQ(queries[q], checkStatement(names, from, from + c.chunks[q]))
          << c.names << " names, chunk " << q;
      EXPECT_LT(queries[q].size(), 8000u);
      from += c.chunks[q];
    }
    EXPECT_EQ(insertedElements(), static_cast<size_t>(c.names));
  }
}

TEST_F(CheckChunks, RowsOfEarlierChunksAreTheCommandsOwnCopies) {
  // Each query spoils the host's earlier tables: a check that read the rows of chunk one
  // after chunk two was sent would see other affinities and refuse the run.
  fakeHost().overwriteEarlierTables = true;
  EXPECT_EQ(run(numbered("MS", 250)), 0);
  EXPECT_EQ(text_, "005I@S@2@L@HP");
  EXPECT_EQ(checkQueries().size(), 3u);
}

TEST_F(CheckChunks, LongNamesMakeSmallerChunksUnderTheStatementLimit) {
  // 100 names of 60 characters, 56 of them quotes (doubled in the statement).
  std::vector<std::string> names = numbered("Q", 100);
  for (std::string& n : names) n += std::string(56, '\'');
  EXPECT_EQ(run(names), 0) << output_;
  std::vector<std::string> queries = checkQueries();
  ASSERT_GT(queries.size(), 1u);
  size_t from = 0;
  for (const std::string& q : queries) {
    EXPECT_LT(q.size(), 8000u);
    size_t count = 0;
    for (size_t at = q.find("(NODE = '"); at != std::string::npos; at = q.find("(NODE = '", at + 1)) {
      ++count;
    }
    ASSERT_LE(from + count, names.size());
    EXPECT_EQ(q, checkStatement(names, from, from + count));
    from += count;
  }
  EXPECT_EQ(from, names.size());
}

TEST_F(CheckChunks, ANameLongerThanAChunkIsSentAlone) {
  std::string huge = "UNKNOWN" + std::string(9000, 'x');
  EXPECT_EQ(run({huge, "X"}), 9);
  std::vector<std::string> queries = checkQueries();
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[0], checkStatement({huge}, 0, 1));
  EXPECT_EQ(queries[1], checkStatement({"X"}, 0, 1));
  EXPECT_EQ(fakeHost().messages, std::vector<std::string>{"021E http://hubhost:1920"});
}

TEST_F(CheckChunks, RefusalsSeeTheRowsOfEveryChunk) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    int rc;
    const char* text;
    std::vector<std::string> messages;
  };
  std::vector<std::string> unknown = numbered("UNKNOWN", 250);
  std::vector<std::string> oneUnknown = numbered("MS", 250);
  oneUnknown[180] = "UNKNOWN_LATE";
  std::vector<std::string> otherAffinity = numbered("MS", 250);
  otherAffinity[230] = "OTHER_AFF";
  std::vector<std::string> twiceAcrossChunks = numbered("MS", 250);
  twiceAcrossChunks[150] = twiceAcrossChunks[0];
  const Case cases[] = {
      {"none known", unknown, 9, "", {"020E http://hubhost:1920"}},
      {"one unknown in chunk two", oneUnknown, 9, "", {"021E http://hubhost:1920"}},
      {"another affinity in chunk three", otherAffinity, 6, "003E@S", {}},
      {"a name in chunks one and two", twiceAcrossChunks, 9, "", {"021E http://hubhost:1920"}},
  };
  for (const Case& c : cases) {
    SetUp();
    fakeHost().known["OTHER_AFF"] = "ANOTHER";
    EXPECT_EQ(run(c.names), c.rc) << c.what;
    EXPECT_EQ(text_, c.text) << c.what;
    EXPECT_EQ(fakeHost().messages, c.messages) << c.what;
    EXPECT_EQ(checkQueries().size(), 3u) << c.what;
    EXPECT_EQ(insertedElements(), 0u) << c.what;
  }
  // 020E prints every name to add, of all chunks.
  SetUp();
  EXPECT_EQ(run(unknown), 9);
  std::string all;
  for (const std::string& n : unknown) all += n + "\n";
  EXPECT_EQ(output_, all);
}

TEST_F(CheckChunks, AFailingChunkEndsTheRunAsTheSingleQueryDid) {
  struct Case {
    const char* what;
    int failCall;
    bool nullResponse;
    int parseFailureCall;
    int rc;
    size_t calls;  // the list query and the chunks sent up to the failing one
  } cases[] = {
      {"chunk two not sent", 3, false, 0, 4, 3},
      {"chunk three without answer", 4, true, 0, 4, 4},
      {"chunk two not parsed", 0, false, 3, 6, 3},
  };
  for (const Case& c : cases) {
    SetUp();
    fakeHost().failCall = c.failCall;
    fakeHost().nullResponse = c.nullResponse;
    fakeHost().parseFailureCall = c.parseFailureCall;
    EXPECT_EQ(run(numbered("MS", 250)), c.rc) << c.what;
    EXPECT_EQ(text_, "014E@C") << c.what;
    EXPECT_TRUE(fakeHost().messages.empty()) << c.what;
    EXPECT_EQ(fakeHost().calls.size(), c.calls) << c.what;
    EXPECT_EQ(insertedElements(), 0u) << c.what;
  }
}

}  // namespace
