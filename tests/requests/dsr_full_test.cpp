// The data-server client when the disk is full: inserts fail with the data server's "full"
// status, and every client object made for them is given back (the sanitizer build's leak
// check holds the tests to it), through the data-server requests and through SOAP requests.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "hub/hub.h"
#include "platform/sqlclient.h"
#include "requests/dsr.h"
#include "requests/prs.h"
#include "requests/req.h"
#include "tests/requests/support/prs_fixture.h"
#include "tests/support/test_hub_db.h"

namespace {

class DsrFullTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UseShippedAttributeFiles();
    ASSERT_EQ(WSQL_Request::initialize(), 0);
  }
  static void TearDownTestSuite() { WSQL_Request::terminate(); }
  void SetUp() override {
    ASSERT_EQ(db_.status(), 0);
    db_.setValidate(false);
    setenv("WGX_DATASERVERS", db_.directory().c_str(), 1);
  }
  void TearDown() override { unlimitFiles(); unsetenv("WGX_DATASERVERS"); }
  // A file size limit just above the database's files stands in for a full disk.
  void limitFiles() {
    struct stat st;
    off_t largest = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
      if (stat((db_.file() + suffix).c_str(), &st) == 0 && st.st_size > largest) largest = st.st_size;
    }
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_), 0);
    signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    small.rlim_cur = static_cast<rlim_t>(largest + 64 * 1024);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    limited_ = true;
  }
  void unlimitFiles() {
    if (!limited_) return;
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, SIG_DFL);
    limited_ = false;
  }
  static std::string insert(const std::string& name) {
    return "INSERT INTO Q7SRV.TSITSTSH AT (\"*HUB\") ( SITNAME,RESULTS) VALUES( \"" + name + "\", \"" +
           std::string(4000, 'r') + "\" )";
  }
  int rows() {
    DS_SQLSelect query(hub_.get(), "SELECT SITNAME FROM Q7SRV.TSITSTSH");
    query.useGlobalPath();
    int st = query.login(0);
    if (st == 0) st = query.create(0, nullptr);
    if (st == 0) st = query.open();
    int n = 0;
    while (st == 0 && query.fetch() == 0) ++n;
    query.close();
    return st == 0 ? n : -st;
  }

  TestHubDb db_;
  rlimit saved_{};
  bool limited_ = false;
  std::unique_ptr<WSQL_Hub> hub_ = std::make_unique<WSQL_Hub>("HUB_TEST", "soap", "HUB_TEST", nullptr);
};

// One insert as the gateway runs it: log on, create, open, close; the first failing status.
int Insert(WSQL_Hub* hub, const std::string& sql, bool global) {
  DS_SQLSelect request(hub, sql.c_str());
  if (global) request.useGlobalPath();
  int st = request.login(0);
  if (st == 0) st = request.create(0, nullptr);
  if (st == 0) st = request.open();
  if (st == 0) st = request.close();
  return st;
}

TEST_F(DsrFullTest, FailedInsertsOfDataServerRequestsGiveBackTheirObjects) {
  for (bool global : {true, false}) {
    SCOPED_TRACE(global ? "shared path" : "private path");
    limitFiles();
    int status = 0, stored = 0, failures = 0;
    for (int i = 0; i < 400 && failures < 5; ++i) {
      status = Insert(hub_.get(), insert(std::string(global ? "Full_g" : "Full_p") + std::to_string(i)), global);
      status == 0 ? ++stored : ++failures;
    }
    unlimitFiles();
    EXPECT_EQ(status, SQL_ST_FULL);
    EXPECT_GE(rows(), stored);  // the hub serves again once there is room
  }
}

// SOAP inserts as clients send them on a full disk: pre-built SQL, a status method (its
// insert fed by an auxiliary query) and a persisted request (run asynchronously). Each kind
// is refused with the data server's status once the disk is full.
TEST_F(DsrFullTest, FailedSoapInsertsGiveBackTheirObjects) {
  struct Kind {
    const char* name;
    std::string (*body)(int i);
    int failures = 0;
    std::string last;
  } kinds[] = {
      {"sql", [](int i) {
         return Envelope("<QW_Get><userid>alice</userid><password>alice-pw</password><table>Q7SRV.TSITSTSH</table>"
                         "<sql>" + insert("Soap_" + std::to_string(i)) + "</sql></QW_Get>");
       }, 0, {}},
      {"alert", [](int i) {
         return Envelope("<QW_Alert><name>Full_Sit" + std::to_string(i) + "</name><source>Primary:web1:LZ</source>"
                         "<item>/tmp</item><data>" + std::string(3000, 'd') + "</data><userid>bob</userid></QW_Alert>");
       }, 0, {}},
      {"persisted", [](int i) {
         return Envelope("<QW_Get><userid>alice</userid><password>alice-pw</password><table>Q7SRV.TSITSTSH</table>"
                         "<sql>" + insert("Persist_" + std::to_string(i)) + "</sql><persistRequest/></QW_Get>");
       }, 0, {}},
  };
  limitFiles();
  for (int i = 0; i < 200; ++i) {
    for (Kind& kind : kinds) {
      if (kind.failures >= 3) continue;
      CaptureServer server;
      WSQL_Request_t record;
      WSQL_ClearRequest(&record);
      const char* action = nullptr;
      std::string body = kind.body(i);
      // The fault recorded on the server is what is counted.
      (void)WSQL_StartSoapRequest(&server, hub_.get(), body.data(), static_cast<uint32_t>(body.size()), &record, &action);
      if (server.isRequestErrorSet()) {
        ++kind.failures;
        kind.last = server.getErrorMessage() ? server.getErrorMessage() : "";
      }
    }
  }
  unlimitFiles();
  for (const Kind& kind : kinds) {
    EXPECT_EQ(kind.failures, 3) << kind.name;
    EXPECT_NE(kind.last.find("204"), std::string::npos) << kind.name << ": " << kind.last;
  }
  EXPECT_GT(rows(), 0);
}

}  // namespace
