// The request registry with threads: a request cancelled by the expiry scan while its call
// waits for the asynchronous completion, and the registry's stop with requests in every
// state (inactive persisted, waiting, running).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base.h"
#include "tests/requests/support/registry_env.h"

namespace {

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

class RegistryTest : public RegistryEnv {
 protected:
  void TearDown() override {
    CompletionGate::set(true);
    RegistryEnv::TearDown();
  }
  static void gate(GatedRequest* request) { request->gate(); }
  static void waitUntilWaiting(WSQL_Request* request) {
    while (!(request->getState() & WSQL_S_WAITING)) BaseSleep(1);
  }
};

TEST_F(RegistryTest, ExpiredRequestWaitingForItsCompletionIsCancelled) {
  TestRecord rec;
  CaptureServer server;
  CompletionGate::set(false);
  GatedRequest* request = persisted<GatedRequest>(rec, &server, &RegistryTest::gate);
  std::atomic<int> status{-1};
  std::thread call([&] { status = request->Fetch("select"); });
  waitUntilWaiting(request);
  EXPECT_EQ(WSQL_Request::scanExpiredRequests(BaseGetTime().seconds + WSQL_Request::expiryInterval() + 1), 0);
  call.join();
  EXPECT_EQ(status.load(), WSQL_STATUS_CANCELLED);
  EXPECT_FALSE(request->isPersisted());
  EXPECT_STREQ(server.getErrorMessage(), "Request has been cancelled");
  EXPECT_FALSE(Has(server.getBuffer()->getBuffer(), "<DATA>"));
  // The completion that arrives after the request is gone is dropped.
  CompletionGate::set(true);
  request->Done(WSQL_STATUS_CANCELLED);
  delete request;
  EXPECT_EQ(WSQL_Request::registeredRequests(), 0u);
}

TEST_F(RegistryTest, StopWithRequestsInEveryState) {
  // Inactive persisted: deleted. Waiting for completion: cancelled. Running: waited for.
  TestRecord inactiveRec, waitingRec;
  CaptureServer inactiveServer, waitingServer, runningServer;
  WSQL_Request* inactive = persisted(inactiveRec, &inactiveServer);
  ASSERT_EQ(inactive->Fetch("select"), 0);
  inactive->deactiveRequest();
  CompletionGate::set(false);
  GatedRequest* waiting = persisted<GatedRequest>(waitingRec, &waitingServer, &RegistryTest::gate);
  std::atomic<int> waitingStatus{-1};
  std::thread call([&] {
    waitingStatus = waiting->Fetch("select");
    CompletionGate::set(true);
    waiting->Done(waitingStatus);
    delete waiting;
  });
  waitUntilWaiting(waiting);
  auto* running = new WSQL_Request(hub_.get(), &runningServer);
  EXPECT_EQ(WSQL_Request::registeredRequests(), 3u);

  std::thread stop([] { WSQL_Request::terminate(); });
  call.join();
  EXPECT_EQ(waitingStatus.load(), WSQL_STATUS_CANCELLED);
  // The stop waits for the running request; it ends when that one is deleted.
  while (WSQL_Request::registeredRequests() > 1) BaseSleep(1);
  delete running;
  stop.join();
  EXPECT_EQ(WSQL_Request::registeredRequests(), 0u);
  EXPECT_EQ(WSQL_Request::initialize(), 0);
}

// Many calls take and give back places of persisted requests at once: the limits hold
// exactly, and every destroyed request gives its place back.
TEST_F(RegistryTest, PersistedPlacesAreCountedExactlyUnderConcurrentCalls) {
  setenv("WGX_MAX_PERSISTED_PER_USER", "5", 1);
  setenv("WGX_MAX_PERSISTED", "8", 1);
  constexpr int kThreads = 12;
  constexpr int kRounds = 50;
  std::atomic<int> heldMost{0};
  std::atomic<int> userHeld[4] = {};
  std::atomic<int> userMost{0};
  std::vector<std::thread> calls;
  for (int t = 0; t < kThreads; ++t) {
    calls.emplace_back([&, t] {
      char user[WSQL_FIXED_TEXT] = {};
      std::string name = "user" + std::to_string(t % 4);  // three threads per user
      std::memcpy(user, name.data(), name.size());
      std::vector<WSQL_Request*> mine;
      for (int r = 0; r < kRounds; ++r) {
        auto* request = new WSQL_Request(hub_.get(), nullptr);
        int status = request->reservePersisted(user);
        if (status == 0) {
          mine.push_back(request);
          int byUser = ++userHeld[t % 4];
          for (int most = userMost.load(); byUser > most && !userMost.compare_exchange_weak(most, byUser);) {
          }
          int held = static_cast<int>(WSQL_Request::persistedRequests());
          for (int most = heldMost.load(); held > most && !heldMost.compare_exchange_weak(most, held);) {
          }
        } else {
          delete request;
        }
        if (mine.size() > 2 || (r % 7 == 0 && !mine.empty())) {
          --userHeld[t % 4];
          delete mine.front();
          mine.erase(mine.begin());
        }
      }
      for (WSQL_Request* request : mine) {
        --userHeld[t % 4];
        delete request;
      }
    });
  }
  for (std::thread& t : calls) t.join();
  EXPECT_EQ(WSQL_Request::persistedRequests(), 0u);
  EXPECT_LE(userMost.load(), 5);
  EXPECT_LE(heldMost.load(), 8);
  unsetenv("WGX_MAX_PERSISTED");
  unsetenv("WGX_MAX_PERSISTED_PER_USER");
}

}  // namespace
