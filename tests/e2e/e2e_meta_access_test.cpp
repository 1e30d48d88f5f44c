// Who may run meta requests on a live validating hub with access lists, and what their
// sub-requests may reach: users in no list, query users and update users; export files
// kept away from the files the hub reads and from the file server; persisted requests of
// other users; persisted sub-requests counted and parked; audit records and access lines
// of changes made through meta requests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/loopback_servers.h"
#include "tests/e2e/support/soap_answers.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

struct User {
  const char* name;
  const char* password;
};
const User kUpd{"upd", "Upd-pw-1"};     // update list
const User kUpd2{"upd2", "Upd2-pw-1"};  // update list: another user's handles are not its own
const User kBulk{"bulk", "Bulk-pw-1"};  // update list: many persisted requests
const User kQry{"qry", "Qry-pw-1"};     // query list
const User kNone{"none", "None-pw-1"};  // a valid user in no list

std::string login(const User& user) {
  return std::string("<userid>") + user.name + "</userid><password>" + user.password + "</password>";
}

// The hub list file: the local service (alias soap) with its access lists.
const char* const kHubList =
    "<ENTERPRISE>\n<HUB>\n<QRV_Name>HUB_LOCAL</QRV_Name>\n<Alias>soap</Alias>\n"
    "<Access><Query><User>qry</User></Query><Update><User>upd</User><User>upd2</User><User>bulk</User></Update>"
    "</Access>\n</HUB>\n</ENTERPRISE>\n";

// A QW_Get of the mount points of one managed system (web2 has one disk, web1 two).
std::string get(const std::string& target, const std::string& attributes = "", const std::string& logOn = "") {
  return "<QW_Get" + attributes + ">" + logOn + "<table>DEMO.DISK</table><column>MOUNTPT</column><target>" + target +
         "</target></QW_Get>";
}

std::string envelope(const std::string& method) {
  return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>" + method +
         "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The value of a gauge line "NAME VALUE" of the metrics page, -1 when it is missing.
double gauge(const std::string& metrics, const std::string& name) {
  size_t at = metrics.find("\n" + name + " ");
  return at == std::string::npos ? -1 : std::stod(metrics.substr(at + name.size() + 2));
}

size_t openDescriptors(pid_t pid) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// A copy of the shipped pages with the hub list file, laid out before the hub starts (a
// home's existing document directory is kept as it is).
void layOutPages(HubProcess* hub, const std::string& hubList) {
  fs::copy(WEBSQL_SOURCE_DIR "/html", hub->home() + "/HTML", fs::copy_options::recursive);
  if (!hubList.empty()) WriteFile(hub->home() + "/HTML/wgxxhubs.xml", hubList);
}

class MetaAccess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    smtp = new SmtpServer;
    ASSERT_TRUE(smtp->start());
    hub = new HubProcess(true, E2EExtraSql());
    layOutPages(hub, kHubList);
    auditLog = hub->home() + "/audit.log";
    accessLog = hub->home() + "/access.log";
    std::ofstream(hub->home() + "/hub.conf", std::ios::app)
        << "WGX_MAIL_SERVERS=127.0.0.1:" << smtp->port() << "\nWGX_MAX_PERSISTED_PER_USER=20\n"
        << "WGX_AUDIT_LOG=" << auditLog << "\nWGX_ACCESS_LOG=" << accessLog << "\n";
    ASSERT_TRUE(hub->start()) << hub->log();
    for (const User& user : {kUpd, kUpd2, kBulk, kQry, kNone}) ASSERT_EQ(hub->addUser(user.name, user.password), 0);

    // A hub whose operator lists the document directory, the attribute folder and the home
    // itself as export folders, and a folder for exports inside the document directory.
    listed = new HubProcess(true, E2EExtraSql());
    layOutPages(listed, "");
    fs::create_directories(listed->home() + "/HTML/reports");
    std::ofstream(listed->home() + "/hub.conf", std::ios::app)
        << "WGX_EXPORT_DIRS=export HTML HTML/reports attrlib " << listed->home() << "\n";
    ASSERT_TRUE(listed->start()) << listed->log();
    ASSERT_EQ(listed->addUser(kUpd.name, kUpd.password), 0);
  }
  static void TearDownTestSuite() {
    EXPECT_TRUE(hub->stopCleanly());
    EXPECT_TRUE(listed->stopCleanly());
    delete hub;
    delete listed;
    delete smtp;
  }
  static std::string call(const std::string& body) { return SoapCall(hub->url("/soap/"), body); }
  static std::string meta(const char* method, const User& user, const std::string& inner) {
    return call(std::string("<") + method + ">" + login(user) + inner + "</" + method + ">");
  }
  static std::string exportAs(const User& user, const std::string& file, const std::string& inner) {
    return meta("QW_Export", user, "<filename>" + file + "</filename>" + inner);
  }
  static std::string home(const std::string& name) { return hub->home() + "/" + name; }

  static inline HubProcess* hub = nullptr;
  static inline HubProcess* listed = nullptr;
  static inline SmtpServer* smtp = nullptr;
  static inline std::string auditLog;
  static inline std::string accessLog;
};

