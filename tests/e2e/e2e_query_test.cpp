// Query-string actions against live hubs: data actions, events, login and the hub list
// edits, with and without HTTP Basic authentication on a hub that validates users.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/live_hub_suite.h"

namespace {

// Sends GET requests with percent-encoded query strings to a running hub and judges each by its
// HTTP status, by fragments of the reply page or by the row counts left in the database. get()
// adds the action path and HTTP Basic credentials, while the login test calls HttpGet directly
// because its user and password travel in the query itself. The hub is static, so the tests of the
// fixture share it along with the rows they write. The last test starts and stops a hub of its
// own.
class Query : public LiveHubSuite<Query> {
 protected:
  // The query is appended to the URL unchanged, so callers must percent-encode it themselves:
  // NODE%3BEQ%3BE2E_N30 stands for NODE;EQ;E2E_N30. With withAuth false the user becomes an empty
  // string, although the password argument is still passed on.
  static CurlReply get(const std::string& query, bool withAuth = true, const char* password = kE2EPassword) {
    return HttpGet(hub->url("/soap/?" + query), withAuth ? kE2EUser : "", password);
  }
};

TEST_F(Query, DataActionsNeedBasicCredentials) {
  const char* queries[] = {"action=start&table=Q7SRV.TNODELST&column=NODE",
                           "action=events&table=Q7SRV.TSITSTSH",
                           "action=insert&table=Q7SRV.TNODELST&filter1=NODE%3BEQ%3BE2E_N30",
                           "action=delete&table=Q7SRV.TNODELST&filter1=NODE%3BEQ%3BE2E_N30",
                           "action=addhub&qrvname=Q&servicename=e2e&aliasname=E2E",
                           "action=delhub&DelHubList=%231"};
  // Reads, writes and hub list edits must all be refused alike, first without a user and then with
  // a known user and a wrong password.
  for (const char* q : queries) {
    CurlReply none = get(q, false);
    EXPECT_EQ(none.status, 401) << q;
    EXPECT_NE(none.body.find("Invalid user ID or password."), std::string::npos) << q;
    CurlReply wrong = get(q, true, "wrong-password");
    EXPECT_EQ(wrong.status, 401) << q;
  }
}

TEST_F(Query, StartInsertDeleteAndEvents) {
  CurlReply start = get("action=start&table=Q7SRV.TNODELST&column=NODE&filter1=NODELIST%3BEQ%3BWindows");
  EXPECT_EQ(start.status, 200);
  EXPECT_NE(start.body.find("<REQUEST"), std::string::npos) << start.body;
  EXPECT_EQ(Occurrences(start.body, "<ROW>"), 2u) << start.body;

  // An insert takes its column values from the filters: NODE;EQ;E2E_N31 puts E2E_N31 into NODE.
  // The list name E2E_Query belongs to this test, so the delete below can select by it and leave
  // other rows alone.
  CurlReply insert = get("action=insert&table=Q7SRV.TNODELST&filter1=NODE%3BEQ%3BE2E_N31"
                         "&filter2=NODELIST%3BEQ%3BE2E_Query");
  EXPECT_EQ(insert.status, 200) << insert.body;
  EXPECT_EQ(hub->count("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODE = \"E2E_N31\" AND NODELIST = \"E2E_Query\""), 1);
  CurlReply del = get("action=delete&table=Q7SRV.TNODELST&filter1=NODELIST%3BEQ%3BE2E_Query");
  EXPECT_EQ(del.status, 200) << del.body;
  EXPECT_EQ(hub->count("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODELIST = \"E2E_Query\""), 0);

  // An update names no values in a query string: refused.
  CurlReply update = get("action=update&table=Q7SRV.TNODELST&filter1=NODELIST%3BEQ%3BWindows");
  EXPECT_NE(update.body.find("Unable to start request."), std::string::npos) << update.body;

  CurlReply events = get("action=events&table=Q7SRV.TSITSTSH");
  EXPECT_EQ(events.status, 200);
  EXPECT_NE(events.body.find("<Situation name='Disk_Full'"), std::string::npos) << events.body;

  // Action names are case-sensitive: "start" was served above, "Start" gets 400.
  CurlReply bad = get("action=Start&table=Q7SRV.TNODELST");
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.body.find("Invalid or missing action in query string."), std::string::npos);
}

