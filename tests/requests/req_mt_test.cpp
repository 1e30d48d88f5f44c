// Many request threads on one hub: selects, events (situation and template caches), every-
// node selects (node cache and status refresh), persisted requests resumed while expiry
// scans run, all at once against the demo hub database.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "hub/cache.h"
#include "tests/requests/support/req_env.h"
#include "tests/support/text_cuts.h"
#include "tests/support/threads.h"

namespace {

using RequestThreadsTest = RequestEnv;

TEST_F(RequestThreadsTest, ManyThreadsOnOneHub) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 12;
  std::atomic<int> failures{0};
  std::atomic<bool> scanning{true};
  // Plain requests log on over the hub's shared path (no user id).
  auto runOne = [&](TestRecord& rec, const char* action) {
    CaptureServer server;
    auto* request = new WSQL_Request(hub_.get(), &server);
    int st = request->InitReq(&rec.r, action);
    if (st == 0) st = request->Start();
    if (st == 0) st = request->Fetch(action);
    request->Done(st);
    delete request;
    if (st != 0) ++failures;
    return std::string(server.getBuffer()->getBuffer());
  };
  std::thread scanner([&] {
    while (scanning) {
      WSQL_Request::scanExpiredRequests(BaseGetTime().seconds);
      std::this_thread::yield();
    }
  });
  RunThreads(kThreads, [&](int t) {
    for (int round = 0; round < kRounds; ++round) {
      switch ((t + round) % 4) {
        case 0: {
          TestRecord rec;
          rec.table("DEMO.DISK").column("MOUNTPT").filter("ORIGINNODE", "EQ", "Primary:win2:NT");
          if (!Contains(runOne(rec, "select"), "<Mount_Point>C:</Mount_Point>")) ++failures;
          break;
        }
        case 1: {
          TestRecord rec;
          rec.table("Q7SRV.TSITSTSH");
          if (!Contains(runOne(rec, "events"), "<MO name='Order service' state='Warning' />")) ++failures;
          break;
        }
        case 2: {
          TestRecord rec;
          rec.table("DEMO.PROCESS").column("PID");
          rec.r.flags |= WSQL_F_GET_ALL;
          if (!Contains(runOne(rec, "select"), "<Process_ID dt=\"number\">2210</Process_ID>")) ++failures;
          break;
        }
        default: {
          // A persisted request, resumed once by its own call.
          TestRecord rec;
          rec.table("DEMO.DISK").column("MOUNTPT").filter("ORIGINNODE", "EQ", "Primary:web1:LZ");
          rec.r.presence |= WSQL_P_PERSIST;
          CaptureServer first, second;
          auto* request = new WSQL_Request(hub_.get(), &first);
          int st = request->InitReq(&rec.r, "select");
          if (st == 0) st = request->Start();
          if (st == 0) st = request->Fetch("select");
          if (st != 0) {
            ++failures;
            request->Done(st);
            delete request;
            break;
          }
          unsigned alias = request->getAlias();
          request->deactiveRequest();
          WSQL_Request* again = WSQL_Request::locateRequest(alias, &second, "");
          if (again == nullptr) {
            ++failures;
            break;
          }
          TestRecord next;
          next.filter("ORIGINNODE", "EQ", "Primary:web2:LZ");
          st = again->buildInput(&next.r);
          if (st == 0) st = again->Fetch("select");
          if (st != 0 || !Contains(second.getBuffer()->getBuffer(), "<Mount_Point>/</Mount_Point>")) ++failures;
          again->Done(st);
          delete again;
          break;
        }
      }
    }
  });
  scanning = false;
  scanner.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(WSQL_Request::registeredRequests(), 0u);
  // The caches hold each entry once.
  WSQL_CacheGuard guard(hub_.get());
  EXPECT_EQ(hub_->templateCache()->NumEntries(), 2u);
  std::vector<std::string> names;
  LinkedListIter walk(hub_->nodeCache());
  while (auto* node = static_cast<Node*>(walk.Next())) {
    for (const auto& n : names) EXPECT_NE(n, node->getName());
    names.emplace_back(node->getName());
  }
}

// Client statements with aliases of their own and plain selects of the same table on many
// threads at once: each client answer has its own columns, each plain answer the catalog's,
// and the catalog's table keeps its columns.
TEST_F(RequestThreadsTest, ClientStatementsBesidePlainSelects) {
  WSQL_Table* table = WSQL_GetCatalog()->GetTable("DEMO.DISK");
  ASSERT_NE(table, nullptr);
  const uint32_t columns = table->Columns()->NumEntries();
  constexpr int kThreads = 6;
  constexpr int kRounds = 20;
  std::atomic<int> failures{0};
  RunThreads(kThreads, [&](int t) {
    for (int round = 0; round < kRounds; ++round) {
      TestRecord rec;
      rec.table("DEMO.DISK");
      const std::string alias = "M" + std::to_string(t) + "_" + std::to_string(round);
      const bool client = round % 2 == 0;
      if (client) {
        rec.r.sql = rec.keep("SELECT MOUNTPT AS " + alias + ", USEDMB * 2 AS TWICE FROM DEMO.DISK WHERE "
                             "ORIGINNODE = \"Primary:win2:NT\"");
      } else {
        rec.filter("ORIGINNODE", "EQ", "Primary:win2:NT");
      }
      CaptureServer server;
      auto* request = new WSQL_Request(hub_.get(), &server);
      int st = request->InitReq(&rec.r, "select");
      if (st == 0) st = request->Start();
      if (st == 0) st = request->Fetch("select");
      request->Done(st);
      delete request;
      const std::string xml = server.getBuffer()->getBuffer();
      bool aliases = false;  // a plain answer holding any client's alias
      for (int other = 0; other < kThreads; ++other) aliases |= Contains(xml, "<M" + std::to_string(other) + "_");
      const bool good = client ? Contains(xml, "<" + alias + ">C:</" + alias + ">") && Contains(xml, "<TWICE")
                               : Contains(xml, "<Mount_Point>C:</Mount_Point>") && !aliases && !Contains(xml, "TWICE");
      if (st != 0 || !good) ++failures;
    }
  });
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(table->Columns()->NumEntries(), columns);
  EXPECT_FALSE(table->dynamicAdd());
}

}  // namespace
