// Conditional GET of query-string reads through a live hub: a read carries a strong ETag,
// the same read with If-None-Match naming it is answered 304 with no body until the data
// changes, and a tag never stands for another user's, query's or form's answer.
#include <gtest/gtest.h>

#include <strings.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/live_hub_suite.h"
#include "tests/support/files.h"
#include "tests/support/polling.h"
#include "tests/support/temp_directory.h"

namespace {

struct Fetched {
  int status = 0;
  std::string head;
  std::string body;  // as sent
};

// The value of header `name` in `head`, "" when absent.
std::string HeaderOf(const std::string& head, const std::string& name) {
  std::istringstream lines(head);
  std::string line, value;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > name.size() && line[name.size()] == ':' && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
      value = line.substr(name.size() + 1);
      value.erase(0, value.find_first_not_of(' '));
    }
  }
  return value;
}

constexpr const char* kRead = "action=start&table=Q7SRV.TNODELST&column=NODE&column=NODELIST";

class ConditionalGet : public LiveHubSuite<ConditionalGet> {
 protected:
  TempDirectory work_{"websql-etag"};

  std::string file(const std::string& name) const { return work_.path() + "/" + name; }

  // curl of the query `query` on /soap/ as `user` with the extra curl words `extra`.
  Fetched get(const std::string& query, const std::string& extra = std::string(), const char* user = kE2EUser,
              const char* password = kE2EPassword) {
    std::string code;
    RunShell("rm -f " + file("body") + " " + file("head") + "; curl -s -o " + file("body") + " -D " + file("head") + " -w '%{http_code}' " + extra + " -u " + user +
                 ":" + password + " '" + hub->url("/soap/?" + query) + "'",
             &code);
    Fetched f;
    f.status = atoi(code.c_str());
    f.head = ReadFile(file("head"));
    f.body = ReadFile(file("body"));
    return f;
  }
  static std::string ifNoneMatch(const std::string& value) { return "-H 'If-None-Match: " + value + "'"; }

  // Expects `reply` to be the 304 of the 200 `full`.
  static void expectNotModified(const Fetched& reply, const Fetched& full, const std::string& what) {
    EXPECT_EQ(reply.status, 304) << what << reply.head;
    EXPECT_EQ(reply.body, "") << what;
    EXPECT_EQ(HeaderOf(reply.head, "ETag"), HeaderOf(full.head, "ETag")) << what;
    EXPECT_EQ(HeaderOf(reply.head, "Cache-Control"), HeaderOf(full.head, "Cache-Control")) << what;
    EXPECT_EQ(HeaderOf(reply.head, "Content-Encoding"), "") << what;
  }
};

TEST_F(ConditionalGet, ReadIsTaggedAndAnsweredNotModifiedUntilItsDataChanges) {
  Fetched full = get(kRead);
  ASSERT_EQ(full.status, 200) << full.body;
  const std::string tag = HeaderOf(full.head, "ETag");
  ASSERT_EQ(tag.size(), 34u) << full.head;  // a strong tag: 32 hex digits in quotes
  EXPECT_EQ(tag.front(), '"');
  EXPECT_EQ(HeaderOf(full.head, "Cache-Control"), "no-store");
  EXPECT_NE(full.body.find("<ROW>"), std::string::npos) << full.body;
  EXPECT_EQ(get(kRead).body, full.body);
  EXPECT_EQ(HeaderOf(get(kRead).head, "ETag"), tag) << "the same answer, the same tag";

  struct Case {
    std::string header;
    bool notModified;
  } cases[] = {
      {tag, true},
      {"W/" + tag, true},                       // If-None-Match compares weakly
      {"\"other\", " + tag, true},               // a list naming it
      {"\"a\",\"b\" , W/" + tag + ",\"c\"", true},
      {"*", true},
      {"\"other\"", false},
      {tag.substr(0, 20) + "\"", false},        // a part of it
      {tag.substr(1, 32), false},               // without its quotes: malformed
      {"\"\"", false},
  };
  for (const Case& c : cases) {
    Fetched reply = get(kRead, ifNoneMatch(c.header));
    if (c.notModified) {
      expectNotModified(reply, full, c.header);
    } else {
      EXPECT_EQ(reply.status, 200) << c.header;
      EXPECT_EQ(reply.body, full.body) << c.header;
      EXPECT_EQ(HeaderOf(reply.head, "ETag"), tag) << c.header;
    }
  }

  // A change of the data read: the old tag no longer matches, the new answer has a new tag.
  Fetched insert = get("action=insert&table=Q7SRV.TNODELST&filter1=NODE%3BEQ%3BE2E_ET1&filter2=NODELIST%3BEQ%3BE2E_Etag");
  ASSERT_EQ(insert.status, 200) << insert.body;
  EXPECT_EQ(HeaderOf(insert.head, "ETag"), "") << "a change is never tagged";
  Fetched changed = get(kRead, ifNoneMatch(tag));
  EXPECT_EQ(changed.status, 200);
  EXPECT_NE(changed.body.find("E2E_ET1"), std::string::npos);
  const std::string newTag = HeaderOf(changed.head, "ETag");
  EXPECT_EQ(newTag.size(), 34u);
  EXPECT_NE(newTag, tag);
  expectNotModified(get(kRead, ifNoneMatch(newTag)), changed, "the new tag");
  EXPECT_EQ(get("action=delete&table=Q7SRV.TNODELST&filter1=NODELIST%3BEQ%3BE2E_Etag").status, 200);
  EXPECT_EQ(get(kRead, ifNoneMatch(newTag)).status, 200) << "the row deleted";
}

