// A hub over a scratch database made from schema/ with the demo data, the attribute
// catalog of attrlib/, a running request registry and a capturing server object, for the
// tests of request execution and the hub caches.
#ifndef WEBSQL_TESTS_HUB_SUPPORT_REQ_ENV_H
#define WEBSQL_TESTS_HUB_SUPPORT_REQ_ENV_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "catalog/catalog.h"
#include "hub/hub.h"
#include "platform/sqlclient/admin.h"
#include "requests/dsr.h"
#include "requests/prs_record.h"
#include "requests/req.h"
#include "tests/response/support/capture_server.h"
#include "tests/support/test_hub_db.h"

// The catalog is the process's: it reads attrlib/ once, on first use.
inline void UseShippedAttributeFiles() {
  static bool done = false;
  if (!done) {
    setenv("QW_ATTRLIB", WEBSQL_SOURCE_DIR "/attrlib", 1);
    done = true;
  }
  ASSERT_NE(WSQL_GetCatalog(), nullptr);
}

// A record whose texts live in the record holder (the record only borrows them).
struct TestRecord {
  WSQL_Request_t r;
  std::vector<std::unique_ptr<std::string>> texts;
  TestRecord() { WSQL_ClearRequest(&r); }
  const char* keep(const std::string& text) {
    texts.push_back(std::make_unique<std::string>(text));
    return texts.back()->c_str();
  }
  TestRecord& table(const std::string& t) {
    r.table = keep(t);
    return *this;
  }
  TestRecord& column(const std::string& c) {
    r.columns[r.numColumns++] = keep(c);
    return *this;
  }
  TestRecord& value(const std::string& v) {
    r.values[r.numValues++] = keep(v);
    return *this;
  }
  TestRecord& filter(const std::string& c, const std::string& op, const std::string& v, bool attribute = false) {
    WSQL_Filter_t& f = r.filters[r.numFilters++];
    f.column = keep(c);
    f.oper = keep(op);
    f.value = keep(v);
    f.attribute = attribute ? 1 : 0;
    return *this;
  }
  TestRecord& parma(const std::string& n, const std::string& v) {
    r.parma[r.numParma].name = keep(n);
    r.parma[r.numParma].value = keep(v);
    ++r.numParma;
    return *this;
  }
  TestRecord& user(const char* id, const char* password) {
    EXPECT_EQ(WSQL_SetFixedText(r.userid, id), 0);
    EXPECT_EQ(WSQL_SetFixedText(r.password, password), 0);
    return *this;
  }
};

class RequestEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.status(), 0);
    UseShippedAttributeFiles();
    setenv("WGX_DATASERVERS", db_.directory().c_str(), 1);
    std::string error;
    ASSERT_EQ(SqlAdminSetUser(db_.file(), "alice", "alice-pw", true, &error), 0) << error;
    ASSERT_EQ(WSQL_Request::initialize(), 0);
    hub_ = std::make_unique<WSQL_Hub>("HUB_TEST", "soap", "HUB_TEST", nullptr);
    // One log-on teaches the hub its server path and node id (HUB_LOCAL).
    DS_SQLSelect warm(hub_.get(), "SELECT NODE FROM Q7SRV.TNODELST");
    warm.useGlobalPath();
    ASSERT_EQ(warm.login(0), 0);
    ASSERT_STREQ(hub_->getNodeID(), "HUB_LOCAL");
  }
  void TearDown() override {
    WSQL_Request::terminate();
    hub_.reset();
    unsetenv("WGX_DATASERVERS");
  }

  // Runs a record to its SOAP answer; the request's status, SQL and the answer.
  struct Outcome {
    int init = -1, start = -1, fetch = -1;
    std::string sql, xml, error;
  };
  Outcome run(TestRecord& rec, const char* action = "select", bool soap = true) {
    Outcome o;
    CaptureServer server;
    if (soap) rec.r.flags |= WSQL_F_SOAP;
    if (rec.r.userid[0] == '\0') rec.user("alice", "alice-pw");
    auto* request = new WSQL_Request(hub_.get(), &server);
    o.init = request->InitReq(&rec.r, action);
    o.sql = request->getSQL();
    if (o.init == 0) o.start = request->Start();
    if (o.start == 0) o.fetch = request->Fetch(action);
    request->Done(o.fetch);
    delete request;
    o.xml = server.getBuffer()->getBuffer();
    if (server.getErrorMessage()) o.error = server.getErrorMessage();
    return o;
  }

  // Runs a statement that returns no rows over the hub's shared path.
  int exec(const char* sql) {
    DS_SQLTransaction t(hub_.get(), sql);
    t.useGlobalPath();
    int st = t.login(0);
    if (st == 0) st = t.create(0, nullptr);
    if (st == 0) st = t.executeTransaction();
    return st;
  }

  TestHubDb db_;
  std::unique_ptr<WSQL_Hub> hub_;
};

#endif
