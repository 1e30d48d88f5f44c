// The request registry on the demo hub database: persisted requests answered, resumed by
// their own user only, expired by the scan (driven directly), completions for unknown
// handles, and a stop that leaves a request which does not end.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base.h"
#include "tests/hub/support/req_env.h"

namespace {

bool Has(const std::string& xml, const std::string& part) { return xml.find(part) != std::string::npos; }

// Holds the asynchronous completions of requests until the test opens the gate, so that
// a request is certainly still waiting when the scan or the stop looks at it.
struct CompletionGate {
  static std::mutex mutex;
  static std::condition_variable opened;
  static bool open;
  static void Exit(long status, void* request) {
    {
      std::unique_lock<std::mutex> hold(mutex);
      opened.wait(hold, [] { return open; });
    }
    WSQL_Request::Exit(status, request);
  }
  static void set(bool value) {
    std::lock_guard<std::mutex> hold(mutex);
    open = value;
    opened.notify_all();
  }
};
std::mutex CompletionGate::mutex;
std::condition_variable CompletionGate::opened;
bool CompletionGate::open = true;

class GatedRequest : public WSQL_Request {
 public:
  using WSQL_Request::WSQL_Request;
  void gate() { exit_.routine = &CompletionGate::Exit; }
};

class RegistryTest : public RequestEnv {
 protected:
  void TearDown() override {
    CompletionGate::set(true);
    RequestEnv::TearDown();
  }
  // A persisted SOAP request for the disks of one system, started; the first answer in *xml.
  template <class Request = WSQL_Request>
  Request* persisted(TestRecord& rec, CaptureServer* server, bool gated = false) {
    rec.table("DEMO.DISK").column("MOUNTPT").filter("ORIGINNODE", "EQ", "Primary:web1:LZ");
    rec.r.presence |= WSQL_P_PERSIST;
    rec.r.flags |= WSQL_F_SOAP;
    rec.user("alice", "alice-pw");
    auto* request = new Request(hub_.get(), server);
    EXPECT_EQ(request->InitReq(&rec.r, "select"), 0);
    if constexpr (std::is_same_v<Request, GatedRequest>) {
      if (gated) request->gate();
    }
    EXPECT_EQ(request->Start(), 0) << (server->getErrorMessage() ? server->getErrorMessage() : "");
    return request;
  }
  static void waitUntilWaiting(WSQL_Request* request) {
    while (!(request->getState() & WSQL_S_WAITING)) BaseSleep(1);
  }
};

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
