// Meta requests posted to a live validating hub: sub-requests and their frames, prefix,
// suffix and attached files, who may call, export files and their names, the warehouse,
// execute files, routes to a second hub and to fixed endpoints, mails received by a mail
// server on loopback, and style sheets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "requests/prs_auth.h"
#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/loopback_servers.h"
#include "tests/e2e/support/soap_answers.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

// The text has to agree with kE2EUser and kE2EPassword: SetUpTestSuite registers those constants
// on both hubs, while the requests here log on with this literal.
const char* const kLogin = "<userid>sysadmin</userid><password>Pw0rd-e2e</password>";

// A QW_Get of the mount points of one managed system (web2 has one disk, web1 two).
std::string get(const std::string& target, const std::string& login = "") {
  // With the default empty login the QW_Get carries no log-on of its own, so as a sub-request it
  // runs under its caller's. Pass a login when the query must stand alone, as in an envelope
  // routed to the second hub.
  return "<QW_Get>" + login + "<table>DEMO.DISK</table><column>MOUNTPT</column><target>" + target +
         "</target></QW_Get>";
}

// One set of servers and hubs serves the whole suite, so state carries over between tests:
// exported files, received mails, request counters and warehouse rows. A new test should therefore
// use its own export names and compare counters with a value read beforehand, as the tests below
// do.
class Meta : public ::testing::Test {
 protected:
  // The order matters. The hub's configuration names the addresses of the other servers, so they
  // must all be running, with their ports known, before it is written, and it must be written
  // before the hub starts. An ASSERT that fails here leaves the later pointers null.
  static void SetUpTestSuite() {
    smtp = new SmtpServer;
    ASSERT_TRUE(smtp->start());
    plain = new FixedHttpServer(HttpResponse("200 OK", "<plain>no envelope here</plain>"));
    ASSERT_TRUE(plain->start());
    // This answer has a Body under the prefix SOAP-ENV but with the namespace urn:e, so a route
    // that still cuts out the body's content goes by something other than the standard SOAP
    // namespace.
    bodyOnly = new FixedHttpServer(HttpResponse(
        "200 OK", "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"urn:e\"><SOAP-ENV:Body>"
                  "<X a=\"1\"><Y>y</Y></X></SOAP-ENV:Body></SOAP-ENV:Envelope>"));
    ASSERT_TRUE(bodyOnly->start());
    // The answer body is 60000 characters plus the two tags, 60011 in all, which is above the
    // limit of 50000 that hub.conf sets below.
    large = new FixedHttpServer(HttpResponse("200 OK", "<big>" + std::string(60000, 'x') + "</big>"));
    ASSERT_TRUE(large->start());
    remote = new HubProcess(true, E2EExtraSql());
    ASSERT_TRUE(remote->start()) << remote->log();
    ASSERT_EQ(remote->addUser(kE2EUser, kE2EPassword), 0);
    // The Location points at the second hub, which is on the allow-list and would answer. A hub
    // that followed the redirect would thus get a good answer, and the test could tell.
    moved = new FixedHttpServer(HttpResponse("302 Found", "<moved/>", "Location: " + remote->url("/soap/") + "\r\n"));
    ASSERT_TRUE(moved->start());

    hub = new HubProcess(true, E2EExtraSql());
    // Opened for appending, so settings already in the file stay. Port 9 is on the mail list
    // although no test server listens there, which gives a server that passes the check and then
    // fails to connect. The hub's own address is left out of WGX_ROUTE_ALLOW, so a route back to
    // itself is refused.
    std::ofstream(hub->home() + "/hub.conf", std::ios::app)
        << "WGX_MAIL_SERVERS=127.0.0.1:" << smtp->port() << " 127.0.0.1:9\nWGX_MAIL_MAX_BYTES=200000\n"
        << "WGX_ROUTE_MAX_BYTES=50000\n"
        << "WGX_ROUTE_ALLOW=" << remote->url("/soap/") << " " << local(plain) << " " << local(bodyOnly) << " "
        << local(moved) << " " << local(large) << "\n";
    ASSERT_TRUE(hub->start()) << hub->log();
    ASSERT_EQ(hub->addUser(kE2EUser, kE2EPassword), 0);
    // The second user lets the tests check that a log-on inside a sub-request replaces the
    // caller's, and that a persisted handle belongs to one user.
    ASSERT_EQ(hub->addUser(kE2EOtherUser, kE2EOtherPassword), 0);
  }
  // The hubs stop before the servers they call are deleted. The stops are EXPECTs, so an unclean
  // stop is reported and the deletes still run.
  static void TearDownTestSuite() {
    EXPECT_TRUE(hub->stopCleanly());
    EXPECT_TRUE(remote->stopCleanly());
    delete hub;
    delete remote;
    delete moved;
    delete large;
    delete bodyOnly;
    delete plain;
    delete smtp;
  }
  // The address ends in a slash, and callers append to it directly, as in local(plain) + "x.xml".
  static std::string local(FixedHttpServer* server) { return "http://127.0.0.1:" + std::to_string(server->port()) + "/"; }
  static std::string call(const std::string& body) { return SoapCall(hub->url("/soap/"), body); }
  static std::string html(const std::string& name) { return hub->home() + "/HTML/" + name; }
  // A file of the export folder (the hub home's export/).
  static std::string exported(const std::string& name) { return hub->home() + "/export/" + name; }
  // An export to `file` of the export folder with the test user's log-on.
  static std::string exportTo(const std::string& file, const std::string& inner) {
    // Both file and inner are pasted in as raw XML, so a caller must escape them itself. Inner
    // takes whatever follows the filename: requests, prefix, suffix or stylesheet elements.
    return call("<QW_Export>" + std::string(kLogin) + "<filename>" + file + "</filename>" + inner + "</QW_Export>");
  }