const char* const kRefused = "Hub User Access List Validation Failed.";

TEST_F(MetaAccess, AUserInNoListRunsNoMetaMethodAndRewritesNothing) {
  std::string before = ReadFile(home("HTML/wgxxhubs.xml"));
  // The hub list without access lists, posted as an export over the hub list file.
  std::string rewrite = exportAs(kNone, "wgxxhubs.xml",
                                 "<request><insert><ENTERPRISE><HUB><QRV_Name>HUB_LOCAL</QRV_Name><Alias>soap</Alias>"
                                 "</HUB></ENTERPRISE></insert></request>");
  EXPECT_EQ(SoapFault(rewrite), kRefused) << rewrite;
  std::string page = exportAs(kNone, "login.htm", "<request><insert><html>owned</html></insert></request>");
  EXPECT_EQ(SoapFault(page), kRefused) << page;
  EXPECT_EQ(ReadFile(home("HTML/wgxxhubs.xml")), before);
  EXPECT_EQ(ReadFile(home("HTML/login.htm")).find("owned"), std::string::npos);
  EXPECT_FALSE(fs::exists(home("export/wgxxhubs.xml")));
  WriteFile(home("HTML/none-get.xml"), envelope(get("Primary:web2:LZ")));
  size_t mails = smtp->mails().size();
  const std::string inner = "<filename>none-get.xml</filename><server>127.0.0.1:" + std::to_string(smtp->port()) +
                            "</server><sender>a@example.com</sender><receiver>b@example.com</receiver>"
                            "<request endpoint=\"" + hub->url("/soap/") + "\">" + envelope(get("Primary:web2:LZ")) +
                            "</request><request>" + get("Primary:web2:LZ") + "</request>";
  for (const char* method : {"QW_Export", "QW_EMail", "QW_Redirect", "QW_Execute"}) {
    std::string a = meta(method, kNone, inner);
    EXPECT_EQ(SoapFault(a), kRefused) << method << "\n" << a;
    EXPECT_EQ(a.find("<ROW>"), std::string::npos) << method << "\n" << a;
    // The log-on comes first: a wrong password is refused as such, also for a user in no list.
    std::string wrong = call(std::string("<") + method + "><userid>none</userid><password>wrong</password>" + inner +
                             "</" + method + ">");
    EXPECT_EQ(SoapFault(wrong), "QRV logon validation failed.") << method << "\n" << wrong;
  }
  EXPECT_EQ(smtp->mails().size(), mails);
  // The same user's direct query is refused by the same lists.
  EXPECT_EQ(SoapFault(call("<QW_Get>" + login(kNone) + "<table>DEMO.DISK</table></QW_Get>")), kRefused);
}

