// The hub's own entry in the AT list of a request for every managed system: its node id when
// the gateway runs inside the hub server (START mode, a feature word that is not negative),
// the label "*HUB" otherwise.
#include <gtest/gtest.h>

#include <string>

#include "hub/anchor.h"
#include "tests/requests/support/req_env.h"

namespace {

class HubLabelTest : public RequestEnv {
 protected:
  void TearDown() override {
    gAnchor = nullptr;
    RequestEnv::TearDown();
  }
  // The statement of a select of every managed system running DEMO.DISK's application.
  std::string everyNodeSql() {
    TestRecord rec;
    rec.table("DEMO.DISK").column("ORIGINNODE");
    rec.r.flags |= WSQL_F_GET_ALL;
    Outcome o = run(rec);
    EXPECT_EQ(o.init, 0) << o.error;
    EXPECT_EQ(o.fetch, 0) << o.error;
    return o.sql;
  }
};

TEST_F(HubLabelTest, TheHubIsNamedByItsNodeIdOnlyInsideTheHubServer) {
  struct Case {
    bool anchor;
    uint32_t flags;
    int32_t features;
    const char* hubEntry;
  } cases[] = {
      {false, 0, 0, "\"*HUB\""},
      {true, ANCHOR_START_MODE, 0x110, "\"HUB_LOCAL\""},
      {true, ANCHOR_START_MODE, 0, "\"HUB_LOCAL\""},
      {true, ANCHOR_START_MODE, -1, "\"*HUB\""},  // a negative feature word
      {true, 0, 0x110, "\"*HUB\""},               // not in START mode (the test start)
  };
  // Another alias than the hub's node, so that the hub keeps the database of the test.
  LocalServerInfo local{};
  std::snprintf(local.name, sizeof local.name, "%s", "ELSEWHERE");
  local.nameLength = 9;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hubEntry + std::string(" flags ") + std::to_string(c.flags) + " features " +
                 std::to_string(c.features));
    WSQL_Anchor block{};
    block.flags = c.flags;
    local.features = c.features;
    block.localServer = &local;
    gAnchor = c.anchor ? &block : nullptr;
    std::string sql = everyNodeSql();
    gAnchor = nullptr;
    size_t at = sql.find(" AT (");
    ASSERT_NE(at, std::string::npos) << sql;
    std::string list = sql.substr(at, sql.find(')', at) - at);
    EXPECT_NE(list.find(c.hubEntry), std::string::npos) << sql;
    EXPECT_NE(list.find("\"REMOTE_A\""), std::string::npos) << sql;
    EXPECT_EQ(list.find(std::string(c.hubEntry) == "\"*HUB\"" ? "HUB_LOCAL" : "*HUB"), std::string::npos) << sql;
  }
}

}  // namespace
