// Refusals of a live hub with access lists: the hub list file is never served, under any
// name that reaches it; a valid user in no list is refused only after the password check
// (a wrong password is a log-on failure, whoever the user); a flood of wrong passwords
// is summarised in the audit records; and a computed value longer than its column's
// first buffer is answered whole, or with a fault, never as an empty success.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/soap_answers.h"
#include "tests/support/files.h"
#include "tests/support/polling.h"
#include "tests/support/text_cuts.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnlisted = "none";
constexpr const char* kUnlistedPassword = "None-pw-3";
// The hub list file under a name of the operator's choosing.
constexpr const char* kHubFile = "access-hubs.xml";

class Refusals : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    hub = new HubProcess(true, E2EExtraSql());
    auditLog = hub->home() + "/audit.log";
    const std::string html = hub->home() + "/HTML";
    fs::copy(WEBSQL_SOURCE_DIR "/html", html, fs::copy_options::recursive);
    // The local hub with its access lists: sysadmin may update, eve query; "none" is a
    // valid user in no list.
    const std::string lists =
        "<ENTERPRISE>\n<HUB>\n<QRV_Name>HUB_LOCAL</QRV_Name>\n<Service_Name>soap</Service_Name>\n<Alias>soap</Alias>\n"
        "<Access>\n<Query><User>eve</User></Query>\n<Update><User>sysadmin</User></Update>\n</Access>\n</HUB>\n"
        "</ENTERPRISE>\n";
    for (const std::string& name : {std::string(kHubFile), "_" + std::string(kHubFile) + "~",
                                    "_" + std::string(kHubFile), std::string("wgxxhubs.xml"),
                                    std::string("_wgxxhubs.xml~")})
      std::ofstream(html + "/" + name) << lists;
    // Another name for the same file.
    link((html + "/" + kHubFile).c_str(), (html + "/published.xml").c_str());
    std::ofstream(hub->home() + "/hub.conf", std::ios::app)
        << "WGX_HUB_FILE=" << kHubFile << "\nWGX_AUDIT_LOG=" << auditLog << "\n"
        << "WGX_AUDIT_REFUSALS=3\nWGX_AUDIT_REFUSAL_INTERVAL=2\n";
    ASSERT_TRUE(hub->start()) << hub->log();
    ASSERT_EQ(hub->addUser(kE2EUser, kE2EPassword), 0);
    ASSERT_EQ(hub->addUser(kE2EOtherUser, kE2EOtherPassword), 0);
    ASSERT_EQ(hub->addUser(kUnlisted, kUnlistedPassword), 0);
  }
  static void TearDownTestSuite() {
    EXPECT_TRUE(hub->stopCleanly());
    delete hub;
    hub = nullptr;
  }
  static std::string as(const std::string& method, const std::string& inner, const std::string& user = kE2EUser,
                        const std::string& password = kE2EPassword) {
    return "<" + method + "><userid>" + user + "</userid><password>" + password + "</password>" + inner + "</" +
           method + ">";
  }
  static std::string soap(const std::string& body) { return SoapCall(hub->url("/soap/"), body); }
  static inline HubProcess* hub = nullptr;
  static inline std::string auditLog;
};

TEST_F(Refusals, TheHubListFileIsNeverServed) {
  const char* names[] = {"wgxxhubs.xml",   "WGXXHUBS.XML",   "WgxXHubs.xml",   "access-hubs.xml", "ACCESS-HUBS.XML",
                         "_access-hubs.xml", "_access-hubs.xml~", "_wgxxhubs.xml", "_wgxxhubs.xml~", "published.xml"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    CurlReply reply = HttpGet(hub->url(std::string("/soap/") + name));
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body.find("<User>"), std::string::npos) << reply.body;
    EXPECT_EQ(reply.body.find("ENTERPRISE"), std::string::npos) << reply.body;
    // Answered as a missing file would be.
    EXPECT_NE(reply.body.find(" not found</H3>"), std::string::npos) << reply.body;
    CurlReply styled = HttpGet(hub->url(std::string("/soap/") + name + "?xsl=a.xsl"));
    EXPECT_EQ(styled.status, 404);
    EXPECT_NE(styled.body.find("<error>Not found</error>"), std::string::npos) << styled.body;
  }
  // The pages are served as before.
  CurlReply page = HttpGet(hub->url("/soap/default.htm"));
  EXPECT_EQ(page.status, 200);
}