TEST_F(Query, AnInsertTheDatabaseRefusesIsNotAnsweredAsASuccess) {
  const char* insert = "action=insert&table=Q7SRV.TNODELST&filter1=NODE%3BEQ%3BE2E_N32"
                       "&filter2=NODELIST%3BEQ%3BE2E_Twice";
  CurlReply first = get(insert);
  EXPECT_NE(first.body.find("<RC>0</RC>"), std::string::npos) << first.body;
  // The same member again breaks the list's key: the page says the request failed.
  CurlReply again = get(insert);
  // The refused insert must show neither a zero return code nor a request element, since a client
  // looking for either would take it for a success.
  EXPECT_EQ(again.body.find("<RC>0</RC>"), std::string::npos) << again.body;
  EXPECT_EQ(again.body.find("<REQUEST"), std::string::npos) << again.body;
  EXPECT_NE(again.body.find("Request Failed"), std::string::npos) << again.body;
  EXPECT_NE(again.body.find("<TD>203</TD>"), std::string::npos) << again.body;
  // The count stays at 1 because the second insert added nothing. The delete that follows clears
  // the row from the shared hub.
  EXPECT_EQ(hub->count("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODELIST = \"E2E_Twice\""), 1);
  get("action=delete&table=Q7SRV.TNODELST&filter1=NODELIST%3BEQ%3BE2E_Twice");
}

TEST_F(Query, Login) {
  CurlReply ok = HttpGet(hub->url("/soap/wgxhsoap.htm?action=login&userid=sysadmin&password=Pw0rd-e2e"));
  EXPECT_EQ(ok.status, 200);
  CurlReply wrong = HttpGet(hub->url("/soap/wgxhsoap.htm?action=login&userid=sysadmin&password=nope"));
  EXPECT_EQ(wrong.status, 401);
  // A refused login answers with a page that points the browser back to the login form.
  EXPECT_NE(wrong.body.find("URL=login.htm"), std::string::npos);
  // The password of a login never reaches the hub's log.
  EXPECT_EQ(hub->log().find("Pw0rd-e2e"), std::string::npos);
}

TEST_F(Query, AddAndRemoveHub) {
  CurlReply add = get("action=addhub&qrvname=E2E_REMOTE&servicename=e2eremote&aliasname=E2E_REMOTE");
  EXPECT_EQ(add.status, 200) << add.body;
  // The servicename given to addhub becomes the first part of the path, so the new entry is
  // reachable at once, here without credentials.
  CurlReply served = HttpGet(hub->url("/e2eremote/wgxhsoap.htm"));
  EXPECT_EQ(served.status, 200);
  // Without a servicename the hub cannot be added.
  CurlReply missing = get("action=addhub&qrvname=Q&aliasname=A");
  EXPECT_NE(missing.body.find("Unable to start request."), std::string::npos);
  // %231 decodes to #1. The list entry needs its # sign: the plain 1 sent further down is refused.
  CurlReply del = get("action=delhub&DelHubList=%231");
  EXPECT_EQ(del.status, 200) << del.body;
  CurlReply badList = get("action=delhub&DelHubList=1");
  EXPECT_NE(badList.body.find("Unable to start request."), std::string::npos);
}

TEST(QueryOpenHub, DataActionsWithoutCredentials) {
  // The false argument starts a hub that does not validate users, so the same start action that
  // gets 401 in the fixture is served here without credentials.
  HubProcess open(false, E2EExtraSql());
  ASSERT_TRUE(open.start()) << open.log();
  CurlReply start = HttpGet(open.url("/soap/?action=start&table=Q7SRV.TNODELST&column=NODE"));
  EXPECT_EQ(start.status, 200);
  EXPECT_NE(start.body.find("<REQUEST"), std::string::npos) << start.body;
  EXPECT_TRUE(open.stopCleanly());
}

}  // namespace
