// The request registry on the demo hub database: persisted requests answered, resumed by
// their own user only, expired by the scan (driven directly), completions for unknown
// handles, and a stop that leaves a request which does not end.
#include <gtest/gtest.h>

#include <string>

#include "tests/requests/support/registry_env.h"

namespace {

using RegistryTest = RegistryEnv;

TEST_F(RegistryTest, PersistedRequestAnswersWithItsHandleAndIsResumedByItsUser) {
  TestRecord rec;
  CaptureServer first;
  WSQL_Request* request = persisted(rec, &first);
  EXPECT_EQ(request->getSQL(), std::string("SELECT MOUNTPT FROM DEMO.DISK WHERE  ORIGINNODE = ?"));
  EXPECT_TRUE(request->getType() & WSQL_T_ASYNC);
  ASSERT_EQ(request->Fetch("select"), 0);
  std::string handle = "handle=\"" + std::to_string(static_cast<int>(request->getAlias())) + "\"";
  std::string xml = first.getBuffer()->getBuffer();
  EXPECT_TRUE(Has(xml, "<TABLE name=\"DEMO.DISK\" " + handle + ">")) << xml;
  EXPECT_TRUE(Has(xml, "<Mount_Point>/var</Mount_Point>")) << xml;
  EXPECT_FALSE(Has(xml, "<Mount_Point>C:</Mount_Point>")) << xml;
  request->deactiveRequest();
  const unsigned alias = request->getAlias();

  // Another user, an unknown handle: nothing.
  CaptureServer second;
  EXPECT_EQ(WSQL_Request::locateRequest(alias, &second, "bob"), nullptr);
  EXPECT_EQ(WSQL_Request::locateRequest(alias + 1, &second, "alice"), nullptr);
  WSQL_Request* again = WSQL_Request::locateRequest(alias, &second, "alice");
  ASSERT_EQ(again, request);
  EXPECT_EQ(again->getServer(), &second);
  // While one call uses it, a second call does not get it and does not take it over.
  CaptureServer third;
  EXPECT_EQ(WSQL_Request::locateRequest(alias, &third, "alice"), nullptr);
  EXPECT_EQ(again->getServer(), &second);

  TestRecord next;
  next.filter("ORIGINNODE", "EQ", "Primary:win2:NT");
  ASSERT_EQ(again->buildInput(&next.r), 0);
  ASSERT_EQ(again->Fetch("select"), 0);
  xml = second.getBuffer()->getBuffer();
  EXPECT_TRUE(Has(xml, handle)) << xml;
  EXPECT_TRUE(Has(xml, "<Mount_Point>C:</Mount_Point>")) << xml;
  EXPECT_FALSE(Has(xml, "/var")) << xml;
  again->deactiveRequest();

  // Not expired yet: kept. Expired and inactive: deleted.
  int64_t now = BaseGetTime().seconds;
  EXPECT_EQ(WSQL_Request::scanExpiredRequests(now), 0);
  EXPECT_EQ(WSQL_Request::registeredRequests(), 1u);
  EXPECT_EQ(WSQL_Request::scanExpiredRequests(now + WSQL_Request::expiryInterval() + 1), 1);
  EXPECT_EQ(WSQL_Request::registeredRequests(), 0u);
  EXPECT_EQ(WSQL_Request::locateRequest(alias, &second, "alice"), nullptr);
}

TEST_F(RegistryTest, ActiveExpiredRequestIsKeptUntilItIsInactive) {
  TestRecord rec;
  CaptureServer server;
  WSQL_Request* request = persisted(rec, &server);
  ASSERT_EQ(request->Fetch("select"), 0);
  int64_t later = BaseGetTime().seconds + WSQL_Request::expiryInterval() + 1;
  EXPECT_EQ(WSQL_Request::scanExpiredRequests(later), 0);  // active, not waiting
  EXPECT_TRUE(request->isPersisted());
  request->deactiveRequest();
  EXPECT_EQ(WSQL_Request::scanExpiredRequests(later), 1);
}

TEST_F(RegistryTest, CompletionForAnUnknownHandleIsDropped) {
  WSQL_Request::Exit(0, reinterpret_cast<void*>(static_cast<uintptr_t>(12345)));
  EXPECT_EQ(WSQL_Request::registeredRequests(), 0u);
}

TEST_F(RegistryTest, EventKeepsAPostThatCameBeforeTheWait) {
  WSQL_Event event;
  event.post(7);
  uint32_t value = 0;
  EXPECT_EQ(event.wait(&value), 0);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(event.waitUntil(0, &value), WSQL_Event::EVENT_TIMEOUT);
}

TEST_F(RegistryTest, StopLeavesARequestThatDoesNotEnd) {
  CaptureServer server;
  auto* running = new WSQL_Request(hub_.get(), &server);
  EXPECT_EQ(WSQL_Request::terminate(), 0);
  EXPECT_EQ(WSQL_Request::registeredRequests(), 1u);  // the list is kept with it
  delete running;
  EXPECT_EQ(WSQL_Request::registeredRequests(), 0u);
  EXPECT_EQ(WSQL_Request::initialize(), 0);
}

}  // namespace
