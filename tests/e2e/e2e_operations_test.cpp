// What an operator of a live hub relies on: /health and /metrics at the root, the access
// log and the audit records (never a password in either), SIGHUP reopening the logs, HTTPS
// with its refusals, and an installed tree that runs from its prefix.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/support/files.h"
#include "tests/support/polling.h"
#include "tests/support/text_cuts.h"

namespace fs = std::filesystem;

namespace {

// Runs `command` with its standard error merged into the output kept in *output.
int shell(const std::string& command, std::string* output = nullptr) {
  std::string text;
  int status = RunShell(command + " 2>&1", &text);
  // The text replaces whatever *output held, so one string can serve several calls in a row
  // without mixing their outputs.
  if (output != nullptr) *output = text;
  return status;
}

// The sample lines of a /metrics text: "name{labels}" -> value.
std::map<std::string, double> samples(const std::string& text) {
  std::map<std::string, double> out;
  // Group 1 is the name with its labels, group 2 the labels alone, group 3 the value. HELP and
  // TYPE lines do not match because '#' cannot start a name. The line
  // websql_requests_total{method="start",outcome="unauthorized"} 3 gives that whole name with its
  // braces as the key and 3 as the value.
  const std::regex sample(R"(^([a-zA-Z_:][a-zA-Z0-9_:]*(\{[^}]*\})?) (-?[0-9.e+]+)$)");
  for (const std::string& line : Lines(text)) {
    std::smatch m;
    if (std::regex_match(line, m, sample)) out[m[1]] = std::stod(m[3]);
  }
  return out;
}

// Wraps `inner` in a SOAP method element, after the credentials. Nothing is escaped, so `inner`
// must already be well-formed XML; as("QW_SQL", "<sql>x</sql>") ends in <sql>x</sql></QW_SQL>.
std::string as(const std::string& method, const std::string& inner, const char* password = kE2EPassword) {
  return "<" + method + "><userid>" + kE2EUser + "</userid><password>" + password + "</password>" + inner + "</" +
         method + ">";
}

// One validating hub whose access log and audit records go to files in its home.
class Operations : public ::testing::Test {
 protected:
  // The tests of this suite that run in one process share the hub, its tables and both log files.
  // A test therefore has to measure from the state it finds, by a line count or a counter value
  // taken first, unless it relies on a fresh hub.
  static void SetUpTestSuite() {
    hub = new HubProcess(true, E2EExtraSql());
    accessLog = hub->home() + "/access.log";
    auditLog = hub->home() + "/audit.log";
    // Append mode keeps the settings already in hub.conf. The stream is a temporary, so the file
    // is flushed and closed at the end of this statement, before start() runs the hub that reads
    // it.
    std::ofstream(hub->home() + "/hub.conf", std::ios::app) << "WGX_ACCESS_LOG=" << accessLog << "\n"
                                                            << "WGX_AUDIT_LOG=" << auditLog << "\n";
    ASSERT_TRUE(hub->start()) << hub->log();
    ASSERT_EQ(hub->addUser(kE2EUser, kE2EPassword), 0);
  }
  static void TearDownTestSuite() {
    EXPECT_TRUE(hub->stopCleanly());
    delete hub;
    hub = nullptr;
  }
  // The credentials travel inside the body here, while get() below sends them as Basic
  // authentication. The tests use both ways in because a refused log-on is counted differently for
  // each.
  static std::string soap(const std::string& body) { return SoapCall(hub->url("/soap/"), body); }
  // `query` goes into the URL as it stands, so the caller must percent-encode it: %3B for the ';'
  // of a filter, %23 for '#'.
  static CurlReply get(const std::string& query, const char* password = kE2EPassword) {
    return HttpGet(hub->url("/soap/?" + query), kE2EUser, password);
  }
  static inline HubProcess* hub = nullptr;
  static inline std::string accessLog;
  static inline std::string auditLog;
};

TEST_F(Operations, HealthIsAnsweredAtTheRootOnly) {
  CurlReply health = HttpGet(hub->url("/health"));
  EXPECT_EQ(health.status, 200);
  // The whole body is compared: a verdict line, then a line for the one hub known here. A second
  // hub in the list would add to it.
  EXPECT_EQ(health.body, "ok\nHUB_LOCAL reachable\n");
  EXPECT_EQ(HttpGet(hub->url("/health?verbose=1")).status, 200);
  // Below a service it is a file name like any other: not found, never the health page.
  CurlReply below = HttpGet(hub->url("/soap/health"));
  EXPECT_EQ(below.status, 404);
  EXPECT_EQ(below.body.find("reachable"), std::string::npos);
  // GET only.
  std::string out;
  // curl is run directly to send a POST. The body is thrown away and -w prints just the status
  // code, so the captured text is exactly "404".
  shell("curl -s -o /dev/null -w '%{http_code}' -X POST -d x '" + hub->url("/health") + "'", &out);
  EXPECT_EQ(out, "404");
  shell("curl -s -o /dev/null -w '%{http_code}' -X POST -d x '" + hub->url("/metrics") + "'", &out);
  EXPECT_EQ(out, "404");
}

TEST_F(Operations, MetricsCountersMoveWithRequests) {
  // This reading is the baseline. The hub may have served other requests before, so the checks
  // below compare differences and not absolute values.
  CurlReply first = HttpGet(hub->url("/metrics"));
  ASSERT_EQ(first.status, 200);
  for (const std::string& line : Lines(first.body)) {
    bool comment = line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0;
    // Any line that is neither HELP nor TYPE has to be a sample with the websql_ prefix, which
    // also rules out blank lines and stray text.
    EXPECT_TRUE(comment || std::regex_match(line, std::regex(R"(^websql_[a-z_]+(\{[^}]*\})? [0-9.e+-]+$)")))
        << line;
  }
  std::map<std::string, double> before = samples(first.body);
  std::string rows = soap(as("QW_Get", "<table>Q7SRV.TNODELST</table><column>NODE</column>"));
  EXPECT_NE(rows.find("<ROW>"), std::string::npos) << rows;
  // A wrong password inside a SOAP body counts as outcome "failed", whereas the same mistake by
  // Basic authentication in the next call counts as "unauthorized". Both add to the log-on
  // failures.
  soap(as("QW_Get", "<table>Q7SRV.TNODELST</table>", "wrong-password"));
  get("action=start&table=Q7SRV.TNODELST", "wrong-too");
  std::map<std::string, double> after = samples(HttpGet(hub->url("/metrics")).body);
  // operator[] yields 0 for a missing name, so a counter that first appears after the requests is
  // measured from zero. It also inserts the name, which is why the presence checks at the end use
  // count() on names never passed to delta.
  auto delta = [&](const std::string& name) { return after[name] - before[name]; };
  EXPECT_EQ(delta("websql_requests_total{method=\"QW_Get\",outcome=\"ok\"}"), 1);
  EXPECT_EQ(delta("websql_requests_total{method=\"QW_Get\",outcome=\"failed\"}"), 1);
  EXPECT_EQ(delta("websql_requests_total{method=\"start\",outcome=\"unauthorized\"}"), 1);
  // Two readings of /metrics lie one scrape apart, whether or not a text counts its own request,
  // so the difference is 1.
  EXPECT_EQ(delta("websql_requests_total{method=\"metrics\",outcome=\"ok\"}"), 1);
  EXPECT_EQ(delta("websql_logon_failures_total"), 2);
  // Four requests are timed between the two texts: one scrape, the good QW_Get, the refused QW_Get
  // and the refused start.
  EXPECT_EQ(delta("websql_request_duration_seconds_count"), 4);
  // A lower bound is enough, since the refused requests and the scrape add bytes of their own to
  // those of the rows.
  EXPECT_GE(delta("websql_response_bytes_total"), static_cast<double>(rows.size()));
  EXPECT_EQ(after.count("websql_persisted_requests"), 1u);
  EXPECT_EQ(after.count("websql_dataserver_errors_total"), 1u);
}

TEST_F(Operations, AccessLinesNameTheRequestAndNoPassword) {
  // Lines written before this point belong to earlier requests; the four requests below are found
  // from this index on.
  size_t start = Lines(ReadFile(accessLog)).size();
  soap(as("QW_Get", "<table>Q7SRV.TNODELST</table><column>NODE</column>"));
  get("action=start&table=Q7SRV.TNODELST&column=NODE&password=QueryPassword9");
  HttpGet(hub->url("/soap/?action=login&userid=sysadmin&password=" + std::string(kE2EPassword)));
  HttpGet(hub->url("/soap/default.htm"));
  std::vector<std::string> all;
  // A reply can reach the client before its log line is in the file, so the test polls until four
  // new lines are there.
  ASSERT_TRUE(Eventually([&] {
    all = Lines(ReadFile(accessLog));
    return all.size() >= start + 4;
  }));
  std::vector<std::string> mine(all.begin() + static_cast<long>(start), all.end());
  // The groups used below are 1 user, 3 path, 4 status, 6 method and 9 outcome. The raw string
  // needs its own delimiter `re` because the pattern itself contains a parenthesis followed by a
  // quote, which would end a plain raw string.
  const std::regex form(
      R"re(^127\.0\.0\.1 - (\S+) \[\d\d/\w{3}/\d{4}:\d\d:\d\d:\d\d \+0000\] "(GET|POST) (/soap/\S*) HTTP/1\.1" (\d{3}) (\d+) "-" "[^"]*" "(\S+)" (\d+) ([0-9a-f]+-\d+) "(\w+)"$)re");
  struct Expected {
    const char* path;
    const char* method;
    const char* user;
    const char* status;
  };
  // The order is that of the four requests. The user is "-" for the login although its query
  // carries a userid, and for the static page, which is fetched without credentials. A request
  // without an action is named by its HTTP verb, as "GET" shows.
  const Expected expected[] = {{"/soap/", "QW_Get", kE2EUser, "200"},
                               {"/soap/?action=start", "start", kE2EUser, "200"},
                               {"/soap/?action=login", "login", "-", "200"},
                               {"/soap/default.htm", "GET", "-", "200"}};
  // The wait above accepts four or more lines; this demands exactly four, and stops the test
  // before the loop indexes past the end.
  ASSERT_EQ(mine.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(mine[i], m, form)) << mine[i];
    // rfind with position 0 matches at the start only, so this is a prefix test: the rest of a
    // query, with its masked values, is left out of the comparison.
    EXPECT_EQ(m[3].str().rfind(expected[i].path, 0), 0u) << mine[i];
    EXPECT_EQ(m[6], expected[i].method) << mine[i];
    EXPECT_EQ(m[1], expected[i].user) << mine[i];
    EXPECT_EQ(m[4], expected[i].status) << mine[i];
    EXPECT_EQ(m[9], "ok") << mine[i];
  }
  // The file is read again as a whole, so the search for passwords covers earlier requests of this
  // hub too.
  std::string text = ReadFile(accessLog);
  // The query's password values are masked, the name of the key stays.
  for (const char* secret : {kE2EPassword, "QueryPassword9"}) EXPECT_EQ(text.find(secret), std::string::npos);
}

TEST_F(Operations, EveryKindOfChangeHasAnAuditRecord) {
  // `what` is the name expected in the audit record, and `make` carries out the change when the
  // loop reaches it, not when the list is built.
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  // The order matters, as later entries work on what earlier ones left: the UPDATE needs the
  // AUD_N1 row, each delete removes rows just inserted, the acknowledgement follows its alert, and
  // delhub comes after addhub.
  const std::vector<Change> changes = {
      {"sql", [] { soap(as("QW_Get", "<table>Q7SRV.TNODELST</table><sql>INSERT INTO Q7SRV.TNODELST (NODE, NODELIST) "
                                     "VALUES (\"AUD_N1\", \"AUD_List\")</sql>")); }},
      {"sql", [] { soap(as("QW_SQL", "<table>Q7SRV.TNODELST</table><sql>UPDATE Q7SRV.TNODELST SET NODELIST = "
                                     "\"AUD_List2\" WHERE NODE = \"AUD_N1\"</sql>")); }},
      {"insert", [] { soap(as("QW_Get", "<table>Q7SRV.TNODELST</table><action>insert</action><row>"
                                        "<column name=\"NODE\">AUD_N3</column><column name=\"NODELIST\">AUD_S</column>"
                                        "</row>")); }},
      {"delete", [] { soap(as("QW_Get", "<table>Q7SRV.TNODELST</table><action>delete</action>"
                                        "<filter>NODELIST;EQ;AUD_S</filter>")); }},
      {"QW_Alert", [] { soap(as("QW_Alert", "<name>AUD_Sit</name><source>E2E_N20</source><item>/a</item>")); }},
      {"QW_Acknowledge", [] { soap(as("QW_Acknowledge", "<name>AUD_Sit</name>")); }},
      {"QW_WTO", [] { soap(as("QW_WTO", "<data>audit me</data><severity>2</severity><category>aud</category>")); }},
      {"QW_Thresholds", [] { soap(as("QW_Thresholds", "<target>Primary:web1:LZ</target><name>Disk_Full</name>"
                                                      "<thresholdname>Demo_Disk.Used_MB</thresholdname>"
                                                      "<thresholdvalue>90</thresholdvalue>")); }},
      {"QW_Activate", [] { soap(as("QW_Activate", "<name>High_CPU</name><type>situation</type>")); }},
      {"QW_Deactivate", [] { soap(as("QW_Deactivate", "<name>High_CPU</name><type>situation</type>")); }},
      {"insert", [] { get("action=insert&table=Q7SRV.TNODELST&filter1=NODE%3BEQ%3BAUD_N2&filter2=NODELIST%3BEQ%3BAUD_Q"); }},
      {"delete", [] { get("action=delete&table=Q7SRV.TNODELST&filter1=NODELIST%3BEQ%3BAUD_Q"); }},
      {"addhub", [] { get("action=addhub&qrvname=AUD_Q&servicename=audsvc&aliasname=AUD_HUB"); }},
      {"delhub", [] { get("action=delhub&DelHubList=%231"); }},
  };
  // One change at a time, each waited for, so that the next record in the file can be assigned to
  // the change that caused it.
  for (const Change& change : changes) {
    size_t before = Lines(ReadFile(auditLog)).size();
    change.make();
    std::vector<std::string> all;
    bool seen = Eventually([&] {
      all = Lines(ReadFile(auditLog));
      return all.size() > before;
    });
    ASSERT_TRUE(seen) << change.what;
    // `before` was the number of lines, so it is also the index of the first line added by this
    // change.
    std::string record = all[before];
    // The leading space and the fixed run of fields pin the order of the record: user, client,
    // hub, what, status. A change that was refused or failed would not show status=0 and so fails
    // here.
    EXPECT_NE(record.find(" audit user=sysadmin client=127.0.0.1 hub=HUB_LOCAL what=" + std::string(change.what) +
                          " status=0"),
              std::string::npos)
        << record;
  }
  // The statement is in the record; a query to the same tables is not a change.
  std::string text = ReadFile(auditLog);
  // Quotes inside the statement appear in the record with a backslash before them, so the text
  // searched for holds \"AUD_N1\" with the backslashes.
  EXPECT_NE(text.find("statement=\"INSERT INTO Q7SRV.TNODELST (NODE, NODELIST) VALUES (\\\"AUD_N1\\\""),
            std::string::npos) << text;
  // Asks the database itself, so that the audited delete is known to have removed the AUD_S row
  // and not just to have been recorded.
  EXPECT_EQ(hub->count("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODELIST = \"AUD_S\""), 0);
  size_t count = Lines(text).size();
  soap(as("QW_Get", "<table>Q7SRV.TNODELST</table><column>NODE</column>"));
  EXPECT_EQ(Lines(ReadFile(auditLog)).size(), count);

  // Refused log-ons, by SOAP and by Basic authentication.
  soap(as("QW_Get", "<table>Q7SRV.TNODELST</table>", "Wrong-pw-1"));
  get("action=start&table=Q7SRV.TNODELST", "Wrong-pw-2");
  // Two refusals follow the counted lines, one record each, hence count + 2.
  ASSERT_TRUE(Eventually([&] { return Lines(ReadFile(auditLog)).size() >= count + 2; }));
  text = ReadFile(auditLog);
  // This counts over the whole file, so the 2 holds for a hub that has refused no other log-on of
  // this user since its audit file was begun.
  EXPECT_EQ(Occurrences(text, "user=sysadmin client=127.0.0.1 hub=HUB_LOCAL what=logon-failed status=1005"), 2u)
      << text;

  // User changes made with the host's own command are audited in the same file.
  std::string binary = WEBSQL_BINARY_DIR "/hosts/hub/websql-hub";
  std::string home = hub->home();
  // The order add, passwd, del is required: the later verbs need the user that the first one
  // creates.
  for (const char* verb : {"add", "passwd", "del"}) {
    std::string word = verb;
    // WGX_AUDIT_LOG is removed from the environment, so the command has to find the audit file
    // through hub.conf in the given home. The password comes in by standard input and stays off
    // the program's argument list.
    std::string command = "echo 'Audit-Pw-77' | env -u WGX_AUDIT_LOG '" + binary + "' user " + word +
                          " auditor --password-stdin --home '" + home + "'";
    // Deleting takes no password, so this form has neither the pipe nor --password-stdin.
    if (word == "del") command = "env -u WGX_AUDIT_LOG '" + binary + "' user del auditor --home '" + home + "'";
    std::string out;
    EXPECT_EQ(shell(command, &out), 0) << out;
  }
  // No polling is needed here: the commands have already ended when shell() returns.
  text = ReadFile(auditLog);
  for (const char* what : {"user-add", "user-passwd", "user-del"})
    EXPECT_NE(text.find(std::string("client=local hub=HUB_LOCAL what=") + what + " status=0 statement=\"user auditor\""),
              std::string::npos)
        << text;
  // The "<password>" entry catches a record that copied a whole SOAP request, even where the
  // password itself was masked.
  for (const char* secret : {kE2EPassword, "Wrong-pw-1", "Wrong-pw-2", "Audit-Pw-77", "<password>"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST_F(Operations, SighupReopensTheLogFiles) {
  HttpGet(hub->url("/health"));
  get("action=insert&table=Q7SRV.TNODELST&filter1=NODE%3BEQ%3BHUP_N0&filter2=NODELIST%3BEQ%3BHUP_List");
  // Both files must exist before they can be renamed, and they may appear slightly later than the
  // replies.
  ASSERT_TRUE(Eventually([&] { return fs::exists(accessLog) && fs::exists(auditLog); }));
  // Renaming does not affect a file that is already open: a process holding it goes on writing to
  // the .1 name until it opens the path again.
  fs::rename(accessLog, accessLog + ".1");
  fs::rename(auditLog, auditLog + ".1");
  ASSERT_EQ(kill(hub->pid(), SIGHUP), 0);
  // kill() returning 0 says only that the signal was sent. The requests below must wait for this
  // message, or their lines could still land in the renamed files.
  ASSERT_TRUE(Eventually([&] { return hub->log().find("SIGHUP received, log files reopened") != std::string::npos; }))
      << hub->log();
  // The hub runs on, writing into new files.
  EXPECT_EQ(HttpGet(hub->url("/health")).status, 200);
  get("action=insert&table=Q7SRV.TNODELST&filter1=NODE%3BEQ%3BHUP_N1&filter2=NODELIST%3BEQ%3BHUP_List");
  // The quoted name with a space on each side is the method field of an access line, so a path
  // containing "health" does not satisfy it.
  ASSERT_TRUE(Eventually([&] { return ReadFile(accessLog).find(" \"health\" ") != std::string::npos; }));
  ASSERT_TRUE(Eventually([&] { return ReadFile(auditLog).find("what=insert") != std::string::npos; }));
  // Two requests were made on each side of the signal, a health check and an insert, so each
  // access file holds two lines. This counts on a hub that served nothing else before the test.
  EXPECT_EQ(Lines(ReadFile(accessLog)).size(), 2u) << ReadFile(accessLog);
  EXPECT_EQ(Lines(ReadFile(accessLog + ".1")).size(), 2u) << ReadFile(accessLog + ".1");
  // HUP_N1 was inserted after the reopening, so it belongs in the new audit file and must be
  // absent from the old one.
  EXPECT_EQ(ReadFile(auditLog + ".1").find("HUP_N1"), std::string::npos);
  EXPECT_NE(ReadFile(auditLog).find("HUP_N1"), std::string::npos) << ReadFile(auditLog);
}

// A hub of the hub list whose data server cannot be opened makes the gateway unhealthy.
TEST(Health, UnreachableDataServerAnswers503) {
  HubProcess hub(false);
  // The hub list and the data server table are written before start(), so that the hub already
  // knows the second hub when it comes up.
  fs::create_directories(hub.home() + "/HTML");
  std::ofstream(hub.home() + "/HTML/wgxxhubs.xml")
      << "<ENTERPRISE>\n<HUB>\n<QRV_Name>GONE_QRV</QRV_Name>\n<Service_Name>gone</Service_Name>\n"
         "<Alias>GONE</Alias>\n</HUB>\n</ENTERPRISE>\n";
  // The folder `missing` is never created. SQLite can create a database file but not its parent
  // folder, so opening this one fails.
  std::ofstream(hub.home() + "/dataservers.txt") << "GONE_QRV GONE_NODE sqlite:" << hub.home() << "/missing/gone.db\n";
  // An unreachable entry in the hub list must not keep the gateway from starting; it shows in the
  // answers below instead.
  ASSERT_TRUE(hub.start()) << hub.log();
  CurlReply health = HttpGet(hub.url("/health"));
  EXPECT_EQ(health.status, 503) << health.body;
  EXPECT_NE(health.body.find("unavailable\n"), std::string::npos) << health.body;
  EXPECT_NE(health.body.find("GONE unreachable ("), std::string::npos) << health.body;
  // The reachable hub is still listed, so an operator can tell from the 503 body which of the hubs
  // is down.
  EXPECT_NE(health.body.find("HUB_LOCAL reachable"), std::string::npos) << health.body;
  // Not ready either: a load balancer sends its work elsewhere.
  CurlReply ready = HttpGet(hub.url("/ready"));
  EXPECT_EQ(ready.status, 503) << ready.body;
  EXPECT_EQ(ready.body.rfind("not ready\n", 0), 0u) << ready.body;
  EXPECT_NE(ready.body.find("GONE unreachable ("), std::string::npos) << ready.body;
  std::map<std::string, double> metrics = samples(HttpGet(hub.url("/metrics")).body);
  EXPECT_GE(metrics["websql_dataserver_errors_total"], 1);
  // Either outcome name is accepted for the 503. The one that is absent reads as 0 through
  // operator[], so the sum is at least 1 if one of them was counted.
  EXPECT_GE(metrics["websql_requests_total{method=\"health\",outcome=\"rejected\"}"] +
                metrics["websql_requests_total{method=\"health\",outcome=\"error\"}"],
            1);
  EXPECT_TRUE(hub.stopCleanly());
}

// A certificate and key made for the test: cert.pem (127.0.0.1), key.pem, and other.pem, a
// key that belongs to no certificate.
class Tls : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "websql-tls-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the writable buffer of the string,
    // and it returns that same buffer.
    dir = mkdtemp(&pattern[0]);
    std::string out;
    // -nodes leaves the key without a passphrase, so the hub can load it unattended. The
    // subjectAltName entry is needed because clients check an IP address in a URL against the
    // certificate's IP names.
    ASSERT_EQ(shell("cd '" + dir + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem "
                    "-days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 && "
                    "openssl genrsa -out other.pem 2048", &out), 0) << out;
  }
  void TearDown() override { fs::remove_all(dir); }
  // A hub with these TLS lines in its hub.conf.
  static void configure(HubProcess* hub, const std::string& lines) {
    std::ofstream(hub->home() + "/hub.conf", std::ios::app) << lines;
  }
  std::string dir;
};

TEST_F(Tls, WrongSettingsRefuseToStartWithTheReason) {
  struct Case {
    std::string lines;
    const char* reason;
  };
  // In turn: a certificate alone, a key alone, a readable pair that does not belong together, and
  // a certificate file that does not exist.
  const Case cases[] = {
      {"WGX_TLS_CERT=" + dir + "/cert.pem\n", "WGX_TLS_CERT is set but WGX_TLS_KEY is not"},
      {"WGX_TLS_KEY=" + dir + "/key.pem\n", "WGX_TLS_KEY is set but WGX_TLS_CERT is not"},
      {"WGX_TLS_CERT=" + dir + "/cert.pem\nWGX_TLS_KEY=" + dir + "/other.pem\n",
       "the TLS key does not match the certificate"},
      {"WGX_TLS_CERT=" + dir + "/none.pem\nWGX_TLS_KEY=" + dir + "/key.pem\n", "cannot be read"},
  };
  for (const Case& c : cases) {
    // Each case gets a new hub, so neither the settings nor the log of one case can satisfy the
    // next.
    HubProcess hub(false);
    configure(&hub, c.lines);
    EXPECT_FALSE(hub.start()) << c.lines;
    EXPECT_NE(hub.log().find(c.reason), std::string::npos) << hub.log();
  }
}

TEST_F(Tls, HttpsWithTls12AtLeastAndTheCliWithItsCaFile) {
  HubProcess hub(true, E2EExtraSql());
  configure(&hub, "WGX_TLS_CERT=" + dir + "/cert.pem\nWGX_TLS_KEY=" + dir + "/key.pem\n");
  ASSERT_TRUE(hub.start()) << hub.log();
  ASSERT_EQ(hub.addUser(kE2EUser, kE2EPassword), 0);
  std::string base = "https://127.0.0.1:" + std::to_string(hub.port());
  std::string out;
  // The certificate is self-signed, so it serves as its own CA file for the client.
  EXPECT_EQ(shell("curl -s --cacert '" + dir + "/cert.pem' '" + base + "/health'", &out), 0) << out;
  EXPECT_EQ(out, "ok\nHUB_LOCAL reachable\n");
  // The minimum and the maximum together pin the connection to TLS 1.2, which would otherwise be
  // negotiated upwards where both sides can.
  EXPECT_EQ(shell("curl -s --tlsv1.2 --tls-max 1.2 --cacert '" + dir + "/cert.pem' '" + base + "/health'", &out), 0);
  // TLS 1.1 and older are refused by the server (the client is allowed to offer them here).
  EXPECT_NE(shell("curl -s --tlsv1.1 --tls-max 1.1 --ciphers 'DEFAULT@SECLEVEL=0' --cacert '" + dir + "/cert.pem' '" +
                  base + "/health'", &out), 0);
  // A second client confirms the refusal. The empty line from echo ends its input, so s_client
  // does not wait for the terminal. Security level 0 is what lets a current OpenSSL client offer
  // TLS 1.1 at all; otherwise the failure could come from the client.
  EXPECT_NE(shell("echo | openssl s_client -connect 127.0.0.1:" + std::to_string(hub.port()) +
                  " -tls1_1 -cipher 'DEFAULT@SECLEVEL=0'", &out), 0) << out;
  // Plain HTTP to the TLS port gets no answer of the gateway.
  EXPECT_EQ(HttpGet("http://127.0.0.1:" + std::to_string(hub.port()) + "/health").body.find("reachable"),
            std::string::npos);

  // websql-cli trusts the hub's certificate with --cacert (or WEBSQL_CA), not without.
  std::string list = std::string("editsystemlist -l ") + kE2EList + " -a E2E_N05 -f";
  CliRun with = RunCli(base + "/soap", kE2EUser, kE2EPassword, "--cacert '" + dir + "/cert.pem' " + list);
  EXPECT_EQ(with.status, 0) << with.output;
  // The same command without a CA file: status 3 is the failure to trust the server, distinct from
  // the 10 expected below for a CA file that cannot be read.
  CliRun without = RunCli(base + "/soap", kE2EUser, kE2EPassword, list);
  EXPECT_EQ(without.status, 3) << without.output;
  // The variable is set in this process so that the CLI started next inherits it, and it is
  // removed straight afterwards so that the last run depends on its --cacert option alone.
  setenv("WEBSQL_CA", (dir + "/cert.pem").c_str(), 1);
  CliRun byEnvironment = RunCli(base + "/soap", kE2EUser, kE2EPassword,
                                std::string("editsystemlist -l ") + kE2EList + " -d E2E_N05 -f");
  unsetenv("WEBSQL_CA");
  EXPECT_EQ(byEnvironment.status, 0) << byEnvironment.output;
  CliRun missingCa = RunCli(base + "/soap", kE2EUser, kE2EPassword, "--cacert '" + dir + "/none.pem' " + list);
  EXPECT_EQ(missingCa.status, 10) << missingCa.output;
  EXPECT_NE(missingCa.output.find("cannot be read"), std::string::npos) << missingCa.output;
  EXPECT_TRUE(hub.stopCleanly());
}

// cmake --install lays out a prefix whose hub runs without any setting pointing back at the
// build, and whose programs hold no path of the build or source tree.
TEST(Install, InstalledHubRunsFromItsPrefix) {
  std::string pattern = (fs::temp_directory_path() / "websql-install-XXXXXX").string();
  // The prefix is a new random folder, so a path to it found in the installed files must have come
  // from this installation and not from the build's configuration.
  std::string prefix = mkdtemp(&pattern[0]);
  std::string out;
  ASSERT_EQ(shell("cmake --install '" WEBSQL_BINARY_DIR "' --prefix '" + prefix + "'", &out), 0) << out;
  for (const char* file : {"bin/websql-hub", "bin/websql-cli", "lib/libwebsql.so", "share/websql/html/default.htm",
                           "share/websql/attrlib/system.atr", "share/websql/schema/hub.sql",
                           "share/websql/messages/clqeditsystemlistErr.xml",
                           "lib/systemd/system/websql-hub.service"})
    EXPECT_TRUE(fs::exists(prefix + "/" + file)) << file;
  std::string unit = ReadFile(prefix + "/lib/systemd/system/websql-hub.service");
  EXPECT_NE(unit.find("ExecStart=" + prefix + "/bin/websql-hub start --home /var/lib/websql"), std::string::npos)
      << unit;
  EXPECT_NE(unit.find("ExecReload=/bin/kill -HUP $MAINPID"), std::string::npos);
  EXPECT_NE(unit.find("User=websql"), std::string::npos);
  EXPECT_NE(unit.find("Restart=on-failure"), std::string::npos);
  for (const char* file : {"bin/websql-hub", "bin/websql-cli", "lib/libwebsql.so"}) {
    std::string copy = prefix + "/stripped";
    // Debug information records source and build paths as a matter of course, so it is removed
    // from a copy before the strings are searched. The installed file stays as it is.
    ASSERT_EQ(shell("objcopy --strip-debug '" + prefix + "/" + file + "' '" + copy + "'", &out), 0) << out;
    shell("strings '" + copy + "'", &out);
    EXPECT_EQ(out.find(WEBSQL_BINARY_DIR), std::string::npos) << file;
    // Source file names may stand in assertion and sanitizer reports; no source folder may
    // be used as a place to find files in.
    for (const std::string& line : Lines(out)) {
      if (line.find(WEBSQL_SOURCE_DIR) == std::string::npos) continue;
      // A line that ends in .cpp or .h passes, such as the source folder followed by /a/b.cpp; the
      // source folder followed by /share/html does not.
      bool sourceFile = std::regex_search(line, std::regex(R"(\.(cpp|h)$)"));
      EXPECT_TRUE(sourceFile) << file << ": " << line;
    }
    fs::remove(copy);
  }
  // The installed hub, with nothing of the build in its environment.
  std::string home = prefix + "/home";
  std::string log = prefix + "/hub.log";
  std::string binary = prefix + "/bin/websql-hub";
  // The hub is started by hand with fork and exec, which gives full control over its environment
  // and the pid for the signal and the wait below.
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The hub's standard error goes to the log file, where the parent looks for the port.
    dup2(fd, 2);
    // This list replaces the inherited environment completely. Port 0 lets the system choose a
    // free port, so the test cannot collide with another listener.
    char* environment[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("WGX_HTTP_PORT=0"),
                           const_cast<char*>("WGX_HTTP_ADDRESS=127.0.0.1"), nullptr};
    // execle takes the environment after the null that ends the arguments. The cast is needed
    // because a bare nullptr or 0 in a variadic call need not be passed as a char pointer.
    execle(binary.c_str(), "websql-hub", "start", "--home", home.c_str(), static_cast<char*>(nullptr), environment);
    // Reached only if the exec failed. _exit skips the exit handlers and stream buffers copied
    // from the test process, which would otherwise run or be written twice.
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  const std::string mark = "listening on http://127.0.0.1:";
  ASSERT_TRUE(Eventually([&] { return ReadFile(log).find(mark) != std::string::npos; })) << ReadFile(log);
  std::string text = ReadFile(log);
  int port = atoi(text.c_str() + text.find(mark) + mark.size());
  // The log names the library actually loaded, which shows that the program found the installed
  // copy and not the one in the build tree.
  EXPECT_NE(text.find("library " + prefix + "/lib/libwebsql.so"), std::string::npos) << text;
  CurlReply health = HttpGet("http://127.0.0.1:" + std::to_string(port) + "/health");
  EXPECT_EQ(health.status, 200) << health.body;
  // The test never made this home folder, so the page and the database were put there by the hub's
  // first start.
  EXPECT_TRUE(fs::exists(home + "/HTML/default.htm"));
  EXPECT_TRUE(fs::exists(home + "/data/hub.db"));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  // Both conditions are needed: a hub ended by the signal itself has no exit status, and one that
  // shut down with an error has a nonzero one.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(log);
  if (shell("command -v systemd-analyze >/dev/null") == 0) {
    // The unit's own syntax (the user websql need not exist here).
    shell("systemd-analyze verify '" + prefix + "/lib/systemd/system/websql-hub.service'", &out);
    // The exit status of the verification is ignored, because it can fail for reasons of this
    // machine, such as the missing user. Just the two messages about unknown names count.
    EXPECT_EQ(out.find("Unknown key"), std::string::npos) << out;
    EXPECT_EQ(out.find("Unknown section"), std::string::npos) << out;
  }
  fs::remove_all(prefix);
}

}  // namespace
