// Black-box tests of the running gateway: it is started in-process on an ephemeral port
// of 127.0.0.1 and spoken to over HTTP.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "hub/hub.h"
#include "platform/http.h"
#include "server/ssrv.h"
#include "support/gateway.h"
#include "support/http_client.h"

namespace {

// Runs the real gateway inside the test process and checks what an HTTP client sees, along with
// the hub list file and the hubs in memory. The fixture fills a scratch home, starts the gateway
// over it and keeps its port; the tests then send requests or change the home while it runs. The
// GatewayStart tests do without the fixture because they choose parameters, environment and files
// before the start. The hub list and the HTTP port belong to the process, so one gateway has to be
// stopped before the next one starts.
class Gateway : public ::testing::Test {
 protected:
  void SetUp() override {
    home.write("HTML/default.htm", "<p>default</p>");
    home.write("HTML/wgxhsoap.htm", "<p>soap page</p>");
    home.write("HTML/index.html", "<p>index</p>");
    home.write("HTML/a.css", "p{}");
    home.write("HTML/sub/t.xsl", "<xsl/>");
    home.write("HTML/report.tar.gz", "gz");
    home.write("HTML/readme", "read me");
    home.write("HTML/empty.txt", "");
    // Lies beside HTML/, not in it; its text must not turn up in the answers to the path tests.
    home.write("secret.txt", "outside");
    // A fatal failure here skips the test body, so no request is sent to port 0; TearDown still
    // runs.
    ASSERT_TRUE(gateway.start()) << "the gateway did not come up";
    port = gateway.port();
  }
  void TearDown() override { gateway.stop(); }
  HttpReply get(const std::string& target) { return HttpCall(port, "GET", target); }