  static inline HubProcess* hub = nullptr;
  static inline HubProcess* remote = nullptr;
  static inline SmtpServer* smtp = nullptr;
  static inline FixedHttpServer* plain = nullptr;
  static inline FixedHttpServer* bodyOnly = nullptr;
  static inline FixedHttpServer* moved = nullptr;
  static inline FixedHttpServer* large = nullptr;  // answers more than WGX_ROUTE_MAX_BYTES
};

TEST_F(Meta, SubRequestsRunInOrderWithTheirFrames) {
  // Four requests cover the cases: a query with an id, a query without one, an operation the hub
  // does not know (sleep) and an insert whose id needs escaping.
  std::string a = exportTo("frames.xml",
                           "<request id=\"7\">" + get("Primary:web2:LZ") + "</request>"
                           "<request>" + get("Primary:web1:LZ") + "</request>"
                           "<request id=\"9\"><sleep>1</sleep></request>"
                           "<request id=\"a&amp;&quot;b\"><insert><mark>m</mark></insert></request>");
  ASSERT_EQ(SoapFault(a), "") << a;
  std::string out = SoapOutput(a);
  size_t seven = out.find("<XML ID=\"7\"><TABLE name=");
  ASSERT_NE(seven, std::string::npos) << out;
  size_t sevenEnd = out.find("</TABLE>\n</XML>", seven);
  ASSERT_NE(sevenEnd, std::string::npos) << out;
  // Between the start and the end of frame 7 there must be exactly one row, that of web2. A second
  // query's rows inside the frame would raise the count.
  EXPECT_EQ(Occurrences(out.substr(seven, sevenEnd - seven), "<ROW>"), 1u) << out;
  // The second query has no id: no frame, and its two rows follow the first frame.
  size_t second = out.find("<TABLE name=", sevenEnd);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(Occurrences(out.substr(sevenEnd), "<ROW>"), 2u) << out;
  // The seven characters right after the closing frame must already open the next table, so
  // nothing, not even a line break, is written for a request without an id.
  EXPECT_EQ(out.substr(sevenEnd + std::string("</TABLE>\n</XML>").size(), 7), "<TABLE ") << out;
  // An unknown operation gives an empty frame; ids are written escaped.
  EXPECT_NE(out.find("</TABLE>\n<XML ID=\"9\"></XML><XML ID=\"a&amp;&quot;b\"><mark>m</mark></XML>"),
            std::string::npos)
      << out;
  EXPECT_EQ(ReadFile(exported("frames.xml")), out);
  // A request element without an operation cannot be run: the loop stops there.
  std::string empty = exportTo("frames2.xml", "<request id=\"1\"/><request><insert><no>1</no></insert></request>");
  // The first request is empty and ends the whole run with a server fault. This differs from an
  // unknown operation, which only leaves an empty frame.
  EXPECT_EQ(SoapFault(empty), "Internal error processing sub-request") << empty;
  EXPECT_NE(empty.find("<faultcode>SOAP-ENV:Server</faultcode>"), std::string::npos);
  // The insert after the empty request did not reach the file, so the export reads as empty.
  EXPECT_EQ(ReadFile(exported("frames2.xml")), "");
}

TEST_F(Meta, OnlyTheFirstRequestAndItsSiblingsRun) {
  std::string a = exportTo("siblings.xml",
                           "<request><insert><first>1</first></insert></request>"
                           "<group><request><insert><other>2</other></insert></request></group>"
                           "<request><insert><third>3</third></insert></request>");
  // The request inside group is one level deeper and so no sibling of the first one. It is
  // skipped, and the third, back on the first one's level, still runs.
  EXPECT_EQ(SoapOutput(a), "<first>1</first><third>3</third>") << a;
}

TEST_F(Meta, AttachedFilesAndAMissingOneThatStopsNothing) {
  WriteFile(html("part.txt"), "<part>P</part>");
  std::string a = exportTo("attach.xml",
                           "<request><attach>part.txt</attach></request>"
                           "<request><attach>missing.txt</attach></request>"
                           "<request><attach>../hub.conf</attach></request>"
                           "<request>" + get("Primary:web2:LZ") + "</request>");
  std::string out = SoapOutput(a);
  // The expected text fits an error element with a line break before and after it, which gives the
  // blank line between the two errors. The attached file's text is followed directly by the first
  // of these breaks.
  EXPECT_EQ(out.find("<part>P</part>\n<error>Unable to attach file</error>\n\n<error>Unable to attach file</error>\n"
                     "<TABLE "),
            0u)
      << out;
  EXPECT_EQ(Occurrences(out, "<ROW>"), 1u) << out;
  // The hub's settings start with WGX_, so one of these names in the output would mean that
  // ../hub.conf had been attached from outside the document directory.
  EXPECT_EQ(out.find("WGX_"), std::string::npos) << out;
}