TEST_F(ConditionalGet, TagOfOneUserQueryOrFormNeverAnswersAnother) {
  Fetched mine = get(kRead);
  ASSERT_EQ(mine.status, 200) << mine.body;
  const std::string tag = HeaderOf(mine.head, "ETag");
  ASSERT_FALSE(tag.empty());
  struct Case {
    const char* what;
    std::string query;
    std::string extra;
    const char* user;
    const char* password;
  } cases[] = {
      {"another user", kRead, "", kE2EOtherUser, kE2EOtherPassword},
      {"another query", std::string(kRead) + "&column=AFFINITIES", "", kE2EUser, kE2EPassword},
      {"the keys in another order", "action=start&table=Q7SRV.TNODELST&column=NODELIST&column=NODE", "", kE2EUser,
       kE2EPassword},
      {"JSON", kRead, "-H 'Accept: application/json'", kE2EUser, kE2EPassword},
      {"CSV", kRead, "-H 'Accept: text/csv'", kE2EUser, kE2EPassword},
  };
  // (A gzip read of this small answer goes uncoded, the same bytes as the plain one, and
  // rightly has the same tag: the coded case is the test below.)
  for (const Case& c : cases) {
    Fetched other = get(c.query, c.extra, c.user, c.password);
    ASSERT_EQ(other.status, 200) << c.what << other.body;
    const std::string otherTag = HeaderOf(other.head, "ETag");
    EXPECT_EQ(otherTag.size(), 34u) << c.what << other.head;
    EXPECT_NE(otherTag, tag) << c.what;
    Fetched asked = get(c.query, c.extra + " " + ifNoneMatch(tag), c.user, c.password);
    EXPECT_EQ(asked.status, 200) << c.what;
    EXPECT_EQ(asked.body, other.body) << c.what;
    // Its own tag is honoured.
    expectNotModified(get(c.query, c.extra + " " + ifNoneMatch(otherTag), c.user, c.password), other, c.what);
  }
}

TEST_F(ConditionalGet, GzipReadHasItsOwnTagAndItsNotModifiedKeepsVary) {
  // Enough rows that the answer passes the coding threshold.
  std::string big = "action=start&table=Q7SRV.TNODELST";
  Fetched plain = get(big);
  ASSERT_EQ(plain.status, 200);
  Fetched coded = get(big, "-H 'Accept-Encoding: gzip'");
  ASSERT_EQ(coded.status, 200);
  ASSERT_EQ(HeaderOf(coded.head, "Content-Encoding"), "gzip") << coded.head;
  const std::string tag = HeaderOf(coded.head, "ETag");
  EXPECT_NE(tag, HeaderOf(plain.head, "ETag"));
  Fetched again = get(big, "-H 'Accept-Encoding: gzip' " + ifNoneMatch(tag));
  expectNotModified(again, coded, "gzip");
  EXPECT_EQ(HeaderOf(again.head, "Vary"), "Accept-Encoding");
  // The coded answer's tag does not stand for the plain one.
  EXPECT_EQ(get(big, ifNoneMatch(tag)).status, 200);
}

