// Query-string requests whose log-on fails because the hub's data server cannot be used:
// answered 503 with the data server's fault, never the 401 page of a wrong password. A
// refused password keeps its 401 page.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "hub/hub.h"
#include "platform/http.h"
#include "platform/sqlclient/admin.h"
#include "requests/dsr.h"
#include "requests/prs.h"
#include "requests/prs_auth.h"
#include "requests/req.h"
#include "tests/requests/support/prs_fixture.h"
#include "tests/support/temp_directory.h"
#include "tests/support/test_hub_db.h"

namespace {

// A caller with HTTP Basic credentials (the header as a client sends it).
class BasicServer : public CaptureServer {
 public:
  std::string authorization;
  const char* getRequestHeader(const char* name) override {
    return std::string(name) == "Authorization" ? authorization.c_str() : "";
  }
};

const char kUnavailable[] =
    "<HTML><TITLE>Error</TITLE><BODY><H1>Error 503</H1><P>Unable to contact QRV server.</P><P>Data server "
    "status %d.</P></BODY></HTML>";

std::string UnavailablePage(int status) {
  char page[256];
  std::snprintf(page, sizeof page, kUnavailable, status);
  return page;
}

// The Authorization header of a client that sends `user`:`password` (the tests' pairs).
std::string Basic(const std::string& user, const std::string& password) {
  const std::string pair = user + ":" + password;
  if (pair == "alice:alice-pw") return "Basic YWxpY2U6YWxpY2UtcHc=";
  if (pair == "alice:wrong-pw") return "Basic YWxpY2U6d3JvbmctcHc=";
  if (pair == "alice:a-password-longer-than-16") return "Basic YWxpY2U6YS1wYXNzd29yZC1sb25nZXItdGhhbi0xNg==";
  ADD_FAILURE() << "no header for " << pair;
  return std::string();
}

class QueryFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UseShippedAttributeFiles();
    ASSERT_EQ(WSQL_Request::initialize(), 0);
  }
  static void TearDownTestSuite() { WSQL_Request::terminate(); }
  void SetUp() override {
    ASSERT_EQ(db.status(), 0);
    db.setValidate(true);
    std::string error;
    ASSERT_EQ(SqlAdminSetUser(db.file(), "alice", "alice-pw", true, &error), 0) << error;
    // HUB_TEST is the scratch database; HUB_GONE names a database in a folder that is not there.
    directory = folder.AddFile("dataservers.txt", "HUB_TEST HUB_LOCAL sqlite:" + db.file() +
                                                      "\nHUB_GONE HUB_GONE sqlite:" + folder.path() +
                                                      "/missing/hub.db\n");
    setenv("WGX_DATASERVERS", directory.c_str(), 1);
  }
  void TearDown() override { unsetenv("WGX_DATASERVERS"); }
  // action=start on `hub` with the caller's credentials (none when `user` is empty).
  std::unique_ptr<BasicServer> start(WSQL_Hub* hub, const std::string& user, const std::string& password,
                                     int* status) {
    auto server = std::make_unique<BasicServer>();
    server->query = "action=start&table=Q7SRV.TNODELST&column=NODE";
    if (!user.empty()) server->authorization = Basic(user, password);
    server->parseQueryString();
    *status = WSQL_StartRequest(server.get(), hub);
    return server;
  }

  TestHubDb db;
  TempDirectory folder{"websql-prs-faults"};
  std::string directory;
};

TEST_F(QueryFaults, ADataServerThatCannotBeReachedAnswers503) {
  // Whether the hub validates cannot be learned: with credentials or without, the answer
  // is the data server's fault.
  for (const char* user : {"alice", ""}) {
    SCOPED_TRACE(std::string("user '") + user + "'");
    WSQL_Hub hub("HUB_GONE", "soap", "HUB_GONE", nullptr);
    int status = 0;
    auto server = start(&hub, user, "alice-pw", &status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(server->status, HTTP_STATUS_UNAVAILABLE);
    EXPECT_EQ(server->media, HTTP_MEDIA_HTML);
    EXPECT_EQ(server->written, UnavailablePage(status));
    EXPECT_EQ(server->written.find("alice-pw"), std::string::npos);
  }
}

TEST_F(QueryFaults, ADataServerLostAfterTheLevelWasLearnedAnswers503) {
  // A hub known to validate whose data server is gone: the caller's own log-on fails with
  // a connection status.
  WSQL_Hub hub("HUB_GONE", "soap", "HUB_GONE", nullptr);
  hub.setValidate(3);
  int status = -1;
  auto lost = start(&hub, "alice", "alice-pw", &status);
  EXPECT_GE(status, 150);
  EXPECT_LE(status, 199);
  EXPECT_EQ(lost->status, HTTP_STATUS_UNAVAILABLE);
  EXPECT_EQ(lost->written, UnavailablePage(status));
}

TEST_F(QueryFaults, AWrongPasswordKeepsThe401Page) {
  WSQL_Hub hub("HUB_TEST", "soap", "HUB_TEST", nullptr);
  for (const char* password : {"wrong-pw", "a-password-longer-than-16"}) {
    SCOPED_TRACE(password);
    int status = 0;
    auto server = start(&hub, "alice", password, &status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(server->status, HTTP_STATUS_UNAUTHORIZED);
    EXPECT_EQ(server->written, WSQL_UNAUTHORIZED_PAGE);
  }
  // No credentials on a validating hub: 401 as well.
  int status = 0;
  auto none = start(&hub, "", "", &status);
  EXPECT_EQ(none->status, HTTP_STATUS_UNAUTHORIZED);
}

}  // namespace