TEST_F(Meta, PrefixAndSuffixFrameTheOutputAndStayInTheDocumentDirectory) {
  WriteFile(html("pre.txt"), "<report>");
  WriteFile(html("suf.txt"), "</report>");
  // The file really exists one level above HTML, so its absence from the output below comes from
  // the path check and not from a missing file.
  WriteFile(hub->home() + "/outside.txt", "SECRET");
  // No request element: only the prefix and the suffix.
  EXPECT_EQ(SoapOutput(exportTo("frame.xml", "<prefix>pre.txt</prefix><suffix>suf.txt</suffix>")), "<report></report>");
  EXPECT_EQ(ReadFile(exported("frame.xml")), "<report></report>");
  std::string a = exportTo("frame2.xml", "<prefix>../outside.txt</prefix><suffix>/suf.txt</suffix>"
                                         "<request><insert><x>1</x></insert></request>");
  // The two names fare differently. The prefix climbs out with ../ and adds nothing, while the
  // suffix /suf.txt is looked up below the document directory despite its leading slash and is
  // found. The bad prefix does not stop the insert between them.
  EXPECT_EQ(SoapOutput(a), "<x>1</x></report>") << a;
}

TEST_F(Meta, CallersNeedCredentialsThatVerifyAndSubRequestsRunUnderThem) {
  struct Case {
    std::string login;
    std::string fault;
  };
  // The cases are a missing log-on, a wrong password, an unknown user and a password of 17
  // characters. The last three get the same fault, so an answer does not tell whether the user
  // exists.
  const Case cases[] = {
      {"", "Missing Userid or Password for QRV validation."},
      {"<userid>sysadmin</userid><password>wrong</password>", "QRV logon validation failed."},
      {"<userid>nobody</userid><password>x</password>", "QRV logon validation failed."},
      {"<userid>sysadmin</userid><password>0123456789abcdefg</password>", "QRV logon validation failed."},
  };
  for (const Case& c : cases) {
    // The same body goes to all four methods, 16 calls in total. It lacks elements that some of
    // them need, such as a mail server for QW_EMail, so getting the log-on fault shows that
    // credentials are checked before the method's own elements.
    for (const char* method : {"QW_Export", "QW_EMail", "QW_Redirect", "QW_Execute"}) {
      std::string body = std::string("<") + method + ">" + c.login + "<filename>refused.xml</filename><request>" +
                         get("Primary:web2:LZ") + "</request></" + method + ">";
      std::string a = call(body);
      EXPECT_EQ(SoapFault(a), c.fault) << body << "\n" << a;
    }
  }
  // None of the refused exports got as far as creating its file.
  EXPECT_FALSE(fs::exists(exported("refused.xml")));
  // The sub-request without a log-on runs under the caller's; one with a wrong log-on of
  // its own is refused.
  std::string a = exportTo("creds.xml", "<request>" + get("Primary:web2:LZ") + "</request>");
  EXPECT_EQ(SoapFault(a), "");
  EXPECT_EQ(Occurrences(a, "<ROW>"), 1u) << a;
  std::string own = exportTo("creds2.xml", "<request>" +
                                               get("Primary:web2:LZ", "<userid>eve</userid><password>bad</password>") +
                                               "</request>");
  // A log-on inside the sub-request replaces the caller's: when it is wrong, the hub does not fall
  // back to the valid one outside.
  EXPECT_EQ(SoapFault(own), "QRV logon validation failed.") << own;
  std::string other = exportTo(
      "creds3.xml", "<request>" + get("Primary:web2:LZ", "<userid>eve</userid><password>Eve-pw-2</password>") +
                        "</request>");
  EXPECT_EQ(Occurrences(other, "<ROW>"), 1u) << other;
}

TEST_F(Meta, SubRequestsMayNameAHubAlias) {
  std::string a = exportTo("alias.xml", "<request><QW_Get><hub>HUB_LOCAL</hub><table>DEMO.DISK</table>"
                                        "<target>Primary:web2:LZ</target></QW_Get></request>"
                                        "<request><QW_Get><hub>NO_SUCH_HUB</hub><table>DEMO.DISK</table></QW_Get>"
                                        "</request><request><insert><after>1</after></insert></request>");
  EXPECT_EQ(SoapFault(a), "Invalid Hub Alias.") << a;
  // The unknown alias puts a fault into the answer but does not end the run. The export holds the
  // one row of the first request and the insert of the third.
  EXPECT_EQ(ReadFile(exported("alias.xml")).find("<after>1</after>") != std::string::npos, true);
  EXPECT_EQ(Occurrences(ReadFile(exported("alias.xml")), "<ROW>"), 1u);
}

TEST_F(Meta, PersistedSubRequestsAreResumedByTheirHandle) {
  std::string persisted = "<QW_Get persist=\"yes\"><table>DEMO.DISK</table><column>MOUNTPT</column>"
                          "<target>Primary:web1:LZ</target></QW_Get>";
  std::string first = exportTo("persist1.xml", "<request>" + persisted + "</request>");
  // The handle is made by the hub, so it is read from the first answer. An empty one would make
  // the later searches meaningless, hence the ASSERT below.
  std::string handle = Between(first, "handle=\"", "\"");
  ASSERT_FALSE(handle.empty()) << first;
  EXPECT_EQ(Occurrences(first, "<ROW>"), 2u) << first;
  // The same request, found by its handle from another meta request of the same user.
  std::string again = exportTo("persist2.xml", "<request><QW_Get handle=\"" + handle +
                                                   "\"><table>DEMO.DISK</table></QW_Get></request>");
  EXPECT_NE(again.find("<TABLE name=\"DEMO.DISK\" handle=\"" + handle + "\">"), std::string::npos) << again;
  // The second request names neither a column nor a target, yet gets both rows of web1: they come
  // from the request stored under the handle.
  EXPECT_EQ(Occurrences(again, "<ROW>"), 2u) << again;
  // Another user naming the handle gets a request of its own.
  std::string other = call(std::string("<QW_Export><userid>eve</userid><password>Eve-pw-2</password>"
                                       "<filename>persist3.xml</filename><request><QW_Get handle=\"") +
                           handle + "\"><table>DEMO.DISK</table><target>Primary:web2:LZ</target></QW_Get></request>"
                           "</QW_Export>");
  EXPECT_EQ(other.find("handle=\"" + handle + "\""), std::string::npos) << other;
  // One row is the count of web2, the target in this user's own request. Two would mean that the
  // stored request for web1 had been resumed for someone else.
  EXPECT_EQ(Occurrences(other, "<ROW>"), 1u) << other;
}