  // Declared before the gateway, so it is destroyed after it and the files outlive the gateway
  // that serves them.
  TestHome home;
  TestGateway gateway;
  uint16_t port = 0;
};

TEST_F(Gateway, ServesFilesWithMediaTypeLengthAndModificationTime) {
  // Names in other case reach the lower-case files. With the final slash /soap/ gives default.htm,
  // without it wgxhsoap.htm. The empty file must give 200 with length 0, not an error.
  struct Case {
    const char* target;
    const char* body;
    const char* type;
  } cases[] = {
      {"/SOAP/Index.HTML", "<p>index</p>", "text/html"},
      {"/soap/", "<p>default</p>", "text/html"},
      {"/soap", "<p>soap page</p>", "text/html"},
      {"/soap/a.css", "p{}", "text/css"},
      {"/soap/sub/t.xsl", "<xsl/>", "text/xml; charset=utf-8"},
      {"/soap/report.tar.gz", "gz", "application/octet-stream"},
      {"/soap/README", "read me", "text/plain"},
      {"/soap/empty.txt", "", "text/plain"},
  };
  for (const Case& c : cases) {
    HttpReply reply = get(c.target);
    EXPECT_EQ(reply.status, 200) << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
    EXPECT_EQ(reply.header("content-type"), c.type) << c.target;
    EXPECT_EQ(reply.header("content-length"), std::to_string(strlen(c.body))) << c.target;
  }
  struct stat info {};
  ASSERT_EQ(stat((home.html() + "/index.html").c_str(), &info), 0);
  char expected[100];
  struct tm utc {};
  gmtime_r(&info.st_mtime, &utc);
  strftime(expected, sizeof expected, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  EXPECT_EQ(get("/soap/index.html").header("last-modified"), expected);
}

TEST_F(Gateway, ModificationTimeIsWrittenInUtc) {
  // The times are a leap day, a second beyond the signed 32-bit range (which ends at 2147483647)
  // and the last second of the first day of 1970. A conversion to local time would show another
  // hour, or another day, wherever the zone is not UTC.
  struct Case {
    time_t when;
    const char* shown;
  } cases[] = {{951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
               {4102444799, "Thu, 31 Dec 2099 23:59:59 GMT"},
               {86399, "Thu, 01 Jan 1970 23:59:59 GMT"}};
  for (const Case& c : cases) {
    struct timeval times[2] = {{c.when, 0}, {c.when, 0}};
    ASSERT_EQ(utimes((home.html() + "/index.html").c_str(), times), 0);
    EXPECT_EQ(get("/soap/index.html").header("last-modified"), c.shown);
  }
}

// Small files are kept in memory, so the gateway has to notice a change by itself. The steps vary
// the size, then the time alone, then the file behind the name, and at last remove it.
TEST_F(Gateway, ChangedFilesAreServedAsTheyAreNow) {
  EXPECT_EQ(get("/soap/index.html").body, "<p>index</p>");
  home.write("HTML/index.html", "<p>longer index</p>");  // other size
  EXPECT_EQ(get("/soap/index.html").body, "<p>longer index</p>");
  home.write("HTML/index.html", "<p>LONGER INDEX</p>");  // same size, later modification time
  // The rewrite can fall into the same second as the one before and has the same size, so the time
  // is moved by hand; otherwise the two versions might look alike.
  struct timeval times[2] = {{2000000000, 0}, {2000000000, 0}};
  ASSERT_EQ(utimes((home.html() + "/index.html").c_str(), times), 0);
  EXPECT_EQ(get("/soap/index.html").body, "<p>LONGER INDEX</p>");
  home.write("HTML/next.html", "<p>replaced</p>");  // replaced by a rename: another inode
  ASSERT_EQ(rename((home.html() + "/next.html").c_str(), (home.html() + "/index.html").c_str()), 0);
  EXPECT_EQ(get("/soap/index.html").body, "<p>replaced</p>");
  // With the file gone, a copy kept in memory must not be served any longer.
  ASSERT_EQ(unlink((home.html() + "/index.html").c_str()), 0);
  EXPECT_NE(get("/soap/index.html").body.find("not found"), std::string::npos);
}

TEST_F(Gateway, LargeFileArrivesWhole) {
  for (size_t size : {100000u, 400000u}) {  // kept in memory, and read each time
    std::string big;
    // Running numbers make each stretch of the text different, so a block that is missing, doubled
    // or out of place shows in the comparison, which a single repeated character would not reveal.
    for (int i = 0; big.size() < size; ++i) big += std::to_string(i) + ",";
    home.write("HTML/big.txt", big);
    HttpReply reply = get("/soap/big.txt");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, big);
    // Asks again because for the smaller size this answer can come from memory, a different path
    // from the first read.
    EXPECT_EQ(get("/soap/big.txt").body, big);
  }
}

TEST_F(Gateway, MissingFilesGiveNotFoundPages) {
  // 404 with the page as the body, so that probes and `curl -f` see the error.
  HttpReply html = get("/soap/nothere.htm");
  EXPECT_EQ(html.status, 404);
  EXPECT_EQ(html.header("content-type"), "text/html");
  EXPECT_EQ(html.body,
            "<HTML><HEAD><TITLE>File nothere.htm not found</TITLE></HEAD><BODY><H3>File <EM>nothere.htm</EM> "
            "not found</H3> </BODY></HTML>");
  // The xsl item in the query turns the error page from HTML into XML, and its value becomes the
  // stylesheet reference.
  HttpReply xml = get("/soap/nothere.htm?xsl=/soap/err.xsl");
  EXPECT_EQ(xml.status, 404);
  EXPECT_EQ(xml.header("content-type"), "text/xml; charset=utf-8");
  EXPECT_EQ(xml.body,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"/soap/err.xsl\" "
            "?>\n<REQUEST>\n<PARMS>\n<error>Not found</error>\n</PARMS>\n</REQUEST>");
  // The name exists but is a directory; it is answered like a missing file, without a listing.
  HttpReply directory = get("/soap/sub");
  EXPECT_EQ(directory.status, 404);
  EXPECT_NE(directory.body.find("not found"), std::string::npos);
  // The target decodes to a name with a b tag in it, and the page repeats the name, so it has to
  // come back escaped.
  HttpReply markup = get("/soap/%3Cb%3Ex.htm");
  EXPECT_EQ(markup.body.find("<b>"), std::string::npos);
  EXPECT_NE(markup.body.find("&lt;b&gt;x.htm"), std::string::npos);
}

TEST_F(Gateway, RefusesNamesThatLeaveTheDocumentDirectory) {
  // The targets cover plain, encoded and doubly encoded dots (%252e is %2e after one decoding),
  // encoded backslashes and an absolute path behind a second slash. Each must end in the page with
  // code 22.
  const char* targets[] = {"/soap/../secret.txt", "/soap/.hidden", "/soap/a/../b", "/soap/%2e%2e/secret.txt",
                           "/soap/%252e%252e/secret.txt", "/soap//etc/passwd", "/soap/..%5csecret.txt",
                           "/soap/sub%5c..%5c..%5csecret.txt"};
  for (const char* target : targets) {
    HttpReply reply = get(target);
    EXPECT_EQ(reply.status, 400) << target;
    EXPECT_EQ(reply.header("content-type"), "text/html") << target;
    EXPECT_NE(reply.body.find("Illegal filename specified"), std::string::npos) << target << ": " << reply.body;
    EXPECT_NE(reply.body.find("<TD>22</TD>"), std::string::npos) << target;
    EXPECT_EQ(reply.body.find("outside"), std::string::npos) << target;
  }
  // Far over the 255 characters a name may have; the answer is the same page as for a forbidden
  // name.
  std::string longName = "/soap/" + std::string(2000, 'x') + ".htm";
  HttpReply tooLong = get(longName);
  EXPECT_EQ(tooLong.status, 400);
  EXPECT_NE(tooLong.body.find("Illegal filename specified"), std::string::npos);
}

TEST_F(Gateway, PostsAnswerSoapFaultsAndUnknownActionsTheBadRequestPage) {
  HttpReply post = HttpCall(port, "POST", "/soap/", "<SOAP-ENV:Envelope/>");
  EXPECT_EQ(post.status, 500);  // a fault answered to an envelope
  EXPECT_EQ(post.header("content-type"), "text/xml; charset=utf-8");
  EXPECT_NE(post.body.find("<faultstring>Invalid SOAP message</faultstring>"), std::string::npos) << post.body;
  HttpReply empty = HttpCall(port, "POST", "/soap/", "");
  EXPECT_NE(empty.body.find("<faultstring>XML parse error</faultstring>"), std::string::npos) << empty.body;
  HttpReply action = get("/soap/?actionx=1");
  EXPECT_EQ(action.status, 400);
  EXPECT_NE(action.body.find("Invalid or missing action in query string."), std::string::npos);
  // "Action" (capital A) and a lower-case "post" method are not actions or SOAP posts.
  HttpReply capital = get("/soap/index.html?Action=start");
  EXPECT_EQ(capital.status, 200);
  EXPECT_EQ(capital.body, "<p>index</p>");
  HttpReply lowerPost = HttpCall(port, "post", "/soap/index.html", "x");
  EXPECT_NE(lowerPost.status, 400);
}

// A browser opening the bare address is sent to the local hub's service; other paths of no
// service, and anything but a GET or HEAD of "/", stay 404.
TEST_F(Gateway, TheRootLeadsToTheLocalServiceOtherPathsOfNoServiceAreNotFound) {
  // An empty location means that the header must be absent. A query behind "/" does not stop the
  // redirect, even one that names an action, whereas "//" counts as another path.
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* location;
  } cases[] = {
      {"GET", "/", 302, "/soap/"},
      {"HEAD", "/", 302, "/soap/"},
      {"GET", "/?action=start", 302, "/soap/"},
      {"POST", "/", 404, ""},
      {"GET", "/other/index.html", 404, ""},
      {"GET", "//", 404, ""},
  };
  for (const Case& c : cases) {
    HttpReply reply = HttpCall(port, c.method, c.target);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(reply.header("location"), c.location) << c.method << " " << c.target;
  }
  HttpReply root = get("/");
  EXPECT_NE(root.body.find("<A HREF=\"/soap/\">/soap/</A>"), std::string::npos) << root.body;
  EXPECT_EQ(root.header("content-type"), "text/html");
  // Where it leads serves the start page.
  EXPECT_EQ(get(root.header("location")).body, "<p>default</p>");
}

TEST_F(Gateway, ManyRequestsAtOnce) {
  // Eight clients with 25 requests each make 200. The threads only count matching bodies, so a
  // lost or mixed-up answer lowers the sum checked after the joins.
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 8; ++t)
    clients.emplace_back([&] {
      for (int i = 0; i < 25; ++i)
        if (HttpCall(port, "GET", "/soap/index.html").body == "<p>index</p>") ++good;
    });
  for (auto& c : clients) c.join();
  EXPECT_EQ(good.load(), 200);
}