TEST_F(ConditionalGet, OnlyPlainReadsAreTaggedAndHostileHeadersAreHarmless) {
  Fetched full = get(kRead);
  const std::string tag = HeaderOf(full.head, "ETag");
  ASSERT_FALSE(tag.empty());
  // A fault and a login page are never tagged, and never answered 304.
  Fetched fault = get("action=start&table=NO.SUCH_TABLE&column=NODE", ifNoneMatch("*"));
  EXPECT_NE(fault.status, 304);
  EXPECT_EQ(HeaderOf(fault.head, "ETag"), "");
  Fetched bare = get("action=start", ifNoneMatch("*"));
  EXPECT_NE(bare.status, 304);
  EXPECT_EQ(HeaderOf(bare.head, "ETag"), "");
  // A HEAD or a POST of the same read is no validated GET.
  EXPECT_EQ(get(kRead, "-X POST -d '' " + ifNoneMatch(tag)).status, 200);

  // Many tags, the right one last: still found, in time linear in the header.
  std::string many;
  for (int i = 0; i < 800; ++i) many += "\"t" + std::to_string(i) + "\", ";
  WriteFile(file("many"), "If-None-Match: " + many + tag + "\r\n");
  Fetched manyReply = get(kRead, "-H @" + file("many"));
  expectNotModified(manyReply, full, "many tags " + std::to_string(manyReply.status) + manyReply.head);
  // A header larger than the server reads: refused or answered in full, never a 304.
  WriteFile(file("huge"), "If-None-Match: " + std::string(200000, 'x') + tag + "\r\n");
  Fetched huge = get(kRead, "-H @" + file("huge"));
  EXPECT_NE(huge.status, 304);
  // Malformed lists end unmatched.
  const std::string bads[] = {"\"open", "W/", ",,,", "W/W/" + tag, tag + " junk"};
  for (const std::string& bad : bads) {
    Fetched reply = get(kRead, ifNoneMatch(bad));
    EXPECT_EQ(reply.status, 200) << bad;
  }
  // The hub still serves.
  EXPECT_EQ(get(kRead).body, full.body);
}

// The access log counts a 304 as what was sent: the status 304 and no body bytes.
TEST(ConditionalGetLog, NotModifiedIsLoggedAsSent) {
  HubProcess hub(true, E2EExtraSql());
  const std::string log = hub.home() + "/access.log";
  std::ofstream(hub.home() + "/hub.conf", std::ios::app) << "WGX_ACCESS_LOG=" << log << "\n";
  ASSERT_TRUE(hub.start()) << hub.log();
  ASSERT_EQ(hub.addUser(kE2EUser, kE2EPassword), 0);
  TempDirectory work("websql-etag-log");
  const std::string head = work.path() + "/head";
  const std::string get = std::string("curl -s -o /dev/null -u ") + kE2EUser + ":" + kE2EPassword + " '" +
                          hub.url(std::string("/soap/?") + kRead) + "'";
  std::string out;
  RunShell(get + " -D " + head, &out);
  const std::string tag = HeaderOf(ReadFile(head), "ETag");
  ASSERT_FALSE(tag.empty());
  RunShell(get + " -H 'If-None-Match: " + tag + "' -w '%{http_code}'", &out);
  EXPECT_EQ(out, "304");
  std::vector<std::string> lines;
  EXPECT_TRUE(Eventually([&] {
    lines.clear();
    std::istringstream text(ReadFile(log));
    for (std::string line; std::getline(text, line);)
      if (line.find("action=start") != std::string::npos) lines.push_back(line);
    return lines.size() >= 2;
  })) << ReadFile(log);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\" 200 "), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\" 304 0 "), std::string::npos) << lines[1];
  EXPECT_TRUE(hub.stopCleanly());
}

}  // namespace
