// The server frame's query-string actions: the login check's key rules, the hub list
// edits' key rules, the 401 page of a validating hub without credentials, and a login's
// password never reaching a trace.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/trace.h"
#include "requests/prs.h"
#include "server/hub_actions.h"
#include "tests/requests/support/prs_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_directory.h"
#include "tests/support/trace_capture.h"
#include "hub/hub.h"
#include "platform/http.h"

namespace {

TEST_F(QueryActions, LoginKeys) {
  Query extra(hub.get(), "action=login&userid=u&password=p&x=1", WSQL_QRV_Login);
  EXPECT_EQ(extra.status, 1);
  EXPECT_EQ(extra.server.headerCalls, 0);  // nothing written
  Query missing(hub.get(), "action=login&userid=u", WSQL_QRV_Login);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.server.headerCalls, 0);
  // A password longer than the login record holds is refused, never cut.
  Query tooLong(hub.get(), "action=login&userid=u&password=0123456789abcdefg", WSQL_QRV_Login);
  EXPECT_EQ(tooLong.status, 1);
  EXPECT_EQ(tooLong.server.status, WSQL_ERROR_UNAUTHORIZED);
  EXPECT_NE(tooLong.server.written.find("Invalid user ID or password."), std::string::npos);
}

TEST_F(QueryActions, HubListEditKeys) {
  Query add(hub.get(), "action=addhub&qrvname=Q&aliasname=A", WSQL_AddHub);
  EXPECT_EQ(add.status, 1);
  EXPECT_NE(add.server.written.find("Unable to start request."), std::string::npos);
  const char* bad[] = {"action=delhub&DelHubList=2", "action=delhub", "action=delhub&DelHubList=%23x"};
  for (const char* c : bad) {
    Query del(hub.get(), c, WSQL_DeleteHub);
    EXPECT_EQ(del.status, 1) << c;
    EXPECT_NE(del.server.written.find("Unable to start request."), std::string::npos) << c;
  }
}

TEST_F(QueryActions, ValidatingHubWithoutCredentialsGets401) {
  hub->setValidate(3);
  for (auto handler : {WSQL_AddHub, WSQL_DeleteHub}) {
    Query q(hub.get(), "action=start&table=Q7SRV.TNODELST&DelHubList=%231&qrvname=Q&servicename=s&aliasname=A",
            handler);
    EXPECT_NE(q.status, 0);
    EXPECT_EQ(q.server.status, WSQL_ERROR_UNAUTHORIZED);
    EXPECT_NE(q.server.written.find("Error 401"), std::string::npos);
  }
}

TEST(LoginAction, ADataServerOutOfReachIsA503NotAWrongPassword) {
  // The hub's database lies in a folder that is not there: the log-on cannot be checked,
  // which is no verdict on the password.
  TempDirectory folder("websql-login-gone");
  std::string directory = folder.AddFile("dataservers.txt", "HUB_GONE HUB_GONE sqlite:" + folder.path() +
                                                                "/missing/hub.db\n");
  ScopedEnv servers("WGX_DATASERVERS", directory.c_str());
  WSQL_Hub hub("HUB_GONE", "soap", "HUB_GONE", nullptr);
  Query login(&hub, "action=login&userid=alice&password=alice-pw", WSQL_QRV_Login);
  EXPECT_NE(login.status, 0);
  EXPECT_EQ(login.server.status, HTTP_STATUS_UNAVAILABLE);
  EXPECT_NE(login.server.written.find("Unable to contact QRV server."), std::string::npos) << login.server.written;
  EXPECT_EQ(login.server.written.find("Invalid user ID or password."), std::string::npos);
}

TEST(LoginTrace, PasswordNeverWritten) {
  std::optional<TraceCapture> capture(std::in_place, "*:0xFF");
  auto hub = TestHub();
  hub->setValidate(1);
  {
    CaptureServer login;
    login.query = "action=login&userid=bob&password=Zq7SecretPw";
    login.parseQueryString();
    (void)WSQL_QRV_Login(&login, hub.get());  // only the trace it leaves is looked at
  }
  std::stringstream text;
  text << capture->Text();
  capture.reset();
  EXPECT_FALSE(text.str().empty());  // the run did trace
  EXPECT_EQ(text.str().find("Zq7Secret"), std::string::npos) << text.str();
}

TEST(ActionTable, ServerActionsAnswerOnlyOnceInstalled) {
  // delhub with a malformed list: the installed handler answers "Unable to start request."
  auto delhub = [](WSQL_Hub* hub) {
    CaptureServer server;
    server.query = "action=delhub&DelHubList=2";
    (void)WSQL_ParseRequest(&server, hub);  // the page written is what is checked
    return server.written;
  };
  // Before installation the three actions are unknown to the table; afterwards they run.
  ASSERT_EQ(WSQL_InstallAction("login", nullptr), 0);
  auto hub = TestHub();
  hub->setValidate(1);
  CaptureServer before;
  before.query = "action=login&userid=u";
  (void)WSQL_ParseRequest(&before, hub.get());
  EXPECT_NE(before.written.find("Invalid or missing action"), std::string::npos) << before.written;
  WSQL_InstallServerActions();
  CaptureServer after;
  after.query = "action=login&userid=u";
  EXPECT_EQ(WSQL_ParseRequest(&after, hub.get()), 1);  // the login handler: missing password
  EXPECT_EQ(after.headerCalls, 0);
  EXPECT_NE(delhub(hub.get()).find("Unable to start request."), std::string::npos);
  EXPECT_EQ(WSQL_InstallAction("nosuch", WSQL_AddHub), 5);
}

}  // namespace
