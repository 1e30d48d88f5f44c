// Cache reloads under load: request threads read the situation, template and node caches
// (events answers, every-node selects, node status rows) while another thread changes the
// tables they are made from through the gateway, and every use reloads (interval 0).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hub/cache.h"
#include "tests/requests/support/req_env.h"
#include "tests/support/text_cuts.h"
#include "tests/support/threads.h"

namespace {

// Runs one writer thread and several reader threads against a single hub, so that cache reloads
// happen while answers are being built. The writer sends its changes as ordinary requests and
// marks caches stale; the readers rotate through three kinds of request and check each answer for
// text that must be there whatever the writer has done so far. Threads only count failures in a
// shared atomic, and the main thread checks the total after all have ended.
class CacheReloadThreadsTest : public RequestEnv {
 protected:
  void SetUp() override {
    RequestEnv::SetUp();
    setenv("WGX_CACHE_REFRESH_SECONDS", "0", 1);
    // The hub reads the refresh interval when it is made, so it is replaced only after the
    // variable is set.
    hub_ = std::make_unique<WSQL_Hub>("HUB_TEST", "soap", "HUB_TEST", nullptr);
    DS_SQLSelect warm(hub_.get(), "SELECT NODE FROM Q7SRV.TNODELST");
    warm.useGlobalPath();
    ASSERT_EQ(warm.login(0), 0);
  }
  void TearDown() override {
    unsetenv("WGX_CACHE_REFRESH_SECONDS");
    RequestEnv::TearDown();
  }
  // One request on the hub's shared path: its answer, "" when it failed.
  std::string runOne(TestRecord& rec, const char* action) {
    CaptureServer server;
    auto* request = new WSQL_Request(hub_.get(), &server);
    int st = request->InitReq(&rec.r, action);
    if (st == 0) st = request->Start();
    if (st == 0) st = request->Fetch(action);
    // Done gets the status on every path, also when an earlier step failed, and comes before the
    // delete. The server is declared first, so it outlives the request that writes to it.
    request->Done(st);
    delete request;
    return st == 0 ? std::string(server.getBuffer()->getBuffer()) : std::string();
  }
};

TEST_F(CacheReloadThreadsTest, ReadersAndChangesAtOnce) {
  constexpr int kReaders = 6;
  constexpr int kRounds = 15;
  constexpr int kChanges = 20;
  std::atomic<int> failures{0};
  std::atomic<bool> changing{true};
  std::thread writer([&] {
    // Order matters: the third statement undoes the first and the fourth puts back the member the
    // second deleted. 20 changes are four full cycles, so the renamed object ends as "Order
    // service" again.
    const char* const statements[] = {
        "UPDATE Q7SRV.TMANOBJS SET NAME = \"Other service\" WHERE NAME = \"Order service\"",
        "DELETE FROM Q7SRV.TNODELST WHERE NODELIST = \"Windows\" AND NODE = \"Primary:win1:NT\"",
        "UPDATE Q7SRV.TMANOBJS SET NAME = \"Order service\" WHERE NAME = \"Other service\"",
        "INSERT INTO Q7SRV.TNODELST (NODE, NODELIST, NODETYPE) VALUES (\"Primary:win1:NT\", \"Windows\", \"M\")",
        "UPDATE Q7SRV.INODESTS SET Q7ONLINE = \"Y\" WHERE NODE = \"REMOTE_A\"",
    };
    for (int i = 0; i < kChanges; ++i) {
      TestRecord rec;
      rec.table("Q7SRV.TNODELST");
      rec.r.sql = rec.keep(statements[i % 5]);
      CaptureServer server;
      auto* request = new WSQL_Request(hub_.get(), &server);
      int st = request->InitReq(&rec.r, "select");
      if (st == 0) st = request->Start();
      if (st == 0) st = request->Fetch("select");
      request->Done(st);
      delete request;
      if (st != 0) ++failures;
      // The marks alternate while the statements repeat every five, so each statement meets both
      // marks over the cycles.
      hub_->markCachesStale(i % 2 ? HUB_CACHE_NODES : HUB_CACHE_OBJECTS);
    }
    changing = false;
  });
  RunThreads(kReaders, [&](int t) {
    for (int round = 0; round < kRounds || changing; ++round) {
      // Readers do at least 15 rounds and go on while the writer works; this ends them after round
      // 150 even if it is still busy.
      if (round > 10 * kRounds) break;
      // Offsetting by the thread number mixes the kinds: in round 0 the six readers take cases 0,
      // 1, 2, 0, 1, 2.
      switch ((t + round) % 3) {
        case 0: {
          TestRecord rec;
          rec.table("Q7SRV.TSITSTSH");
          std::string xml = runOne(rec, "events");
          // Either name is right, since the answer may be built before or after a rename; an
          // answer with neither counts as a failure.
          if (!Contains(xml, "<MO name='Order service' state='Warning' />") &&
              !Contains(xml, "<MO name='Other service' state='Warning' />"))
            ++failures;
          break;
        }
        case 1: {
          TestRecord rec;
          rec.table("DEMO.PROCESS").column("PID");
          rec.r.flags |= WSQL_F_GET_ALL;
          if (!Contains(runOne(rec, "select"), "<Process_ID dt=\"number\">2210</Process_ID>")) ++failures;
          break;
        }
        default: {
          // Node status rows: the row writer looks every thrunode up in the node cache.
          TestRecord rec;
          rec.table("Q7SRV.INODESTS");
          rec.r.sql = rec.keep("SELECT NODE, THRUNODE FROM Q7SRV.INODESTS");
          if (!Contains(runOne(rec, "select"), "<Node>REMOTE_A</Node>")) ++failures;
          break;
        }
      }
    }
  });
  writer.join();
  EXPECT_EQ(failures.load(), 0);
  // Requests from both sides must be gone from the registry, including those that failed midway.
  EXPECT_EQ(WSQL_Request::registeredRequests(), 0u);
}

}  // namespace