TEST_F(MetaAccess, QueryUsersQueryAndRouteButNeitherExportNorMail) {
  int snapshots = hub->count("SELECT COUNT(*) FROM WAREHOUSE.SNAPSHOT");
  size_t mails = smtp->mails().size();
  std::string server = "<server>127.0.0.1:" + std::to_string(smtp->port()) +
                       "</server><sender>a@example.com</sender><receiver>b@example.com</receiver>";
  std::string query = "<request>" + get("Primary:web2:LZ") + "</request>";
  struct Case {
    const char* what;
    std::string answer;
  };
  const Case refused[] = {
      {"file", exportAs(kQry, "qry.xml", query)},
      {"warehouse", meta("QW_Export", kQry, "<warehouse/>" + query)},
      {"mail", meta("QW_EMail", kQry, server + query)},
  };
  for (const Case& c : refused) EXPECT_EQ(SoapFault(c.answer), kRefused) << c.what << "\n" << c.answer;
  EXPECT_FALSE(fs::exists(home("export/qry.xml")));
  EXPECT_EQ(hub->count("SELECT COUNT(*) FROM WAREHOUSE.SNAPSHOT"), snapshots);
  EXPECT_EQ(smtp->mails().size(), mails);

  // Queries through an executed file and a route are the query user's to make.
  WriteFile(home("HTML/qry-get.xml"), envelope(get("Primary:web1:LZ")));
  std::string executed = meta("QW_Execute", kQry, "<filename>qry-get.xml</filename>");
  EXPECT_EQ(SoapFault(executed), "") << executed;
  EXPECT_EQ(Occurrences(executed, "<ROW>"), 2u) << executed;
  std::string routed = meta("QW_Redirect", kQry, "<request endpoint=\"" + hub->url("/soap/") + "\">" +
                                                     envelope(get("Primary:web2:LZ", "", login(kQry))) +
                                                     "</request>");
  EXPECT_EQ(SoapFault(routed), "") << routed;
  EXPECT_EQ(Occurrences(routed, "<ROW>"), 1u) << routed;
  // An export inside an executed file runs under the caller's rights too.
  WriteFile(home("HTML/qry-export.xml"),
            "<QW_Export><filename>qry2.xml</filename><request><insert><x/></insert></request></QW_Export>");
  EXPECT_EQ(SoapFault(meta("QW_Execute", kQry, "<filename>qry-export.xml</filename>")), kRefused);
  EXPECT_FALSE(fs::exists(home("export/qry2.xml")));
  // A change in a sub-request is refused by its own check.
  WriteFile(home("HTML/qry-insert.xml"),
            envelope("<QW_Get><table>Q7SRV.TNODELST</table><sql>INSERT INTO Q7SRV.TNODELST (NODE, NODELIST) "
                     "VALUES (\"QRY_N1\", \"QRY_List\")</sql></QW_Get>"));
  EXPECT_EQ(SoapFault(meta("QW_Execute", kQry, "<filename>qry-insert.xml</filename>")), kRefused);
  EXPECT_EQ(hub->count("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODE = 'QRY_N1'"), 0);

  // The update user exports a file and a warehouse row.
  EXPECT_EQ(SoapFault(exportAs(kUpd, "upd.xml", query)), "");
  EXPECT_EQ(Occurrences(ReadFile(home("export/upd.xml")), "<ROW>"), 1u);
  EXPECT_EQ(SoapFault(meta("QW_Export", kUpd, "<warehouse/>" + query)), "");
  EXPECT_EQ(hub->count("SELECT COUNT(*) FROM WAREHOUSE.SNAPSHOT"), snapshots + 1);
}

TEST_F(MetaAccess, ExportsGoToTheirOwnFolderWhichTheFileServerDoesNotServe) {
  ASSERT_TRUE(fs::is_directory(home("export")));
  std::string a = exportAs(kUpd, "served.xml", "<request><insert><secret>s</secret></insert></request>");
  ASSERT_EQ(SoapFault(a), "") << a;
  EXPECT_EQ(ReadFile(home("export/served.xml")), "<secret>s</secret>");
  EXPECT_FALSE(fs::exists(home("HTML/served.xml")));
  for (const std::string& user : {std::string(), std::string(kUpd.name)}) {
    CurlReply reply = HttpGet(hub->url("/soap/served.xml"), user, user.empty() ? "" : kUpd.password);
    EXPECT_EQ(reply.status, 404) << user;
    EXPECT_EQ(reply.body.find("<secret>"), std::string::npos);
  }
}

TEST_F(MetaAccess, NoExportWritesAFileTheHubReadsWhateverFoldersAreListed) {
  const std::string home = listed->home();
  auto exportTo = [&](const std::string& name) {
    return SoapCall(listed->url("/soap/"), "<QW_Export>" + login(kUpd) + "<filename>" + name +
                                               "</filename><request><insert><x>1</x></insert></request></QW_Export>");
  };
  WriteFile(home + "/HTML/page.xsl", "<xsl:stylesheet/>");
  std::string login = ReadFile(home + "/HTML/login.htm");
  ASSERT_FALSE(login.empty());
  for (const std::string& name :
       {home + "/HTML/wgxxhubs.xml", home + "/HTML/_wgxxhubs.xml", home + "/HTML/login.htm",
        home + "/HTML/page.xsl", home + "/attrlib/new.atr", home + "/hub.conf", home + "/data/hub.db",
        home + "/dataservers.txt"}) {
    std::string a = exportTo(name);
    EXPECT_EQ(SoapFault(a), "Export filename names a file of the hub.") << name << "\n" << a;
  }
  EXPECT_FALSE(fs::exists(home + "/HTML/wgxxhubs.xml"));
  EXPECT_FALSE(fs::exists(home + "/attrlib/new.atr"));
  EXPECT_EQ(ReadFile(home + "/HTML/login.htm"), login);
  EXPECT_EQ(ReadFile(home + "/HTML/page.xsl"), "<xsl:stylesheet/>");
  EXPECT_NE(ReadFile(home + "/hub.conf").find("WGX_EXPORT_DIRS="), std::string::npos);
  // What the operator gave to exports: a new file of the document directory, the folder
  // made for exports inside it (replaced again), the export folder and new files elsewhere.
  for (const std::string& name : {home + "/HTML/new-report.xml", home + "/HTML/reports/r.xml",
                                  home + "/HTML/reports/r.xml", std::string("x.xml"), std::string("x.xml"),
                                  home + "/attrlib/notes.txt"}) {
    std::string a = exportTo(name);
    EXPECT_EQ(SoapFault(a), "") << name << "\n" << a;
  }
  EXPECT_EQ(ReadFile(home + "/HTML/reports/r.xml"), "<x>1</x>");
  EXPECT_EQ(ReadFile(home + "/export/x.xml"), "<x>1</x>");
  // The hub still answers from its database.
  std::string rows = SoapCall(listed->url("/soap/"), "<QW_Get>" + std::string("<userid>upd</userid><password>") +
                                                         kUpd.password + "</password><table>DEMO.DISK</table></QW_Get>");
  EXPECT_GE(Occurrences(rows, "<ROW>"), 1u) << rows;
}