TEST_F(Meta, ExportNamesWithDateTimeVariables) {
  std::time_t now = std::time(nullptr);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%y%m%d", std::localtime(&now));
  std::string body = "<request><insert><d>1</d></insert></request>";
  EXPECT_EQ(SoapFault(exportTo("snap$yymmdd$.xml", body)), "");
  // The variable between the dollar signs is replaced by two digits each for year, month and day.
  // On 3 February of a year ending in 07 the stamp is 070203 and the file is snap070203.xml.
  EXPECT_EQ(ReadFile(exported(std::string("snap") + stamp + ".xml")), "<d>1</d>");
  EXPECT_EQ(SoapFault(exportTo("x$xx$.xml", body)), "");  // no field of a known kind: nothing written for it
  EXPECT_EQ(ReadFile(exported("x.xml")), "<d>1</d>");
  std::string refused = exportTo("a$mmyy$", body);
  EXPECT_EQ(SoapFault(refused), "Invalid export filename date/time stamp variable.") << refused;
  // The detail repeats the name as it was sent, with the variable not replaced. Unlike $xx$ above,
  // which is dropped from the name, $mmyy$ makes the export fail.
  EXPECT_EQ(Between(refused, "<detail>", "</detail>"), "a$mmyy$");
  // A short name lands in the export folder too, not in the hub's home.
  EXPECT_EQ(SoapFault(exportTo("ab", body)), "");
  EXPECT_EQ(ReadFile(exported("ab")), "<d>1</d>");
  EXPECT_FALSE(fs::exists(hub->home() + "/ab"));
}

