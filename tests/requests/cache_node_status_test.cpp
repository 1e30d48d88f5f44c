// The node status refresh after a failed status query: the hub keeps no request that can
// no longer be opened, and the next refresh queries again and sets the members' online
// state.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "hub/cache.h"
#include "requests/hub_caches.h"
#include "tests/requests/support/req_env.h"

namespace {

// A statement run on the database file beside the gateway: the schema changes the
// gateway never sends.
int OnFile(const std::string& file, const char* sql) {
  sqlite3* c = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &c, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(c, 10000);
    rc = sqlite3_exec(c, sql, nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(c);
  return rc;
}

class CacheNodeStatusTest : public RequestEnv {
 protected:
  // One status refresh of all systems (due at once) and the online state it left on a member.
  int refresh(char* online) {
    hub_->markCachesStale(HUB_CACHE_NODE_STATUS);
    WSQL_CacheGuard guard(hub_.get());
    int status = WSQL_HubCaches(hub_.get()).refreshCachedNodeStatus("*ALL_QRV");
    Node* a = WSQL_HubCaches(hub_.get()).lookupCachedNode("REMOTE_A");
    *online = a != nullptr ? a->getOnline() : '?';
    return status;
  }
};

TEST_F(CacheNodeStatusTest, ARefreshAfterAFailedOpenQueriesAgain) {
  char online = 0;
  ASSERT_EQ(refresh(&online), 0);
  EXPECT_EQ(online, 'Y');
  EXPECT_NE(hub_->getNodeStatusRequest(), nullptr);  // kept for the next refresh

  // The status table out of the way: the kept request's open fails.
  ASSERT_EQ(OnFile(db_.file(), "ALTER TABLE \"Q7SRV.INODESTS\" RENAME TO \"Q7SRV.INODESTS_AWAY\""), SQLITE_OK);
  EXPECT_NE(refresh(&online), 0);
  EXPECT_EQ(online, 'Y');  // the cache keeps what it had
  EXPECT_EQ(hub_->getNodeStatusRequest(), nullptr);

  // Back, with a changed status: the next refresh makes a new request and sees it.
  ASSERT_EQ(OnFile(db_.file(), "ALTER TABLE \"Q7SRV.INODESTS_AWAY\" RENAME TO \"Q7SRV.INODESTS\"; "
                               "UPDATE \"Q7SRV.INODESTS\" SET Q7ONLINE = 'N' WHERE NODE = 'REMOTE_A'"),
            SQLITE_OK);
  ASSERT_EQ(refresh(&online), 0);
  EXPECT_EQ(online, 'N');
  EXPECT_NE(hub_->getNodeStatusRequest(), nullptr);
  ASSERT_EQ(refresh(&online), 0);  // and reuses it
  EXPECT_EQ(online, 'N');
}

}  // namespace