TEST_F(MetaAccess, SubRequestsResumeOnlyTheirOwnUsersHandles) {
  // Two persisted requests of upd: one made by a direct call, one by a sub-request.
  std::string made = call(get("Primary:web1:LZ", " persist=\"yes\"", login(kUpd)));
  std::string handle = Between(made, "handle=\"", "\"");
  ASSERT_FALSE(handle.empty()) << made;
  ASSERT_EQ(Occurrences(made, "<ROW>"), 2u) << made;
  std::string sub = exportAs(kUpd, "made.xml", "<request>" + get("Primary:web1:LZ", " persist=\"yes\"") + "</request>");
  std::string subHandle = Between(sub, "handle=\"", "\"");
  ASSERT_FALSE(subHandle.empty()) << sub;
  std::string resume = "<QW_Get handle=\"" + handle + "\">";
  // Naming the owner without its password, or with a wrong one: refused as a direct resume is.
  for (const std::string& named : {handle, subHandle}) {
    for (const std::string& claimed :
         {std::string("<userid>upd</userid>"), std::string("<userid>upd</userid><password>wrong</password>")}) {
      std::string a = exportAs(kUpd2, "steal.xml", "<request><QW_Get handle=\"" + named + "\">" + claimed +
                                                       "<table>DEMO.DISK</table></QW_Get></request>");
      EXPECT_EQ(SoapFault(a), "QRV logon validation failed.") << a;
      EXPECT_EQ(a.find("<ROW>"), std::string::npos) << a;
      EXPECT_EQ(a.find("handle="), std::string::npos) << a;
    }
  }
  // Under the caller's own credentials a foreign handle is answered as an unknown one is,
  // and as a direct call with that handle is.
  auto under = [&](const std::string& named) {
    return exportAs(kUpd2, "steal2.xml",
                    "<request><QW_Get handle=\"" + named + "\"><table>DEMO.DISK</table><column>MOUNTPT</column>"
                    "<target>Primary:web2:LZ</target></QW_Get></request>");
  };
  std::string foreign = under(handle);
  std::string unknown = under("2147480000");
  EXPECT_EQ(SoapFault(foreign), "") << foreign;
  EXPECT_EQ(SoapOutput(foreign), SoapOutput(unknown));
  EXPECT_EQ(foreign.find("handle="), std::string::npos) << foreign;
  EXPECT_EQ(Occurrences(foreign, "<ROW>"), 1u) << foreign;
  std::string direct = call("<QW_Get handle=\"" + handle + "\">" + login(kUpd2) +
                            "<table>DEMO.DISK</table><column>MOUNTPT</column><target>Primary:web2:LZ</target></QW_Get>");
  EXPECT_EQ(SoapOutput(direct), SoapOutput(foreign));
  // Its owner resumes it (parked since the direct call) through a meta request, twice.
  for (int i = 0; i < 2; ++i) {
    std::string own = exportAs(kUpd, "own.xml", "<request>" + resume + "<table>DEMO.DISK</table></QW_Get></request>");
    EXPECT_EQ(SoapFault(own), "") << own;
    EXPECT_NE(own.find("<TABLE name=\"DEMO.DISK\" handle=\"" + handle + "\">"), std::string::npos) << own;
    EXPECT_EQ(Occurrences(own, "<ROW>"), 2u) << own;
  }
}

