// The hub caches see changes: a change statement sent through the gateway to a table a
// cache is made from refreshes that cache at its next use; a change made beside the
// gateway is seen once the refresh interval (WGX_CACHE_REFRESH_SECONDS) has passed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "hub/cache.h"
#include "requests/hub_caches.h"
#include "tests/requests/support/req_env.h"
#include "tests/support/text_cuts.h"

namespace {

class CacheRefreshTest : public RequestEnv {
 protected:
  void TearDown() override {
    unsetenv("WGX_CACHE_REFRESH_SECONDS");
    RequestEnv::TearDown();
  }
  // The events answer of the demo hub's situation history.
  std::string events() {
    TestRecord rec;
    rec.table("Q7SRV.TSITSTSH");
    Outcome o = run(rec, "events");
    EXPECT_EQ(o.fetch, 0) << o.error;
    return o.xml;
  }
  // A statement sent through the gateway, as a QW_Get that carries its SQL.
  int change(const char* table, const std::string& sql) {
    TestRecord rec;
    rec.table(table);
    rec.r.sql = rec.keep(sql);
    Outcome o = run(rec);
    EXPECT_EQ(o.fetch, 0) << o.error << "\n" << sql;
    return o.fetch;
  }
  // A statement run beside this gateway: over another hub object on the same database (as
  // another process, or a tool on the database, would).
  int direct(const std::string& sql) {
    WSQL_Hub other("HUB_TEST", "soap", "HUB_TEST", nullptr);
    DS_SQLTransaction t(&other, sql.c_str());
    t.useGlobalPath();
    int st = t.login(0);
    if (st == 0) st = t.create(0, nullptr);
    if (st == 0) st = t.executeTransaction();
    return st;
  }
  // A new hub object over the database: the refresh interval is read when a hub is made.
  void newHub() {
    hub_ = std::make_unique<WSQL_Hub>("HUB_TEST", "soap", "HUB_TEST", nullptr);
    DS_SQLSelect warm(hub_.get(), "SELECT NODE FROM Q7SRV.TNODELST");
    warm.useGlobalPath();
    ASSERT_EQ(warm.login(0), 0);
  }
};

// Each change, in turn, on the caches the one before it left filled.
TEST_F(CacheRefreshTest, ChangesThroughTheGatewayAreSeenAtTheNextUse) {
  struct Case {
    const char* what;
    const char* table;
    const char* sql;
    const char* before;  // in the events answer before the change
    const char* after;   // in it after the change
    const char* gone;    // no longer in it
  } cases[] = {
      {"managed object renamed", "Q7SRV.TMANOBJS",
       "UPDATE Q7SRV.TMANOBJS SET NAME = \"Billing service\" WHERE NAME = \"Order service\"",
       "<MO name='Order service' state='Warning' />", "<MO name='Billing service' state='Warning' />",
       "<MO name='Order service'"},
      {"template state changed", "Q7SRV.TTMPLSIT",
       "UPDATE Q7SRV.TTMPLSIT SET STATE = \"Critical\" WHERE TEMPLATE = \"Services\"",
       "<MO name='Billing service' state='Warning' />", "<MO name='Billing service' state='Critical' />",
       "state='Warning'"},
      {"list member removed", "Q7SRV.TNODELST",
       "DELETE FROM Q7SRV.TNODELST WHERE NODELIST = \"Web_Servers\" AND NODE = \"Primary:web1:LZ\"",
       "<MO name='Web storage' state='Critical' />",
       "origin='Primary:web1:LZ' node='HUB_LOCAL' deltastat='Y'><MO name='Billing service' state='Critical' />"
       "</Situation>",
       "<MO name='Web storage'"},
      {"list member added", "Q7SRV.TNODELST",
       "INSERT INTO Q7SRV.TNODELST (NODE, NODELIST, NODETYPE) VALUES (\"Primary:web1:LZ\", \"Web_Servers\", \"M\")",
       "origin='Primary:web1:LZ' node='HUB_LOCAL' deltastat='Y'><MO name='Billing service' state='Critical' />"
       "</Situation>",
       "<MO name='Web storage' state='Critical' />", nullptr},
  };
  for (const Case& c : cases) {
    std::string before = events();
    EXPECT_TRUE(Contains(before, c.before)) << c.what << "\n" << before;
    ASSERT_EQ(change(c.table, c.sql), 0) << c.what;
    std::string after = events();
    EXPECT_TRUE(Contains(after, c.after)) << c.what << "\n" << after;
    if (c.gone != nullptr) {
      EXPECT_FALSE(Contains(after, c.gone)) << c.what << "\n" << after;
    }
  }
}

// The node cache follows a list change too: the list's members and the routing they give.
TEST_F(CacheRefreshTest, NodeCacheFollowsAListChangeThroughTheGateway) {
  {
    WSQL_CacheGuard guard(hub_.get());
    Node* windows = WSQL_HubCaches(hub_.get()).lookupCachedNode("Windows");
    ASSERT_NE(windows, nullptr);
    ASSERT_NE(windows->getNodeList(), nullptr);
    EXPECT_EQ(windows->getNodeList()->NumEntries(), 2u);
  }
  // The statements of a list edit by editsystemlist: inserts and deletes of member rows.
  ASSERT_EQ(change("Q7SRV.TNODELST",
                   "INSERT INTO Q7SRV.TNODELST (NODE, NODELIST, AFFINITIES) VALUES (\"Primary:win3:NT\", \"Windows\", "
                   "\"AFF.WINDOWS.00000000000000000000002\")"),
            0);
  ASSERT_EQ(change("Q7SRV.TNODELST",
                   "DELETE FROM Q7SRV.TNODELST WHERE NODELIST = \"Windows\" AND NODE = \"Primary:win1:NT\""),
            0);
  WSQL_CacheGuard guard(hub_.get());
  Node* windows = WSQL_HubCaches(hub_.get()).lookupCachedNode("Windows");
  ASSERT_NE(windows, nullptr);
  ASSERT_NE(windows->getNodeList(), nullptr);
  std::string members;
  LinkedListIter walk(windows->getNodeList());
  while (auto* node = static_cast<Node*>(walk.Next())) members += std::string(node->getName()) + ";";
  EXPECT_EQ(members, "Primary:win2:NT;Primary:win3:NT;");
}

// A status change through the gateway: the next status refresh queries again, without
// waiting out its 120 seconds.
TEST_F(CacheRefreshTest, NodeStatusChangeThroughTheGatewayIsQueriedAgain) {
  {
    WSQL_CacheGuard guard(hub_.get());
    ASSERT_EQ(WSQL_HubCaches(hub_.get()).refreshCachedNodeStatus("*ALL_QRV"), 0);
    Node* a = WSQL_HubCaches(hub_.get()).lookupCachedNode("REMOTE_A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getOnline(), 'Y');
  }
  ASSERT_EQ(change("Q7SRV.INODESTS", "UPDATE Q7SRV.INODESTS SET Q7ONLINE = \"N\" WHERE NODE = \"REMOTE_A\""), 0);
  WSQL_CacheGuard guard(hub_.get());
  ASSERT_EQ(WSQL_HubCaches(hub_.get()).refreshCachedNodeStatus("*ALL_QRV"), 0);
  Node* a = WSQL_HubCaches(hub_.get()).lookupCachedNode("REMOTE_A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->getOnline(), 'N');
}

// A change beside the gateway: not seen while the interval lasts (the default is a
// minute), seen at once with 0 (every use reloads), seen after a short interval has passed.
TEST_F(CacheRefreshTest, ChangesBesideTheGatewayAreSeenAfterTheRefreshInterval) {
  struct Case {
    const char* setting;  // null: unset (the default)
    int waitMs;
    bool seen;
  } cases[] = {{nullptr, 0, false}, {"0", 0, true}, {"1", 1200, true}};
  int round = 0;
  for (const Case& c : cases) {
    if (c.setting) {
      setenv("WGX_CACHE_REFRESH_SECONDS", c.setting, 1);
    } else {
      unsetenv("WGX_CACHE_REFRESH_SECONDS");
    }
    newHub();
    std::string before = events();
    std::string old = round == 0 ? "Order service" : "Service " + std::to_string(round);
    std::string next = "Service " + std::to_string(round + 1);
    ASSERT_TRUE(Contains(before, "<MO name='" + old + "'")) << before;
    ASSERT_EQ(direct("UPDATE Q7SRV.TMANOBJS SET NAME = \"" + next + "\" WHERE TEMPLATE = \"Services\""), 0);
    if (c.waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.waitMs));
    std::string after = events();
    EXPECT_EQ(Contains(after, "<MO name='" + next + "'"), c.seen) << (c.setting ? c.setting : "default") << "\n" << after;
    EXPECT_EQ(Contains(after, "<MO name='" + old + "'"), !c.seen) << (c.setting ? c.setting : "default") << "\n" << after;
    if (!c.seen) {
      // Not seen within the interval; the next change through the gateway brings it in.
      ASSERT_EQ(change("Q7SRV.TMANOBJS", "UPDATE Q7SRV.TMANOBJS SET NAME = NAME WHERE TEMPLATE = \"Services\""), 0);
      EXPECT_TRUE(Contains(events(), "<MO name='" + next + "'"));
    }
    ++round;
  }
}

// A reader that holds the cache lock keeps what it has: a change marks the caches, and
// they are reloaded only when the lock is next taken afresh.
TEST_F(CacheRefreshTest, ReloadWaitsForTheReaderThatHoldsTheCaches) {
  WSQL_CacheGuard guard(hub_.get());
  Node* web = WSQL_HubCaches(hub_.get()).lookupCachedNode("Web_Servers");
  ASSERT_NE(web, nullptr);
  hub_->markCachesStale(HUB_CACHE_ALL);
  // Still the same object, answered from the cache inside the same hold.
  EXPECT_EQ(WSQL_HubCaches(hub_.get()).lookupCachedNode("Web_Servers"), web);
  EXPECT_STREQ(web->getName(), "Web_Servers");
}

// What a reader copied under the cache lock stays current until the caches may have
// changed: another holder (not a reader that changed nothing) let the lock go, a part was
// marked stale, its own time passed; never from inside an outer hold, nor with a refresh
// interval of 0.
TEST_F(CacheRefreshTest, ACopyOfCachedContentsIsCurrentUntilTheCachesMayHaveChanged) {
  auto stampOf = [this](int64_t withinMs) {
    WSQL_CacheGuard guard(hub_.get());
    EXPECT_NE(WSQL_HubCaches(hub_.get()).lookupCachedNode("Web_Servers"), nullptr);
    return hub_->heldCacheStamp(withinMs);
  };
  WSQL_Hub::CacheStamp stamp = stampOf(60000);
  EXPECT_TRUE(hub_->cacheStampCurrent(stamp));
  // Another reader that changed nothing leaves both current.
  WSQL_Hub::CacheStamp second = stampOf(60000);
  EXPECT_TRUE(hub_->cacheStampCurrent(stamp));
  EXPECT_TRUE(hub_->cacheStampCurrent(second));
  // A reader whose hold reloaded the node cache: only its own copy is current.
  hub_->markCachesStale(HUB_CACHE_NODES);
  EXPECT_FALSE(hub_->cacheStampCurrent(stamp)) << "a part marked stale";
  second = stampOf(60000);
  EXPECT_FALSE(hub_->cacheStampCurrent(stamp));
  EXPECT_TRUE(hub_->cacheStampCurrent(second));
  stamp = second;
  { WSQL_CacheGuard other(hub_.get()); }
  EXPECT_FALSE(hub_->cacheStampCurrent(stamp)) << "another holder let the lock go";

  stamp = stampOf(60000);
  hub_->markCachesStale(HUB_CACHE_NODES);
  EXPECT_FALSE(hub_->cacheStampCurrent(stamp)) << "a part marked stale";

  stamp = stampOf(0);
  EXPECT_FALSE(hub_->cacheStampCurrent(stamp)) << "its time passed";

  {
    WSQL_CacheGuard outer(hub_.get());
    stamp = stampOf(60000);
  }
  EXPECT_FALSE(hub_->cacheStampCurrent(stamp)) << "taken inside an outer hold";

  setenv("WGX_CACHE_REFRESH_SECONDS", "0", 1);
  newHub();
  stamp = stampOf(60000);
  EXPECT_FALSE(hub_->cacheStampCurrent(stamp)) << "refresh interval 0";
}

// Only change statements that name a cached table mark a cache.
TEST(CacheChangeNote, StatementsThatMarkTheCaches) {
  struct Case {
    const char* sql;
    uint32_t parts;
  } cases[] = {
      {"SELECT NODE FROM Q7SRV.TNODELST", 0},
      {" ( select * from q7srv.tmanobjs", 0},
      {"INSERT INTO Q7SRV.TNODELST (NODE) VALUES ('a')", HUB_CACHE_NODES},
      {"delete from \"q7srv.tnodelst\" where node = 'a'", HUB_CACHE_NODES},
      {"UPDATE Q7SRV.TMANOBJS SET NAME = 'x'", HUB_CACHE_OBJECTS},
      {"UPDATE Q7SRV.TTMPLSIT SET STATE = 'x'", HUB_CACHE_OBJECTS},
      {"INSERT INTO SYSTEM.SYSAPPLS (APPL_NAME) VALUES ('x')", HUB_CACHE_NODES},
      {"UPDATE Q7SRV.INODESTS SET Q7ONLINE = 'N'", HUB_CACHE_NODE_STATUS},
      {"INSERT INTO Q7SRV.TSITSTSH (SITNAME) VALUES ('x')", 0},
      {"SELECTED", 0},  // not the SELECT keyword, and no cached table
      {"", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WSQL_CachePartsChangedBy(c.sql), c.parts) << (c.sql ? c.sql : "(null)");
  }
}

}  // namespace
