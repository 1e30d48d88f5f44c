// The gateway's operating records: the exposition text of the counters, the per-thread
// request note, the access and audit line forms, their files and reopening, and the TLS
// settings check of the HTTP daemon.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "platform/auditlog.h"
#include "platform/http_internal.h"
#include "platform/metrics.h"

#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

// Sample lines of the exposition text: "name{labels}" -> value. Every other line must be a
// HELP or TYPE comment.
std::map<std::string, double> samples(const std::string& text, std::string* bad) {
  // The key is the whole "name{labels}" text, so each label combination is a sample of its own; if
  // one occurs twice, the later value wins.
  std::map<std::string, double> out;
  std::istringstream in(text);
  std::string line;
  // Group 2, the label part, lies inside group 1, which makes the value group 3. The value takes
  // digits, sign, point and exponent only, so a sample whose value is NaN or Inf ends up in *bad;
  // the "+Inf" of a bucket is a label and passes.
  const std::regex sample(R"(^([a-zA-Z_:][a-zA-Z0-9_:]*(\{[^}]*\})?) (-?[0-9.e+]+)$)");
  const std::regex comment(R"(^# (HELP|TYPE) [a-zA-Z_:][a-zA-Z0-9_:]* .+$)");
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_match(line, m, sample)) out[m[1]] = std::stod(m[3]);
    else if (!std::regex_match(line, comment)) *bad += line + "\n";
  }
  return out;
}

// Gives each test a directory of its own for log files. The log settings live in the process
// environment, so they have to be undone after each test or they would reach the next one.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a writable buffer and not a temporary's
    // c_str().
    std::string pattern = (fs::temp_directory_path() / "websql-oplog-XXXXXX").string();
    dir = mkdtemp(&pattern[0]);
  }
  void TearDown() override {
    // The order matters: with the variables gone, the reopen turns the access log off, and only
    // then is the directory removed. Otherwise later tests could go on writing to a file in a
    // deleted directory.
    unsetenv("WGX_ACCESS_LOG");
    unsetenv("WGX_AUDIT_LOG");
    EXPECT_EQ(LogFilesReopen(), 0);
    fs::remove_all(dir);
  }
  std::string dir;
};

TEST(Metrics, TextIsWellFormedAndCountersMove) {
  std::string bad;
  // The counters belong to the process and other tests move them too, so this test compares two
  // snapshots and does not expect absolute values.
  std::map<std::string, double> before = samples(MetricsText({}), &bad);
  MetricsCountRequest("QW_Get", METRICS_OUTCOME_OK, 1500, 100);
  // 20,000,000 us is 20 s, above the le="10" bound, so this request shows in +Inf, the count and
  // the sum alone: 3 at "10" but 4 at "+Inf".
  MetricsCountRequest("QW_Get", METRICS_OUTCOME_OK, 20000000, 50);  // past the last bucket
  MetricsCountRequest("start", METRICS_OUTCOME_UNAUTHORIZED, 10, 7);
  // A null method is counted under the label "unknown".
  MetricsCountRequest(nullptr, METRICS_OUTCOME_ERROR, 10, 0);
  MetricsCountDataServerError();
  MetricsCountLogOnFailure();
  std::map<std::string, double> after = samples(MetricsText({{"websql_test_gauge", "A test value.", 42}}), &bad);
  EXPECT_EQ(bad, "");
  // operator[] gives 0 for a name missing from a snapshot, so a series that first appears after
  // the calls is measured from zero. A misspelt name would also read as 0 on both sides.
  auto delta = [&](const std::string& name) { return after[name] - before[name]; };
  EXPECT_EQ(delta("websql_requests_total{method=\"QW_Get\",outcome=\"ok\"}"), 2);
  EXPECT_EQ(delta("websql_requests_total{method=\"start\",outcome=\"unauthorized\"}"), 1);
  EXPECT_EQ(delta("websql_requests_total{method=\"unknown\",outcome=\"error\"}"), 1);
  // Buckets are cumulative: each one counts every request up to its bound, so the numbers never
  // fall from one bound to the next.
  EXPECT_EQ(delta("websql_request_duration_seconds_bucket{le=\"0.001\"}"), 2);   // the two 10 us
  EXPECT_EQ(delta("websql_request_duration_seconds_bucket{le=\"0.0025\"}"), 3);  // + 1.5 ms
  EXPECT_EQ(delta("websql_request_duration_seconds_bucket{le=\"10\"}"), 3);
  EXPECT_EQ(delta("websql_request_duration_seconds_bucket{le=\"+Inf\"}"), 4);
  EXPECT_EQ(delta("websql_request_duration_seconds_count"), 4);
  // 0.0015 + 20 + 0.00001 + 0.00001 seconds; the tolerance absorbs the rounding of the sum and of
  // its decimal text.
  EXPECT_NEAR(delta("websql_request_duration_seconds_sum"), 20.00152, 1e-6);
  // 100 + 50 + 7 + 0 bytes.
  EXPECT_EQ(delta("websql_response_bytes_total"), 157);
  EXPECT_EQ(delta("websql_dataserver_errors_total"), 1);
  EXPECT_EQ(delta("websql_logon_failures_total"), 1);
  EXPECT_EQ(after["websql_test_gauge"], 42);
  EXPECT_EQ(MetricsRequestCount("QW_Get", METRICS_OUTCOME_OK), static_cast<uint64_t>(after[
      "websql_requests_total{method=\"QW_Get\",outcome=\"ok\"}"]));
}