TEST_F(Gateway, AddedHubsAreServedAndWrittenToTheFile) {
  // New entries go in before the closing tag, so the list starts with an empty ENTERPRISE element.
  home.write("HTML/wgxxhubs.xml", "<ENTERPRISE>\n</ENTERPRISE>\n");
  ASSERT_EQ(WSQL_Add_New_Hub("ip:far", "Far", "FAR", "1918"), 0);
  ASSERT_EQ(WSQL_Add_New_Hub("ip:near", "near", "NEAR", nullptr), 0);
  // The fourth argument is written in brackets behind the name, and null leaves the brackets out.
  // The service name keeps its case in the file, although requests and lookups use lower case.
  EXPECT_EQ(home.read("HTML/wgxxhubs.xml"),
            "<ENTERPRISE>\n"
            "\n<HUB>\n<QRV_Name>ip:far[1918]</QRV_Name>\n<Service_Name>Far</Service_Name>\n<Alias>FAR</Alias>\n</HUB>\n\n"
            "\n<HUB>\n<QRV_Name>ip:near</QRV_Name>\n<Service_Name>near</Service_Name>\n<Alias>NEAR</Alias>\n</HUB>\n\n"
            "</ENTERPRISE>\n");
  // The backup holds the file as it was before the latest edit: far is in it, near is not yet.
  EXPECT_EQ(home.read("HTML/_wgxxhubs.xml~"),
            "<ENTERPRISE>\n"
            "\n<HUB>\n<QRV_Name>ip:far[1918]</QRV_Name>\n<Service_Name>Far</Service_Name>\n<Alias>FAR</Alias>\n</HUB>\n\n"
            "</ENTERPRISE>\n");
  ASSERT_NE(searchHubList("far"), nullptr);
  EXPECT_STREQ(searchHubList("far")->getQRVName(), "ip:far[1918]");
  // The new hub's service answers once its thread has published it.
  HttpReply reply;
  // Up to 200 tries with 10 ms between them, about two seconds of waiting, ending at the first
  // status 200.
  for (int i = 0; i < 200 && reply.status != 200; ++i) {
    reply = get("/far/index.html");
    if (reply.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(reply.body, "<p>index</p>");
  // Client text cannot add markup to the file.
  ASSERT_EQ(WSQL_Add_New_Hub("ip:x", "x", "A</Alias><Alias>B", nullptr), 0);
  EXPECT_NE(home.read("HTML/wgxxhubs.xml").find("<Alias>A&lt;/Alias&gt;&lt;Alias&gt;B</Alias>"), std::string::npos);
}

// A home without a hub list file: the first added hub creates it, and a new start over the
// same home serves the hub again.
TEST_F(Gateway, AddedHubOnAFreshHomeSurvivesARestart) {
  ASSERT_FALSE(home.exists("HTML/wgxxhubs.xml"));
  ASSERT_EQ(WSQL_Add_New_Hub("ip:fresh", "Fresh", "FRESH", nullptr), 0);
  EXPECT_EQ(home.read("HTML/wgxxhubs.xml"),
            "<ENTERPRISE>\n"
            "\n<HUB>\n<QRV_Name>ip:fresh</QRV_Name>\n<Service_Name>Fresh</Service_Name>\n<Alias>FRESH</Alias>\n</HUB>\n\n"
            "</ENTERPRISE>\n");
  EXPECT_FALSE(home.exists("HTML/_wgxxhubs.xml"));
  EXPECT_FALSE(home.exists("HTML/_wgxxhubs.xml~"));  // there was nothing to back up
  // The file is the shape the editors work on: a second hub goes in before its end.
  ASSERT_EQ(WSQL_Add_New_Hub("ip:second", "second", "SECOND", nullptr), 0);
  // TearDown stops this gateway once more, so stop has to bear a second call.
  gateway.stop();

  TestGateway again;
  ASSERT_TRUE(again.start());
  // Stopping empties the hub list, so a hub found now was read back from the file.
  ASSERT_NE(searchHubList("FRESH"), nullptr);
  EXPECT_STREQ(searchHubList("FRESH")->getQRVName(), "ip:fresh");
  EXPECT_NE(searchHubList("SECOND"), nullptr);
  HttpReply reply;
  for (int i = 0; i < 200 && reply.status != 200; ++i) {
    reply = HttpCall(again.port(), "GET", "/fresh/index.html");
    if (reply.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(reply.body, "<p>index</p>");
  again.stop();
}

// Hub list edits that cannot be done answer the "Request Failed" page with what went wrong,
// not the page of a success.
TEST_F(Gateway, FailedHubListEditsAnswerTheRequestFailedPage) {
  const std::string sixHubs = [] {
    std::string text = "<ENTERPRISE>\n";
    for (int i = 1; i <= 6; ++i)
      text += "<HUB>\n<QRV_Name>q" + std::to_string(i) + "</QRV_Name>\n<Alias>H" + std::to_string(i) + "</Alias>\n</HUB>\n";
    return text + "</ENTERPRISE>\n";
  }();
  // %23 decodes to #, so the delete lists read #2#2, #1 and #2. Naming hub 2 twice refuses the
  // whole edit.
  struct Case {
    const char* name;
    bool writeFile;           // a hub list file of six hubs
    // A directory where the edit needs a file makes it fail even when the tests run as root, whom
    // file permissions would not stop.
    const char* blockedPath;  // a directory put at this name under HTML/ (null: none)
    const char* query;
    const char* message;      // part of the page's message
  } cases[] = {
      {"add, the work file cannot be written", true, "_wgxxhubs.xml",
       "action=addhub&qrvname=ip:w&servicename=w&aliasname=WORK1", "could not be saved in the hub list file"},
      {"add, the file cannot be replaced", true, "_wgxxhubs.xml~/x",
       "action=addhub&qrvname=ip:r&servicename=r&aliasname=RENAME1", "could not be saved in the hub list file"},
      {"delete refused", true, nullptr, "action=delhub&DelHubList=%232%232", "Hubs not removed"},
      {"delete without a file", false, nullptr, "action=delhub&DelHubList=%231", "Hubs not removed"},
      {"delete, the file cannot be replaced", true, "_wgxxhubs.xml~/x", "action=delhub&DelHubList=%232",
       "Hubs not removed"},
  };
  for (const Case& c : cases) {
    // The cases share one home, so whatever the previous case left, directories included, has to
    // go first.
    std::string cleanup = "rm -rf '" + home.html() + "/wgxxhubs.xml' '" + home.html() + "/_wgxxhubs.xml' '" +
                          home.html() + "/_wgxxhubs.xml~'";
    ASSERT_EQ(system(cleanup.c_str()), 0);
    if (c.writeFile) home.write("HTML/wgxxhubs.xml", sixHubs);
    // The file keep makes the blocked name a directory with content, which a rename of a file
    // cannot replace. In the cases with ~/x the backup name is the directory, so the work file can
    // still be written and the edit fails at a later step.
    if (c.blockedPath) home.write(std::string("HTML/") + c.blockedPath + "/keep", "k");
    HttpReply reply = get(std::string("/soap/?") + c.query);
    // The failure is reported with status 200, unlike the 400 of a forbidden file name, so only
    // the page's text tells it from a success.
    EXPECT_EQ(reply.status, 200) << c.name;
    EXPECT_NE(reply.body.find("Request Failed"), std::string::npos) << c.name << "\n" << reply.body;
    EXPECT_NE(reply.body.find(c.message), std::string::npos) << c.name << "\n" << reply.body;
    EXPECT_EQ(reply.body.find("<p>default</p>"), std::string::npos) << c.name;
    // A delete that fails must leave the list as it was, byte for byte; without a file there is
    // nothing to compare.
    if (c.writeFile && std::string(c.query).find("delhub") != std::string::npos) {
      EXPECT_EQ(home.read("HTML/wgxxhubs.xml"), sixHubs) << c.name;
    }
  }
  // A hub whose file entry could not be written still runs until the next start.
  EXPECT_NE(searchHubList("WORK1"), nullptr);
  // The edits that work still answer the requested page.
  ASSERT_EQ(system(("rm -rf '" + home.html() + "/_wgxxhubs.xml' '" + home.html() + "/_wgxxhubs.xml~'").c_str()), 0);
  home.write("HTML/wgxxhubs.xml", sixHubs);
  EXPECT_EQ(get("/soap/?action=delhub&DelHubList=%232").body, "<p>default</p>");
  EXPECT_EQ(get("/soap/?action=addhub&qrvname=ip:ok&servicename=ok&aliasname=OK1").body, "<p>default</p>");
}

TEST_F(Gateway, ConcurrentEditsLoseNothing) {
  home.write("HTML/wgxxhubs.xml", "<ENTERPRISE>\n</ENTERPRISE>\n");
  std::vector<std::thread> editors;
  int added[6] = {-2, -2, -2, -2, -2, -2};
  for (int t = 0; t < 6; ++t)
    editors.emplace_back([t, &added] {
      std::string alias = "EDIT" + std::to_string(t);
      added[t] = WSQL_Add_New_Hub(("ip:" + alias).c_str(), alias.c_str(), alias.c_str(), nullptr);
    });
  for (auto& e : editors) e.join();
  std::string file = home.read("HTML/wgxxhubs.xml");
  for (int t = 0; t < 6; ++t) {
    EXPECT_EQ(added[t], 0) << t;
    std::string alias = "<Alias>EDIT" + std::to_string(t) + "</Alias>";
    EXPECT_NE(file.find(alias), std::string::npos) << alias;
    EXPECT_NE(searchHubList(("EDIT" + std::to_string(t)).c_str()), nullptr);
  }
  EXPECT_FALSE(home.exists("HTML/_wgxxhubs.xml"));
}

TEST(GatewayStart, StartModeStopsCleanlyWithinSeconds) {
  TestHome home;
  TestGateway gateway;
  ASSERT_TRUE(gateway.start());
  EXPECT_NE(searchHubList("HUB_TEST"), nullptr);
  auto begin = std::chrono::steady_clock::now();
  gateway.stop();
  // Well before the stop's 120-second limit: the main thread's end was posted.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
  // A finished stop means three things: the main thread is over, the port is 0 again and the hub
  // list is empty, though the list object itself still exists.
  EXPECT_TRUE(gateway.ended());
  EXPECT_EQ(HttpService::Port(), 0);
  EXPECT_EQ(gHubList->NumEntries(), 0u);
}

TEST(GatewayStart, ParametersChooseTheMode) {
  TestHome home;
  {
    TestGateway bogus("bogus");
    wgxstart(&bogus.anchor());  // returns at once, nothing started
    EXPECT_EQ(HttpService::Port(), 0);
    EXPECT_EQ(bogus.anchor().flags, 0u);
  }
  {
    TestGateway refused("START");
    // The mode is right but the framework's query answers 6, so the start is given up before the
    // mode flag is set.
    refused.framework().queryResult = 6;
    wgxstart(&refused.anchor());
    EXPECT_EQ(HttpService::Port(), 0);
    EXPECT_EQ(refused.anchor().flags & ANCHOR_START_MODE, 0u);
  }
  // YES sets the validate flag, NO clears it and other text leaves it alone: MAYBE ends with it
  // set when it was set before, and clear when it was clear. The start word is matched in any
  // case.
  struct Case {
    const char* parm;
    const char* validate;
    uint32_t before;
    uint32_t after;
  } cases[] = {
      {"start", "YES", 0, ANCHOR_START_MODE | ANCHOR_VALIDATE},
      {"StArT", "NO", ANCHOR_VALIDATE, ANCHOR_START_MODE},
      {"START", "MAYBE", ANCHOR_VALIDATE, ANCHOR_START_MODE | ANCHOR_VALIDATE},
      {"START", "MAYBE", 0, ANCHOR_START_MODE},
  };
  for (const Case& c : cases) {
    TestGateway gateway(c.parm);
    gateway.framework().validate = c.validate;
    // Set before the start, because the start combines these flags with the framework's answer.
    gateway.anchor().flags = c.before;
    ASSERT_TRUE(gateway.start()) << c.parm;
    EXPECT_EQ(gateway.anchor().flags & (ANCHOR_START_MODE | ANCHOR_VALIDATE), c.after) << c.parm << c.validate;
    WSQL_Hub* local = searchHubList("hub_test");
    ASSERT_NE(local, nullptr);
    // The local hub takes its setting from the resulting flag: 3 with validation, 1 without.
    EXPECT_EQ(local->getValidate(), (c.after & ANCHOR_VALIDATE) ? 3 : 1);
    gateway.stop();
  }
}

TEST(GatewayStart, BodiesOverTheLimitAreRefused) {
  TestHome home;
  setenv("WGX_HTTP_MAX_BODY", "100", 1);
  TestGateway gateway;
  bool started = gateway.start();
  // Removed before the assertion, which would leave the test on a failure and let the small limit
  // reach later tests.
  unsetenv("WGX_HTTP_MAX_BODY");
  ASSERT_TRUE(started);
  EXPECT_EQ(HttpCall(gateway.port(), "POST", "/soap/", std::string(101, 'x')).status, 413);
  // Exactly 100 bytes are within the limit, so this body reaches the parser and fails only there;
  // one byte more gives 413.
  HttpReply fits = HttpCall(gateway.port(), "POST", "/soap/", std::string(100, 'x'));
  EXPECT_EQ(fits.status, 200);
  EXPECT_NE(fits.body.find("<faultstring>XML parse error</faultstring>"), std::string::npos) << fits.body;
  gateway.stop();
}

TEST(GatewayStart, TestModeServesTheFallbackHubAndStops) {
  TestHome home;
  // This home has no hub list file: the fallback hub takes its name from this file, and its
  // service and alias from the task name gw.
  home.write("glb_site.txt", "ip:fallback\n");
  home.write("HTML/default.htm", "fallback page");
  setenv("WGX_TASK_NAME", "gw", 1);
  TestGateway gateway("TeSt");
  ASSERT_TRUE(gateway.start("/gw/"));
  EXPECT_EQ(HttpCall(gateway.port(), "GET", "/gw/").body, "fallback page");
  ASSERT_NE(searchHubList("GW"), nullptr);
  EXPECT_STREQ(searchHubList("gw")->getQRVName(), "ip:fallback");
  EXPECT_EQ(searchHubList("HUB_TEST"), nullptr);  // no local hub outside START mode
  gateway.stop();  // waits for the main thread (it pauses 5 seconds in this mode)
  EXPECT_TRUE(gateway.ended());
  unsetenv("WGX_TASK_NAME");
}

TEST(GatewayStart, SeparateThreadWithoutBlockStopsSafely) {
  TestHome home;
  home.write("HTML/wgxxhubs.xml",
             "<ENTERPRISE>\n<HUB>\n<QRV_Name>ip:s</QRV_Name>\n<Service_Name>sep</Service_Name>\n<Alias>SEP</Alias>\n"
             "</HUB>\n</ENTERPRISE>\n");
  home.write("HTML/default.htm", "separate");
  TestGateway settings;  // only for its HTTP settings; not started
  startServerThread();
  uint16_t port = 0;
  HttpReply reply;
  // Up to 500 tries, 20 ms apart, about ten seconds of waiting. The port is 0 until the service
  // listens, so it is read anew each round and no request goes out before.
  for (int i = 0; i < 500 && reply.status != 200; ++i) {
    port = HttpService::Port();
    if (port != 0) reply = HttpCall(port, "GET", "/sep/");
    if (reply.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(reply.body, "separate");
  wgxstop(nullptr);  // no block: waits for the main thread's end (after its 5-second pause)
  EXPECT_EQ(HttpService::Port(), 0);
  EXPECT_EQ(gHubList->NumEntries(), 0u);
}

TEST(GatewayStart, HubWithoutServiceNameTakesEveryOtherPath) {
  TestHome home;
  // The entry has no service name, so the hub answers for paths that name no other service, and
  // nothing is cut from them: /x/page.htm leads to HTML/x/page.htm.
  home.write("HTML/wgxxhubs.xml",
             "<ENTERPRISE>\n<HUB>\n<QRV_Name>ip:e</QRV_Name>\n<Alias>EMPTY</Alias>\n</HUB>\n</ENTERPRISE>\n");
  home.write("HTML/x/page.htm", "page");
  TestGateway gateway;
  ASSERT_TRUE(gateway.start());
  EXPECT_EQ(HttpCall(gateway.port(), "GET", "/x/page.htm").body, "page");
  EXPECT_NE(searchHubList("empty"), nullptr);
  gateway.stop();
}

}  // namespace