TEST_F(Meta, ExportPathsStayInsideTheExportFolders) {
  fs::create_directories(hub->home() + "/elsewhere");
  // The link lies inside the export folder but leads out of it. Its target exists, so
  // away/escaped.xml could be written if the hub judged the name alone and did not follow the
  // link.
  fs::create_directory_symlink(hub->home() + "/elsewhere", exported("away"));
  fs::create_directories(exported("reports"));
  std::string body = "<request><insert><e>1</e></insert></request>";
  // The names try a direct climb, a climb through a real sub-folder, a symbolic link, an absolute
  // path in the hub's home and an absolute path elsewhere.
  for (const std::string& name : {std::string("../escaped.xml"), std::string("reports/../../escaped.xml"),
                                  std::string("away/escaped.xml"), hub->home() + "/escaped.xml",
                                  std::string("/tmp/websql-escaped.xml")}) {
    std::string a = exportTo(name, body);
    EXPECT_EQ(SoapFault(a), "Export filename is outside the export folders.") << name << "\n" << a;
  }
  // Three checks cover the five names, because both climbs and the absolute path in the home lead
  // to the same escaped.xml.
  EXPECT_FALSE(fs::exists(hub->home() + "/escaped.xml"));
  EXPECT_FALSE(fs::exists(hub->home() + "/elsewhere/escaped.xml"));
  EXPECT_FALSE(fs::exists("/tmp/websql-escaped.xml"));
  // Inside: a sub-folder by a relative or an absolute name; an old file is replaced whole and
  // no work file stays behind.
  WriteFile(exported("reports/r.xml"), "old content that is longer than the new one");
  EXPECT_EQ(SoapFault(exportTo("reports/r.xml", body)), "");
  // The new text has 8 characters, far fewer than the old one. Writing over the file without
  // cutting it would leave the old tail behind and fail here.
  EXPECT_EQ(ReadFile(exported("reports/r.xml")), "<e>1</e>");
  // The canonical path is absolute and has no links in it, so this checks that an absolute name is
  // accepted when it points into the export folder.
  EXPECT_EQ(SoapFault(exportTo(fs::canonical(exported("reports")).string() + "/abs.xml", body)), "");
  EXPECT_EQ(ReadFile(exported("reports/abs.xml")), "<e>1</e>");
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(exported("reports"))) {
    ++files;
    EXPECT_TRUE(entry.path().filename() == "r.xml" || entry.path().filename() == "abs.xml") << entry.path();
  }
  // Exactly the two exports may be there. A leftover work file would raise the count and also fail
  // the name check in the loop.
  EXPECT_EQ(files, 2u);
  // A folder that does not exist: the fault names the file as given, not its place on disk.
  std::string missing = exportTo("reports/none/x.xml", body);
  EXPECT_EQ(SoapFault(missing), "Unable to open file.") << missing;
  EXPECT_EQ(Between(missing, "<detail>", "</detail>"), "reports/none/x.xml");
  fs::create_directories(exported("locked"));
  // Without the write permission the hub cannot create a file in the folder. The rights are given
  // back right after the call, before any check, so a failing check does not leave the folder
  // locked.
  fs::permissions(exported("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  std::string locked = exportTo("locked/x.xml", body);
  fs::permissions(exported("locked"), fs::perms::owner_all);
  if (getuid() != 0) {  // root writes anywhere
    EXPECT_EQ(SoapFault(locked), "Unable to open file.") << locked;
    EXPECT_EQ(Between(locked, "<detail>", "</detail>"), "locked/x.xml");
  }
  EXPECT_EQ(SoapFault(call(std::string("<QW_Export>") + kLogin + body + "</QW_Export>")),
            "Export filename or warehouse element missing.");
}

TEST_F(Meta, WarehouseExportsAreStoredAndReadBack) {
  // The table may already hold rows, so the test looks for one more than before and not for a
  // fixed number.
  int before = hub->count("SELECT COUNT(*) FROM WAREHOUSE.SNAPSHOT");
  // The insert alone is longer than the 32000 characters that a snapshot keeps, so this export has
  // to be cut.
  std::string big(40000, 'b');
  std::string a = call(std::string("<QW_Export>") + kLogin + "<warehouse/><filename>not-written.xml</filename>"
                       "<request>" + get("Primary:web2:LZ") + "</request><request><insert><big>" + big +
                       "</big></insert></request></QW_Export>");
  ASSERT_EQ(SoapFault(a), "") << a;
  EXPECT_FALSE(fs::exists(exported("not-written.xml")));  // the warehouse wins over a file name
  EXPECT_EQ(hub->count("SELECT COUNT(*) FROM WAREHOUSE.SNAPSHOT"), before + 1);
  // The stored text is cut at 32000 characters without a fault, and it keeps the beginning: it
  // still starts with the table of the first request.
  EXPECT_EQ(hub->count("SELECT COUNT(*) FROM WAREHOUSE.SNAPSHOT WHERE USERID = 'sysadmin' AND "
                       "LENGTH(XMLDATA) = 32000 AND XMLDATA LIKE '<TABLE name=%'"),
            1);
  // The snapshot files in the hub's home.
  EXPECT_EQ(ReadFile(hub->home() + "/wgxsnap.hdr"),
            "SNAPSHOT.USERID(char,0,16)\tWRITETIME(char,16,16)\tSNAPSHOT.XMLDATA(char,32,32000)");
  std::string record = ReadFile(hub->home() + "/wgxsnap");
  // The header lists offset and length of each field: 16 for the user, 16 for the time and 32000
  // for the data, which makes a record of 32032 characters.
  ASSERT_EQ(record.size(), 32032u);
  // Fields have a fixed width: the 8 letters of the user are filled up with 8 blanks to 16.
  EXPECT_EQ(record.substr(0, 16), "sysadmin        ");
  EXPECT_EQ(record.substr(32), SoapOutput(a).substr(0, 32000));
  // QW_Get reads the table back through the catalog.
  std::string back = call(std::string("<QW_Get>") + kLogin +
                          "<object>Snapshot</object><attribute>Snapshot.User_ID</attribute>"
                          "<attribute>Write_Time</attribute></QW_Get>");
  EXPECT_EQ(SoapFault(back), "") << back;
  // At least one is enough, since the query has no filter and may return snapshots of other
  // exports too.
  EXPECT_GE(Occurrences(back, "<User_ID>sysadmin</User_ID>"), 1u) << back;
}

TEST_F(Meta, ExecuteFilesRunAsIfPostedAndStopAtTheNestingLimit) {
  // The stored QW_Get has no log-on, so the rows below also show that an executed file runs under
  // the log-on of the QW_Execute that names it.
  WriteFile(html("get.xml"), "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"urn:e\"><SOAP-ENV:Body>" + get("Primary:web1:LZ") +
                                 "</SOAP-ENV:Body></SOAP-ENV:Envelope>");
  std::string a = call(std::string("<QW_Execute>") + kLogin + "<filename>get.xml</filename></QW_Execute>");
  EXPECT_EQ(SoapFault(a), "") << a;
  EXPECT_EQ(Occurrences(a, "<ROW>"), 2u) << a;
  // As a sub-request, framed.
  std::string sub = exportTo("exec.xml", "<request id=\"e\"><execute>get.xml</execute></request>");
  EXPECT_EQ(Occurrences(SoapOutput(sub), "<XML ID=\"e\"><TABLE "), 1u) << sub;
  EXPECT_EQ(Occurrences(sub, "<ROW>"), 2u) << sub;

  std::string missing = call(std::string("<QW_Execute>") + kLogin + "<filename>nope.xml</filename></QW_Execute>");
  EXPECT_EQ(SoapFault(missing), "Unable to open or read execute file.") << missing;
  EXPECT_EQ(Between(missing, "<detail>", "</detail>"), "nope.xml");
  EXPECT_EQ(SoapFault(call(std::string("<QW_Execute>") + kLogin + "</QW_Execute>")), "Execute filename tag missing.");

  // A file that executes itself, directly and through a meta request of its own.
  WriteFile(html("loop.xml"), "<QW_Execute><filename>loop.xml</filename></QW_Execute>");
  EXPECT_EQ(SoapFault(call(std::string("<QW_Execute>") + kLogin + "<filename>loop.xml</filename></QW_Execute>")),
            "Meta requests nested too deeply.");
  // Here the file reaches itself through an export, so each round nests two kinds of meta request.
  // The limit has to hold across both, and its fault has to come back through all levels to the
  // caller.
  WriteFile(html("loop2.xml"),
            "<QW_Export><filename>loop2.out</filename><request><execute>loop2.xml</execute></request></QW_Export>");
  EXPECT_EQ(SoapFault(call(std::string("<QW_Execute>") + kLogin + "<filename>loop2.xml</filename></QW_Execute>")),
            "Meta requests nested too deeply.");
}

// A route sends on the Envelope element found inside its request, so the method to be routed is
// wrapped here first. Without an envelope the hub refuses the route, as the end of
// RouteAnswersAndRefusals shows.
std::string envelope(const std::string& method) {
  return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>" + method +
         "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

TEST_F(Meta, RoutesToASecondHubInOrder) {
  std::string target = remote->url("/soap/");
  // Each routed envelope carries its own log-on besides the one for the QW_Redirect itself,
  // because the second hub receives it as a request of its own.
  std::string a = call(std::string("<QW_Redirect>") + kLogin +
                       "<request endpoint=\"" + target + "\">" + envelope(get("Primary:web2:LZ", kLogin)) +
                       "</request><request endpoint=\"" + target + "\">" + envelope(get("Primary:web1:LZ", kLogin)) +
                       "</request><request endpoint=\"" + target + "\">" + envelope(get("Primary:win2:NT", kLogin)) +
                       "</request></QW_Redirect>");
  ASSERT_EQ(SoapFault(a), "") << a;
  std::string out = SoapOutput(a);
  size_t web2 = out.find("<Mount_Point>/</Mount_Point>");
  size_t web1 = out.find("<Mount_Point>/var</Mount_Point>");
  size_t win2 = out.find("<Mount_Point>C:</Mount_Point>");
  EXPECT_TRUE(web2 != std::string::npos && web1 != std::string::npos && win2 != std::string::npos) << out;
  EXPECT_LT(web2, web1);
  EXPECT_LT(web1, win2);
  // One row for web2, two for web1 and one for win2.
  EXPECT_EQ(Occurrences(out, "<ROW>"), 4u) << out;
  EXPECT_EQ(out.find("SOAP-ENV:Body"), std::string::npos) << out;  // only the bodies' contents
  // As a sub-request of another meta request.
  std::string sub = exportTo("routed.xml", "<request id=\"r\"><QW_Redirect endpoint=\"" + target + "\">" +
                                               envelope(get("Primary:web2:LZ", kLogin)) + "</QW_Redirect></request>");
  // As a sub-request the QW_Redirect takes the endpoint attribute itself, with the envelope
  // directly inside it and no request element between.
  EXPECT_EQ(Occurrences(SoapOutput(sub), "<XML ID=\"r\"><SOAP-CHK:Success"), 1u) << sub;
}

TEST_F(Meta, RouteAnswersAndRefusals) {
  std::string method = envelope(get("Primary:web2:LZ", kLogin));
  auto route = [&](const std::string& attributes) {
    return call(std::string("<QW_Redirect>") + kLogin + "<request " + attributes + ">" + method +
                "</request></QW_Redirect>");
  };
  // An answer without a body is copied whole; with one, exactly its content.
  EXPECT_EQ(SoapOutput(route("endpoint=\"" + local(plain) + "\"")), "<plain>no envelope here</plain>");
  // The endpoint has soap added to the address on the allow-list and is still accepted, so a
  // listed address also covers longer ones that begin with it.
  EXPECT_EQ(SoapOutput(route("endpoint=\"" + local(bodyOnly) + "soap\"")), "<X a=\"1\"><Y>y</Y></X>");
  // A redirect is not followed: the route fails.
  int before = moved->requests();
  EXPECT_EQ(SoapFault(route("endpoint=\"" + local(moved) + "\"")),
            "Unable to redirect SOAP request - endpoint answered HTTP 302.");
  // One request more shows that the endpoint was really asked, and asked once, so the fault comes
  // from its 302 and not from the allow-list.
  EXPECT_EQ(moved->requests(), before + 1);

  struct Case {
    std::string attributes;
    std::string fault;
  };
  const Case cases[] = {
      {"", "No endpoint attribute specified for QW_Redirect request."},
      {"id=\"1\"", "No endpoint attribute specified for QW_Redirect request."},
      {"endpoint=\"http://127.0.0.1:1/soap/\"", "Unable to redirect SOAP request - endpoint not allowed."},
      {"endpoint=\"" + hub->url("/soap/") + "\"", "Unable to redirect SOAP request - endpoint not allowed."},
      {"endpoint=\"file:///etc/passwd\"", "Unable to redirect SOAP request - endpoint not allowed."},
      {"endpoint=\"" + local(large) + "\"", "Unable to redirect SOAP request."},  // the answer is too large
  };
  // The hub's own address is refused here because WGX_ROUTE_ALLOW is set and does not list it. The
  // large answer comes from a listed endpoint and fails only on its size, with the shorter fault
  // text.
  for (const Case& c : cases) EXPECT_EQ(SoapFault(route(c.attributes)), c.fault) << c.attributes;
  std::string noEnvelope = call(std::string("<QW_Redirect>") + kLogin + "<request endpoint=\"" + local(plain) +
                                "\"><x/></request></QW_Redirect>");
  EXPECT_EQ(SoapFault(noEnvelope), "Unable to redirect SOAP request - SOAP-ENV:Envelope element missing.");
}

TEST_F(Meta, ARouteBackToItselfEndsAfterFourHops) {
  // On the second hub (whose default allow-list is its own address): a file that routes an
  // execute of itself to the hub itself.
  std::string self = remote->url("/soap/");
  // The file routes an envelope to the same hub, and that envelope executes the file again. The
  // log-on is written into both the redirect and the inner execute, as every round arrives as a
  // new post.
  WriteFile(remote->home() + "/HTML/rloop.xml",
            std::string("<QW_Redirect>") + kLogin + "<request endpoint=\"" + self + "\">" +
                envelope(std::string("<QW_Execute>") + kLogin + "<filename>rloop.xml</filename></QW_Execute>") +
                "</request></QW_Redirect>");
  std::string a = SoapCall(self, std::string("<QW_Execute>") + kLogin + "<filename>rloop.xml</filename></QW_Execute>");
  // The loop ends with the fault for hops and not with the one for nested meta requests, so the
  // two limits are separate. The fault of the innermost round reaches the first caller.
  EXPECT_EQ(SoapFault(a), "Unable to redirect SOAP request - too many hops.") << a;
  EXPECT_NE(a.find("<faultcode>SOAP-ENV:Client</faultcode>"), std::string::npos) << a;
}

// The attachment of a received mail, decoded.
std::string attachment(const ReceivedMail& mail, std::string* name) {
  size_t at = mail.data.find("filename=\"");
  // A mail without an attachment gives an empty string and leaves *name as it was, so a caller
  // that reuses its variable still holds the earlier name.
  if (at == std::string::npos) return std::string();
  at += std::strlen("filename=\"");
  *name = mail.data.substr(at, mail.data.find('"', at) - at);
  // The first blank line after the file name ends the headers of this part, and the 4 skips its
  // two line breaks.
  size_t begin = mail.data.find("\r\n\r\n", at) + 4;
  // The data ends at the next line that starts with two hyphens, the MIME boundary. Base64 has no
  // hyphen in its alphabet, so the data itself cannot match.
  size_t end = mail.data.find("\r\n--", begin);
  std::string encoded;
  // Base64 in a mail is broken into lines, so the line breaks are taken out before decoding.
  for (char c : mail.data.substr(begin, end - begin)) {
    if (c != '\r' && c != '\n') encoded += c;
  }
  std::string decoded;
  WSQL_DecodeBase64(encoded.c_str(), &decoded);
  return decoded;
}

TEST_F(Meta, MailsCarryTheOutputAsAnAttachment) {
  std::string server = "127.0.0.1:" + std::to_string(smtp->port());
  size_t before = smtp->mails().size();
  std::string a = call(std::string("<QW_EMail>") + kLogin + "<server>" + server +
                       "</server><sender>gateway@example.com</sender><receiver>ops@example.com</receiver>"
                       "<subject>Disk report</subject><message>Hello &amp; see</message>"
                       "<request>" + get("Primary:web1:LZ") + "</request><request>" + get("Primary:web2:LZ") +
                       "</request></QW_EMail>");
  ASSERT_EQ(SoapFault(a), "") << a;
  // The mail server receives on its own, so the test waits for the count to rise before it takes
  // the last mail. Without the wait, back() could be a mail of an earlier test.
  ASSERT_TRUE(smtp->waitFor(before + 1));
  ReceivedMail mail = smtp->mails().back();
  // From the gateway's own address; the sender of the request is where replies go.
  EXPECT_EQ(mail.from.compare(0, 8, "<websql@"), 0) << mail.from;
  EXPECT_NE(mail.data.find("\r\nReply-To: gateway@example.com\r\n"), std::string::npos) << mail.data;
  ASSERT_EQ(mail.recipients.size(), 1u);
  EXPECT_EQ(mail.recipients[0], "<ops@example.com>");
  EXPECT_NE(mail.data.find("Subject: Disk report\r\n"), std::string::npos) << mail.data;
  // The message appears as plain text in the mail but stays escaped in the XML attachment, where
  // it stands before the result of each of the two requests.
  EXPECT_NE(mail.data.find("Hello & see"), std::string::npos) << mail.data;
  std::string name;
  std::string attached = attachment(mail, &name);
  EXPECT_EQ(name, "results.xml");
  EXPECT_EQ(attached, SoapOutput(a));
  EXPECT_EQ(Occurrences(attached, "<MESSAGE>Hello &amp; see</MESSAGE>\n<TABLE "), 2u) << attached;
  EXPECT_EQ(Occurrences(attached, "<ROW>"), 3u) << attached;

  std::string titled = call(std::string("<QW_EMail>") + kLogin + "<server>" + server +
                            "</server><sender>a@example.com</sender><receiver>b@example.com</receiver>"
                            "<attachmenttitle>disks.xml</attachmenttitle><request><insert><i>1</i></insert></request>"
                            "</QW_EMail>");
  ASSERT_EQ(SoapFault(titled), "");
  ASSERT_TRUE(smtp->waitFor(before + 2));
  EXPECT_EQ(attachment(smtp->mails().back(), &name), "<i>1</i>");
  // The attachmenttitle replaces the default name results.xml.
  EXPECT_EQ(name, "disks.xml");
}

TEST_F(Meta, MailChecksInOrder) {
  std::string server = "<server>127.0.0.1:" + std::to_string(smtp->port()) + "</server>";
  std::string sender = "<sender>a@example.com</sender>";
  std::string receiver = "<receiver>b@example.com</receiver>";
  std::string big = "<request><insert><big>" + std::string(210000, 'x') + "</big></insert></request>";
  struct Case {
    std::string inner;
    std::string fault;
  };
  // The first cases add one element at a time, so each fault names the next one missing: server,
  // then sender, then receiver. After that come the allow-list, the size (210000 characters
  // against a limit of 200000) and last the connection.
  const Case cases[] = {
      {"", "Email server name/address missing."},
      {sender + receiver, "Email server name/address missing."},
      {server, "Email sender name missing."},
      {server + sender, "Email receiver name missing."},
      {"<server>mail.example.com</server>" + sender + receiver, "Email server not allowed."},
      {"<server>127.0.0.1:1</server>" + sender + receiver, "Email server not allowed."},
      {server + sender + receiver + big, "Email output too large."},
      {"<server>127.0.0.1:9</server>" + sender + receiver, "Unable to email data."},  // allowed, nobody listens
  };
  size_t before = smtp->mails().size();
  for (const Case& c : cases) {
    std::string a = call(std::string("<QW_EMail>") + kLogin + c.inner + "</QW_EMail>");
    EXPECT_EQ(SoapFault(a), c.fault) << c.inner.substr(0, 200);
  }
  // No case may have sent a mail, including the oversized one, whose server is allowed and
  // listening.
  EXPECT_EQ(smtp->mails().size(), before);
  // Line breaks in header fields: refused, or (where the XML model drops the line breaks of
  // element text) joined into one line; never an extra header line.
  const std::string breaks[] = {
      server + sender + receiver + "<subject>hi&#13;&#10;Bcc: c@example.com</subject>",
      server + "<sender>a@example.com&#10;Bcc: c@example.com</sender>" + receiver,
      server + sender + "<receiver>b@example.com&#13;&#10;Bcc: c@example.com</receiver>",
      server + sender + receiver + "<attachmenttitle>a&#10;Bcc: c@example.com</attachmenttitle>",
  };
  for (const std::string& inner : breaks) {
    size_t mails = smtp->mails().size();
    std::string a = call(std::string("<QW_EMail>") + kLogin + inner + "</QW_EMail>");
    // Either outcome is accepted, but each is checked fully: a refusal must send no mail, and an
    // accepted request must send one.
    if (!SoapFault(a).empty()) {
      EXPECT_EQ(SoapFault(a), "Email header fields must not contain line breaks.") << inner;
      EXPECT_EQ(smtp->mails().size(), mails);
    } else {
      ASSERT_TRUE(smtp->waitFor(mails + 1)) << inner;
      const ReceivedMail mail = smtp->mails().back();
      // Only a Bcc at the start of a line would be a header. The same letters joined into the
      // subject line are harmless text and pass.
      EXPECT_EQ(mail.data.find("\r\nBcc:"), std::string::npos) << mail.data;
    }
  }
}

TEST_F(Meta, StyleSheetsTransformTheResults) {
  WriteFile(html("rows.xsl"),
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:output method=\"html\"/>"
            "<xsl:template match=\"/\"><html><body><ul><xsl:for-each select=\"//ROW\">"
            "<li><xsl:value-of select=\"Mount_Point\"/></li></xsl:for-each></ul></body></html></xsl:template>"
            "</xsl:stylesheet>");
  // The root element is not closed, so this sheet cannot even be parsed.
  WriteFile(html("broken.xsl"), "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">");
  // This sheet is well formed but tries to write a file into the hub's home through an extension
  // element.
  WriteFile(html("writer.xsl"),
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
            "xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\">"
            "<xsl:template match=\"/\"><exsl:document href=\"" + hub->home() + "/written.txt\">x</exsl:document>"
            "<done/></xsl:template></xsl:stylesheet>");
  // This sheet tries to read over HTTP and from the hub's configuration. The HTTP address is on
  // the allow-list for routes, so the check below shows that the list does not open it to style
  // sheets.
  WriteFile(html("reader.xsl"),
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:template match=\"/\"><got><xsl:copy-of select=\"document('" + local(plain) + "x.xml')\"/>"
            "<xsl:copy-of select=\"document('" + hub->home() + "/hub.conf')\"/></got></xsl:template>"
            "</xsl:stylesheet>");
  std::string request = "<request>" + get("Primary:web1:LZ") + "</request>";
  // The server counts requests for the whole suite, so the number is taken just before the
  // transformation.
  int calls = plain->requests();
  std::string reader = exportTo("reader.xml", "<stylesheet>reader.xsl</stylesheet>" + request);
  EXPECT_EQ(SoapFault(reader), "") << reader;
  EXPECT_EQ(plain->requests(), calls);  // no network read
  EXPECT_EQ(ReadFile(exported("reader.xml")).find("WGX_"), std::string::npos);  // no file outside the directory
  std::string a = exportTo("page.html", "<stylesheet>rows.xsl</stylesheet>" + request);
  ASSERT_EQ(SoapFault(a), "") << a;
  // The client gets the rows; the export gets the transformed results.
  EXPECT_EQ(Occurrences(SoapOutput(a), "<ROW>"), 2u);
  std::string page;
  // Line breaks are dropped because the HTML output may place them between elements, and the test
  // compares only the elements and their text.
  for (char c : ReadFile(exported("page.html"))) {
    if (c != '\n') page += c;
  }
  EXPECT_NE(page.find("<html><body><ul><li>/</li><li>/var</li></ul></body></html>"), std::string::npos) << page;
  EXPECT_EQ(a.find("<transform>FAILED</transform>"), std::string::npos);

  // The four sheets fail in different ways: not parseable, not there, trying to write a file, and
  // lying outside the document directory. None of them gives a fault; each is reported by an
  // element at the end of the answer.
  for (const char* sheet : {"broken.xsl", "missing.xsl", "writer.xsl", "../hub.conf"}) {
    std::string failed = exportTo("failed.xml", std::string("<stylesheet>") + sheet + "</stylesheet>" + request);
    EXPECT_EQ(SoapFault(failed), "") << sheet;
    std::string out = SoapOutput(failed);
    // The distance from the last failure element to the end must equal the element's own 29
    // characters, so nothing follows it.
    EXPECT_EQ(out.size() - out.rfind("<transform>FAILED</transform>"), std::string("<transform>FAILED</transform>").size())
        << sheet << "\n" << out;
    // The export keeps the untransformed output, without the failure element.
    EXPECT_EQ(ReadFile(exported("failed.xml")) + "<transform>FAILED</transform>", out) << sheet;
  }
  EXPECT_FALSE(fs::exists(hub->home() + "/written.txt"));
}

}  // namespace