TEST(Metrics, LabelValuesAreEscaped) {
  // The value holds a quote, a backslash and a newline. Each must come out as a two-character
  // escape, since a raw newline would split the sample line and a raw quote would end the label
  // early.
  MetricsCountRequest("a\"b\\c\nd", METRICS_OUTCOME_OK, 1, 1);
  std::string text = MetricsText({});
  EXPECT_NE(text.find("method=\"a\\\"b\\\\c\\nd\""), std::string::npos) << text;
}

TEST(RequestNote, KeptOnlyBetweenBeginAndTake) {
  // No note has been begun here, so both calls must leave nothing behind for the Take below.
  RequestNoteMethod("ignored");
  RequestNoteUser("ignored", 16);
  RequestNoteBegin();
  RequestNote empty = RequestNoteTake();
  EXPECT_EQ(empty.method, "");
  EXPECT_EQ(empty.user, "");

  RequestNoteBegin();
  RequestNoteMethod("QW_Get");
  // Sixteen bytes with no terminator: reading past the given length of 8 would bring the x's into
  // the user name.
  const char fixed[16] = {'s', 'y', 's', 'a', 'd', 'm', 'i', 'n', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  RequestNoteUser(fixed, 8);  // an unterminated fixed field, read up to its length
  RequestNoteUser("", 16);    // an empty one changes nothing
  RequestNote note = RequestNoteTake();
  EXPECT_EQ(note.method, "QW_Get");
  EXPECT_EQ(note.user, "sysadmin");
  // Take has ended the note, so this name must not show up in the next one, which starts empty.
  RequestNoteMethod("after");
  RequestNoteBegin();
  EXPECT_EQ(RequestNoteTake().method, "");
}

TEST(LogLines, AccessAndAuditForms) {
  struct Case {
    AccessRecord record;
    const char* line;
  };
  // The second field appears nowhere in the line, whether "soap" or null. An empty user becomes
  // "-", and blanks and control characters in a user become \xHH, because a raw space would shift
  // the fields that follow.
  const Case access[] = {
      {{"127.0.0.1", "soap", "QW_Get", "sysadmin", 200, 1234, 56},
       "127.0.0.1 - sysadmin [01/Jan/1970:00:00:01 +0000] \"- - HTTP/1.0\" 200 1234 \"-\" \"-\" \"QW_Get\" 56 - \"-\""},
      {{"::1", nullptr, "health", "", 503, 0, 7},
       "::1 - - [01/Jan/1970:00:00:01 +0000] \"- - HTTP/1.0\" 503 0 \"-\" \"-\" \"health\" 7 - \"-\""},
      {{"10.0.0.1", "soap", "GET", "a b\tc\n", 404, 1, 2},
       "10.0.0.1 - a\\x20b\\x09c\\x0A [01/Jan/1970:00:00:01 +0000] \"- - HTTP/1.0\" 404 1 \"-\" \"-\" \"GET\" 2 - \"-\""},
  };
  for (Case c : access) {
    // The time is in microseconds since the epoch: 1000000 gives 00:00:01. It is set on the loop's
    // copy, as the table is const.
    c.record.when = 1000000;
    EXPECT_EQ(AccessLine(c.record, ACCESS_FORMAT_COMBINED), c.line);
  }

  struct AuditCase {
    AuditRecord record;
    const char* line;
  };
  // Null and empty fields both become "-", while a null statement drops the whole statement= part.
  // Newline, return and tab get short escapes here, unlike the \x09 of the access line; other
  // control bytes are written as \x01 is.
  const AuditCase audit[] = {
      {{"sysadmin", "127.0.0.1", "HUB_LOCAL", "insert", 0, "INSERT INTO Q7SRV.TNODELST (NODE) VALUES (\"N1\")"},
       "audit user=sysadmin client=127.0.0.1 hub=HUB_LOCAL what=insert status=0 "
       "statement=\"INSERT INTO Q7SRV.TNODELST (NODE) VALUES (\\\"N1\\\")\""},
      {{"eve", "::1", "HUB_LOCAL", "logon-failed", 1005, nullptr},
       "audit user=eve client=::1 hub=HUB_LOCAL what=logon-failed status=1005"},
      {{nullptr, "", nullptr, "sql", 203, "DELETE\nFROM T\r\t\x01\\"},
       "audit user=- client=- hub=- what=sql status=203 statement=\"DELETE\\nFROM T\\r\\t\\x01\\\\\""},
  };
  for (const AuditCase& c : audit) EXPECT_EQ(AuditLine(c.record), c.line);
}

TEST_F(TempDir, FilesAreWrittenAndReopenedAfterAMove) {
  std::string accessFile = dir + "/access.log";
  std::string auditFile = dir + "/audit.log";
  // The variables must be set before the reopen, which is what makes the new paths take effect.
  setenv("WGX_ACCESS_LOG", accessFile.c_str(), 1);
  setenv("WGX_AUDIT_LOG", auditFile.c_str(), 1);
  ASSERT_EQ(LogFilesReopen(), 0);
  EXPECT_TRUE(AccessLogEnabled());
  AccessLogWrite({"127.0.0.1", "soap", "QW_Get", "u1", 200, 10, 20});
  AuditWrite({"u1", "127.0.0.1", "HUB", "delete", 0, "DELETE FROM T WHERE A = 1"});
  // Moved away (as log rotation does): the records still go to the moved files ...
  fs::rename(accessFile, accessFile + ".1");
  fs::rename(auditFile, auditFile + ".1");
  AccessLogWrite({"127.0.0.1", "soap", "QW_Get", "u2", 200, 10, 20});
  // ... until the files are reopened: new ones are made under the names.
  ASSERT_EQ(LogFilesReopen(), 0);
  AccessLogWrite({"127.0.0.1", "soap", "QW_Get", "u3", 200, 10, 20});
  AuditWrite({"u3", "127.0.0.1", "HUB", "insert", 0, "INSERT"});

  const std::regex timed(R"(^127\.0\.0\.1 - u3 \[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d \+0000\] .+$)");
  std::string old = ReadFile(accessFile + ".1");
  // The blanks around the name tie the match to the user field.
  EXPECT_NE(old.find(" u1 "), std::string::npos);
  EXPECT_NE(old.find(" u2 "), std::string::npos);
  EXPECT_EQ(old.find(" u3 "), std::string::npos);
  std::string fresh = ReadFile(accessFile);
  EXPECT_EQ(fresh.find(" u2 "), std::string::npos);
  EXPECT_NE(fresh.find(" u3 "), std::string::npos);
  // The last newline is cut off first. As "." matches no newline, a full match also proves that
  // the new file holds exactly one record.
  EXPECT_TRUE(std::regex_match(fresh.substr(0, fresh.size() - 1), timed)) << fresh;
  EXPECT_NE(ReadFile(auditFile + ".1").find("user=u1 "), std::string::npos);
  EXPECT_NE(ReadFile(auditFile).find("user=u3 "), std::string::npos);
  EXPECT_EQ(fs::status(accessFile).permissions() & fs::perms::others_all, fs::perms::none);
}

TEST_F(TempDir, AccessLogIsOffByDefaultAndAnUnopenableFileIsReported) {
  unsetenv("WGX_ACCESS_LOG");
  ASSERT_EQ(LogFilesReopen(), 0);
  EXPECT_FALSE(AccessLogEnabled());
  // The folder "missing" does not exist, so the open fails; the log then stays off and the status
  // tells the caller.
  setenv("WGX_ACCESS_LOG", (dir + "/missing/access.log").c_str(), 1);
  EXPECT_EQ(LogFilesReopen(), 8);
  EXPECT_FALSE(AccessLogEnabled());
  AccessLogWrite({"127.0.0.1", "soap", "QW_Get", "u", 200, 1, 1});  // goes nowhere, harms nothing
}

// The TLS settings: both files or neither, readable, and a key that is the certificate's.
class TlsFiles : public TempDir {
 protected:
  // The base SetUp comes first because the command runs inside dir. key.pem belongs to cert.pem,
  // other.pem is an unrelated key for the mismatch case, and -nodes leaves the key without a
  // passphrase.
  void SetUp() override {
    TempDir::SetUp();
    std::string command = "cd '" + dir + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem "
                          "-out cert.pem -days 2 -subj /CN=127.0.0.1 >/dev/null 2>&1 && "
                          "openssl genrsa -out other.pem 2048 >/dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0) << "openssl is needed (scripts/setup installs it)";
    std::ofstream(dir + "/garbage.pem") << "not a certificate\n";
  }
};

TEST_F(TlsFiles, BothOrNeitherAndTheKeyMustMatch) {
  struct Case {
    std::string cert, key;
    int status;
    const char* message;  // part of the reason, "" for none
  };
  const std::string d = dir + "/";
  const Case cases[] = {
      {"", "", 0, ""},
      {d + "cert.pem", d + "key.pem", 0, ""},
      {d + "cert.pem", "", 8, "WGX_TLS_CERT is set but WGX_TLS_KEY is not"},
      {"", d + "key.pem", 8, "WGX_TLS_KEY is set but WGX_TLS_CERT is not"},
      {d + "cert.pem", d + "other.pem", 8, "the TLS key does not match the certificate"},
      {d + "nope.pem", d + "key.pem", 8, "the TLS certificate WGX_TLS_CERT"},
      {d + "cert.pem", d + "nope.pem", 8, "the TLS key WGX_TLS_KEY"},
      {d + "garbage.pem", d + "key.pem", 8, "are not a usable PEM certificate and key"},
  };
  for (const Case& c : cases) {
    // Both outputs start as "x", so finding them empty proves that HttpLoadTls cleared them, on a
    // failure as well as when neither file is set.
    std::string cert = "x", key = "x", message;
    EXPECT_EQ(HttpLoadTls(c.cert, c.key, &cert, &key, &message), c.status) << c.cert << " " << c.key;
    // An empty expected message is found in any text, so the rows with status 0 check nothing
    // about the message.
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    if (c.status != 0 || c.cert.empty()) {
      EXPECT_TRUE(cert.empty() && key.empty());
    } else {
      EXPECT_NE(cert.find("BEGIN CERTIFICATE"), std::string::npos);
      EXPECT_NE(key.find("PRIVATE KEY"), std::string::npos);
    }
  }
  // GnuTLS reads a priority string from left to right, so each -ALL has to stand before the
  // entries added back after it. A change of the constant must be repeated here.
  EXPECT_STREQ(HTTP_TLS_PRIORITIES,
               "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:"
               "+AES-128-CCM:+AES-256-CCM:-MAC-ALL:+AEAD");
}

}  // namespace
