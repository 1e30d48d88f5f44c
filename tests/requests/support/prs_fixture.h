// Shared pieces of the request parsing tests: the attribute catalog read from the shipped
// attribute files, a hub without a network, parsing a SOAP body into a record, and
// query-string calls of the actions.
#ifndef WEBSQL_TESTS_PRS_FIXTURE_H
#define WEBSQL_TESTS_PRS_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/xmlxp.h"
#include "hub/hub.h"
#include "requests/prs.h"
#include "tests/requests/support/count_rows.h"
#include "requests/req.h"
#include "tests/response/support/capture_server.h"
#include "tests/support/test_hub_db.h"

// Points QW_ATTRLIB at the repository's attrlib/ before the catalog is first used.
void UseShippedAttributeFiles();

// One SOAP body parsed into a record, with the server that saw it.
struct Parsed {
  CaptureServer server;
  WGX_XML document;
  WSQL_Request_t record;
  const char* action = nullptr;
  std::string body;
  int status = -1;
  explicit Parsed(const std::string& text);
  std::string column(uint32_t i) const { return record.columns[i] != nullptr ? record.columns[i] : "(null)"; }
  std::string value(int i) const { return record.values[i] != nullptr ? record.values[i] : "(null)"; }
  // The value of the column pair named `name`, or "(none)".
  std::string pair(const char* name) const;
  std::string error() const { return server.getErrorMessage() != nullptr ? server.getErrorMessage() : ""; }
};

// The method element `inner` wrapped in a SOAP envelope.
std::string Envelope(const std::string& inner);

// A hub with a node id and a (remote, never contacted) server path.
std::unique_ptr<WSQL_Hub> TestHub(const char* alias = "HUB1");

// A query-string call of `handler` (an action of the request or server layer) on `hub`:
// the server object that answered it and the handler's status.
struct Query {
  CaptureServer server;
  int status;
  Query(WSQL_Hub* hub, const std::string& query, int (*handler)(WSQL_HttpServer*, WSQL_Hub*)) {
    server.query = query;
    server.parseQueryString();
    status = handler(&server, hub);
  }
};

// Query-string actions on a validating hub (validation 1).
class QueryActions : public ::testing::Test {
 protected:
  void SetUp() override { hub->setValidate(1); }
  std::unique_ptr<WSQL_Hub> hub = TestHub();
};

// Requests against a live hub over a scratch SQLite database with the demo data (the test
// directory's data server HUB_TEST, validation off), the shipped catalog and a running
// request registry, for tests that run whole query-string or SOAP requests.
class LiveHubTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UseShippedAttributeFiles();
    ASSERT_EQ(WSQL_Request::initialize(), 0);
  }
  static void TearDownTestSuite() { WSQL_Request::terminate(); }
  void SetUp() override {
    db.setValidate(false);
    setenv("WGX_DATASERVERS", db.directory().c_str(), 1);
    hub = std::make_unique<WSQL_Hub>("HUB_TEST", "soap", "HUB_TEST", nullptr);
  }
  void TearDown() override { unsetenv("WGX_DATASERVERS"); }

  TestHubDb db;
  std::unique_ptr<WSQL_Hub> hub;
};

#endif