TEST_F(MetaAccess, PersistedSubRequestsAreCountedAndParked) {
  std::string metrics = HttpGet(hub->url("/metrics")).body;
  double persisted = gauge(metrics, "websql_persisted_requests");
  ASSERT_GE(persisted, 0) << metrics;
  size_t descriptors = openDescriptors(hub->pid());
  std::string persist = "<request>" + get("Primary:web1:LZ", " persist=\"yes\"") + "</request>";
  std::string requests;
  for (int i = 0; i < 20; ++i) requests += persist;
  std::string a = exportAs(kBulk, "bulk.xml", requests);
  EXPECT_EQ(SoapFault(a), "") << a.substr(0, 2000);
  EXPECT_EQ(Occurrences(a, "handle=\""), 20u);
  EXPECT_EQ(gauge(HttpGet(hub->url("/metrics")).body, "websql_persisted_requests"), persisted + 20);
  // Parked: they hold no database connection of their own between calls.
  EXPECT_LT(openDescriptors(hub->pid()), descriptors + 10);
  // WGX_MAX_PERSISTED_PER_USER=20: one more is refused, in a sub-request as in a direct call.
  std::string more = exportAs(kBulk, "bulk.xml", persist);
  EXPECT_EQ(SoapFault(more), "Too many persisted requests for this user.") << more;
  std::string direct = call(get("Primary:web1:LZ", " persist=\"yes\"", login(kBulk)));
  EXPECT_EQ(SoapFault(direct), "Too many persisted requests for this user.") << direct;
  EXPECT_EQ(gauge(HttpGet(hub->url("/metrics")).body, "websql_persisted_requests"), persisted + 20);
}

TEST_F(MetaAccess, ChangesThroughMetaRequestsAreAuditedUnderTheCaller) {
  std::string a = exportAs(kUpd, "audited.xml",
                           "<request><QW_Get><table>Q7SRV.TNODELST</table><sql>INSERT INTO Q7SRV.TNODELST (NODE, "
                           "NODELIST) VALUES (\"MA_N1\", \"MA_List\")</sql></QW_Get></request>");
  ASSERT_EQ(SoapFault(a), "") << a;
  EXPECT_EQ(hub->count("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODE = 'MA_N1'"), 1);
  std::string audit;
  for (int i = 0; i < 100 && audit.find("what=QW_Export") == std::string::npos; ++i) {
    usleep(20000);
    audit = ReadFile(auditLog);
  }
  EXPECT_NE(audit.find("audit user=upd client=127.0.0.1 hub=soap what=sql status=0 statement=\"INSERT INTO "
                       "Q7SRV.TNODELST"),
            std::string::npos)
      << audit;
  EXPECT_NE(audit.find("audit user=upd client=127.0.0.1 hub=soap what=QW_Export status=0 statement=\"" +
                       fs::weakly_canonical(home("export")).string() + "/audited.xml\""),
            std::string::npos)
      << audit;
  // The access line names the caller, also for a meta request without a data sub-request,
  // and the user a refused log-on claimed.
  size_t before = ReadFile(accessLog).size();
  ASSERT_EQ(SoapFault(exportAs(kUpd, "plain.xml", "<request><insert><p/></insert></request>")), "");
  EXPECT_EQ(SoapFault(call("<QW_Execute><userid>upd</userid><password>wrong</password><filename>x.xml</filename>"
                           "</QW_Execute>")),
            "QRV logon validation failed.");
  std::string access;
  for (int i = 0; i < 100 && access.find("\"QW_Execute\"") == std::string::npos; ++i) {
    usleep(20000);
    access = ReadFile(accessLog).substr(before);
  }
  const std::regex line(R"re(127\.0\.0\.1 - (\S+) \[[^\]]+\] "POST /soap/ HTTP/1\.1" (\d+) \d+ "-" "[^"]*" "(\w+)" \d+ \S+ "([\w-]+)")re");
  std::map<std::string, std::string> seen;  // method: user status outcome
  for (std::sregex_iterator m(access.begin(), access.end(), line), end; m != end; ++m)
    seen[(*m)[3]] = (*m)[1].str() + " " + (*m)[2].str() + " " + (*m)[4].str();
  EXPECT_EQ(seen["QW_Export"], "upd 200 ok") << access;
  // The refused log-on says so, with the status its fault was sent with (500: a fault in an envelope).
  EXPECT_EQ(seen["QW_Execute"], "upd 500 logon-refused") << access;
}

}  // namespace
