// A scripted SqlClient for the data-server client's tests: every operation of
// platform/sqlclient.h, answering what the test sets and counting the calls, so that each
// path of DS_SQLRequest (properties learned once, re-connects, refusals, wrong states) can
// be driven exactly. Linked instead of the real client into test_requests_fake.
#ifndef WEBSQL_TESTS_REQUESTS_SUPPORT_FAKE_SQLCLIENT_H
#define WEBSQL_TESTS_REQUESTS_SUPPORT_FAKE_SQLCLIENT_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/sqlclient.h"

struct FakeEntry {
  int16_t type;
  int16_t maxLength;
};

struct FakeSqlClient {
  // Answers.
  int lookupStatus = 0;
  int lookupCount = 1;
  std::string nodeId = "HUB_FAKE";
  std::string address = "sqlite:/fake.db";
  std::deque<int> createPathStatus;  // one per CreatePath call, then 0
  int32_t version = 630, build = 7, level = 630, validate = 0, nlsCodeSet = 1208, nlsLevel = 1;
  int versionQueryStatus = 0;
  int validationQueryStatus = 0;
  int setAttributesStatus = 0;
  int prepareStatus = 0;
  int createRequestStatus = 0;
  int openStatus = 0;
  int closeStatus = 0;
  int dropRequestStatus = 0;
  int dropPathStatus = 0;
  int rows = 0;                       // rows each open yields
  std::vector<FakeEntry> inputs{{448, 8}};
  // Calls.
  int lookups = 0, destroyLookups = 0, createPaths = 0, dropPaths = 0, getAttributes = 0, setAttributes = 0;
  int prepares = 0, releases = 0, creates = 0, opens = 0, closes = 0, dropRequests = 0, fetches = 0;
  std::vector<SqlLogin> logins;       // the login record of each CreatePath
  std::vector<int32_t> lastSetList;   // the list of the last SetPathAttributes
  SqlExit* lastExit = nullptr;
  // The descriptors of the current request.
  std::vector<uint64_t> inBlock, outBlock;
  std::vector<std::vector<char>> inBuffers;
  std::vector<char> outBuffer;
  int fetched = 0;
};

// The client's state; FakeReset() starts a test afresh (handles made before become stale).
FakeSqlClient& Fake();
void FakeReset();

#endif