TEST_F(Refusals, AUserInNoListIsRefusedAfterThePasswordCheck) {
  const std::string query = "<table>Q7SRV.TNODELST</table><column>NODE</column>";
  // Listed users with the right password are served, and the lists still bind them.
  EXPECT_EQ(SoapFault(soap(as("QW_Get", query))), "");
  EXPECT_EQ(SoapFault(soap(as("QW_Get", query, kE2EOtherUser, kE2EOtherPassword))), "");
  EXPECT_EQ(SoapFault(soap(as("QW_SQL",
                              "<table>Q7SRV.TNODELST</table><sql>DELETE FROM Q7SRV.TNODELST WHERE NODE = "
                              "\"nothing\"</sql>",
                              kE2EOtherUser, kE2EOtherPassword))),
            "Hub User Access List Validation Failed.");

  // The right password of a user in no list: refused by the lists.
  EXPECT_EQ(SoapFault(soap(as("QW_Get", query, kUnlisted, kUnlistedPassword))),
            "Hub User Access List Validation Failed.");
  // A wrong password is a wrong password, listed or not: the log-on refuses it, and the
  // refusal is in the audit records.
  size_t before = Lines(ReadFile(auditLog)).size();
  EXPECT_EQ(SoapFault(soap(as("QW_Get", query, kUnlisted, "Wrong-pw-9"))), "QRV logon validation failed.");
  EXPECT_EQ(SoapFault(soap(as("QW_Get", query, "nobody", "Wrong-pw-9"))), "QRV logon validation failed.");
  EXPECT_EQ(SoapFault(soap(as("QW_Get", query, kE2EOtherUser, "Wrong-pw-9"))), "QRV logon validation failed.");
  ASSERT_TRUE(Eventually([&] { return Lines(ReadFile(auditLog)).size() >= before + 3; }));
  std::string text = ReadFile(auditLog);
  EXPECT_NE(text.find("audit user=none client=127.0.0.1 hub=soap what=logon-failed status=1005"), std::string::npos)
      << text;

  // The query-string requests: the credentials first (401 for a wrong password), then
  // the lists.
  const std::string start = "/soap/?action=start&table=Q7SRV.TNODELST&column=NODE";
  EXPECT_EQ(HttpGet(hub->url(start), kUnlisted, "Wrong-pw-9").status, 401);
  CurlReply unlisted = HttpGet(hub->url(start), kUnlisted, kUnlistedPassword);
  EXPECT_EQ(unlisted.body.find("<ROW>"), std::string::npos) << unlisted.body;
  EXPECT_NE(unlisted.body.find("<TD>6</TD><TD>Unable to start request.</TD>"), std::string::npos) << unlisted.body;
  CurlReply listed = HttpGet(hub->url(start), kE2EOtherUser, kE2EOtherPassword);
  EXPECT_NE(listed.body.find("<ROW>"), std::string::npos) << listed.body;
}

TEST_F(Refusals, AFloodOfWrongPasswordsIsSummarised) {
  const int kTries = 20;
  const std::string query = "<table>Q7SRV.TNODELST</table><column>NODE</column>";
  for (int i = 0; i < kTries; ++i) {
    EXPECT_EQ(SoapFault(soap(as("QW_Get", query, "flood", "Wrong-pw-" + std::to_string(i)))),
              "QRV logon validation failed.");
  }
  const std::regex single(R"(^\S+ audit user=flood client=127\.0\.0\.1 hub=soap what=logon-failed status=1005$)");
  const std::regex summary(
      R"(^\S+ audit user=flood client=127\.0\.0\.1 hub=soap what=logon-failed status=1005 repeated=(\d+)$)");
  int singles = 0;
  long repeated = 0;
  // Every refusal is a record of its own or counted in a summary, written by the end of
  // the interval (2 s) without any further request.
  bool whole = Eventually([&] {
    singles = 0;
    repeated = 0;
    for (const std::string& line : Lines(ReadFile(auditLog))) {
      std::smatch m;
      if (std::regex_match(line, single)) ++singles;
      if (std::regex_match(line, m, summary)) repeated += std::stol(m[1]);
    }
    return singles + repeated == kTries;
  });
  EXPECT_TRUE(whole) << singles << " + " << repeated << "\n" << ReadFile(auditLog);
  EXPECT_GT(repeated, 0);
  EXPECT_LT(singles, kTries);
}

TEST_F(Refusals, AComputedValuePastItsFirstBufferIsAnsweredWhole) {
  // Up to 48,400 bytes of "0123456789", one piece per pair of node status rows.
  auto statement = [](int bytes) {
    return "<table>Q7SRV.INODESTS</table><sql>SELECT substr(group_concat(\"0123456789\", \"\"), 1, " +
           std::to_string(bytes) + ") AS list FROM Q7SRV.INODESTS a, Q7SRV.INODESTS b</sql>";
  };
  for (int bytes : {20786, 40000}) {
    std::string expected;
    while (static_cast<int>(expected.size()) < bytes) expected += "0123456789";
    expected.resize(static_cast<size_t>(bytes));
    for (const char* method : {"QW_SQL", "QW_Get"}) {
      SCOPED_TRACE(std::string(method) + " " + std::to_string(bytes));
      std::string answer = soap(as(method, statement(bytes)));
      EXPECT_EQ(SoapFault(answer), "");
      EXPECT_NE(answer.find(">" + expected + "</"), std::string::npos) << answer.substr(0, 400);
      EXPECT_EQ(answer.find("<list></list>"), std::string::npos);
    }
  }
  // Longer than the database makes a value: a fault, never an empty success.
  std::string piece(60, 'x');
  std::string tooLong = soap(as("QW_SQL", "<table>Q7SRV.INODESTS</table><sql>SELECT group_concat(\"" + piece +
                                              "\", \"\") AS list FROM Q7SRV.INODESTS a, Q7SRV.INODESTS b, "
                                              "Q7SRV.INODESTS c</sql>"));
  EXPECT_NE(SoapFault(tooLong), "") << tooLong.substr(0, 400);
  EXPECT_EQ(tooLong.find("<list></list>"), std::string::npos);
}

}  // namespace
