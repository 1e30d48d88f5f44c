// The hub caches on the demo hub database: the node cache (all-systems list first, lists
// with and without a routing row, duplicates), situations and templates with their managed
// objects and managed systems, the node status refresh and applications, and the SQL that
// routing by target and by every node builds from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hub/cache.h"
#include "requests/hub_caches.h"
#include "tests/requests/support/req_env.h"

namespace {

// The n-th value of a list, through an iterator (which takes the list's lock).
template <class T>
T* Nth(LinkedList* list, int n) {
  LinkedListIter it(list);
  void* value = it.Next();
  while (value != nullptr && n-- > 0) value = it.Next();
  return static_cast<T*>(value);
}

std::vector<std::string> Names(LinkedList* list) {
  std::vector<std::string> names;
  if (list == nullptr) return names;
  LinkedListIter walk(list);
  while (auto* node = static_cast<Node*>(walk.Next())) names.push_back(node->getName());
  return names;
}

class CacheTest : public RequestEnv {
 protected:
  void SetUp() override {
    RequestEnv::SetUp();
    // A list routed through REMOTE_B (offline), one through REMOTE_A, and one with a member of
    // blank type.
    ASSERT_EQ(exec("INSERT INTO Q7SRV.TNODELST (NODE, NODELIST, NODETYPE) VALUES (\"Primary:win1:NT\", \"ViaB\", \"M\"),"
                   " (\"REMOTE_B\", \"ViaB\", \"V\"), (\"Primary:web1:LZ\", \"ViaA\", \"M\"), "
                   "(\"REMOTE_A\", \"ViaA\", \"V\"), (\"Primary:db1:LZ\", \"Blank\", \"M\"), "
                   "(\"Primary:web2:LZ\", \"Blank\", \" \")"),
              0);
  }
};

TEST_F(CacheTest, FirstLookupLoadsTheAllSystemsList) {
  WSQL_CacheGuard guard(hub_.get());
  Node* web = WSQL_HubCaches(hub_.get()).lookupCachedNode("Web_Servers");
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(Names(web->getNodeList()), (std::vector<std::string>{"Primary:web1:LZ", "Primary:web2:LZ"}));
  EXPECT_STREQ(web->getThrunode(), "Web_Servers");
  Node* all = WSQL_HubCaches(hub_.get()).lookupCachedNode("*ALL_QRV");
  ASSERT_NE(all, nullptr);
  auto servers = Names(all->getNodeList());
  EXPECT_EQ(servers.size(), 3u);
  for (const char* name : {"HUB_LOCAL", "REMOTE_A", "REMOTE_B"}) {
    Node* server = WSQL_HubCaches(hub_.get()).lookupCachedNode(name);
    ASSERT_NE(server, nullptr) << name;
    EXPECT_STREQ(server->getThrunode(), name);
  }
  // Answers come from the cache: the same objects again.
  EXPECT_EQ(WSQL_HubCaches(hub_.get()).lookupCachedNode("Web_Servers"), web);
  EXPECT_EQ(WSQL_HubCaches(hub_.get()).lookupCachedNode("Primary:web1:LZ"), Nth<Node>(web->getNodeList(), 0));
}

TEST_F(CacheTest, RoutingRowGivesTheListItsThrunodeAndBlankTypesAreMembers) {
  WSQL_CacheGuard guard(hub_.get());
  Node* viaB = WSQL_HubCaches(hub_.get()).lookupCachedNode("ViaB");
  ASSERT_NE(viaB, nullptr);
  EXPECT_STREQ(viaB->getThrunode(), "REMOTE_B");
  EXPECT_EQ(Names(viaB->getNodeList()), (std::vector<std::string>{"Primary:win1:NT"}));
  Node* blank = WSQL_HubCaches(hub_.get()).lookupCachedNode("Blank");
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(Names(blank->getNodeList()), (std::vector<std::string>{"Primary:db1:LZ", "Primary:web2:LZ"}));
  EXPECT_STREQ(blank->getThrunode(), "Blank");
  // A member known before is the cached node itself.
  Node* web = WSQL_HubCaches(hub_.get()).lookupCachedNode("Web_Servers");
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(Nth<Node>(web->getNodeList(), 1),
            Nth<Node>(blank->getNodeList(), 1));
}

TEST_F(CacheTest, TemplatesAndManagedSystems) {
  WSQL_CacheGuard guard(hub_.get());
  LinkedList* high = WSQL_HubCaches(hub_.get()).getCachedTempsForSit("High_CPU");
  ASSERT_NE(high, nullptr);
  ASSERT_EQ(high->NumEntries(), 1u);
  auto* services = Nth<SitTemplate>(high, 0);
  EXPECT_STREQ(services->getTemplate(), "Services");
  EXPECT_STREQ(services->getState(), "Warning");
  ASSERT_NE(services->getMOList(), nullptr);
  auto* order = Nth<ManagedObj>(services->getMOList(), 0);
  EXPECT_STREQ(order->getName(), "Order service");
  EXPECT_EQ(Names(order->getMSList()), (std::vector<std::string>{"Primary:web1:LZ", "Primary:win2:NT"}));

  // Two situations share one cached template.
  LinkedList* disk = WSQL_HubCaches(hub_.get()).getCachedTempsForSit("Disk_Full");
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->NumEntries(), 2u);
  EXPECT_TRUE(disk->OnList(services));
  EXPECT_EQ(hub_->templateCache()->NumEntries(), 2u);
  // A list as managed system stands for its members.
  for (void* t : {Nth<void>(disk, 0), Nth<void>(disk, 1)}) {
    auto* temp = static_cast<SitTemplate*>(t);
    if (std::string(temp->getTemplate()) != "Storage") continue;
    auto* storage = Nth<ManagedObj>(temp->getMOList(), 0);
    EXPECT_EQ(Names(storage->getMSList()), (std::vector<std::string>{"Primary:web1:LZ", "Primary:web2:LZ"}));
  }
  // A situation without templates is cached without them and not queried again.
  EXPECT_EQ(WSQL_HubCaches(hub_.get()).getCachedTempsForSit("Nothing"), nullptr);
  EXPECT_EQ(hub_->situationCache()->NumEntries(), 3u);
  EXPECT_EQ(WSQL_HubCaches(hub_.get()).getCachedTempsForSit("Nothing"), nullptr);
  EXPECT_EQ(hub_->situationCache()->NumEntries(), 3u);
}

TEST_F(CacheTest, NodeStatusRefreshRunsAtMostOncePerInterval) {
  WSQL_CacheGuard guard(hub_.get());
  ASSERT_EQ(WSQL_HubCaches(hub_.get()).refreshCachedNodeStatus("*ALL_QRV"), 0);
  Node* a = WSQL_HubCaches(hub_.get()).lookupCachedNode("REMOTE_A");
  Node* b = WSQL_HubCaches(hub_.get()).lookupCachedNode("REMOTE_B");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->getOnline(), 'Y');
  EXPECT_EQ(b->getOnline(), 'N');
  // Applications are loaded for online nodes only.
  EXPECT_NE(a->lookupNodeAppl("DEMO"), nullptr);
  EXPECT_EQ(a->lookupNodeAppl("NOPE"), nullptr);
  EXPECT_EQ(b->getApplList(), nullptr);
  ASSERT_EQ(exec("UPDATE Q7SRV.INODESTS SET Q7ONLINE = \"N\" WHERE NODE = \"REMOTE_A\""), 0);
  ASSERT_EQ(WSQL_HubCaches(hub_.get()).refreshCachedNodeStatus("*ALL_QRV"), 0);
  EXPECT_EQ(a->getOnline(), 'Y');  // not queried again within 120 seconds
  EXPECT_NE(hub_->getNodeStatusRequest(), nullptr);
  // A lost path drops the kept status request with it.
  hub_->setGlobalPathStatus(150);
  EXPECT_EQ(hub_->getNodeStatusRequest(), nullptr);
}

struct RouteCase {
  const char* name;
  const char* table;
  const char* target;
  uint32_t flags;
  int status;
  const char* sql;
};

class RouteTest : public CacheTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteTest, StatementRouting) {
  const RouteCase& c = GetParam();
  TestRecord rec;
  rec.table(c.table).column("ORIGINNODE");
  if (c.target) rec.r.target = rec.keep(c.target);
  rec.r.flags |= c.flags;
  Outcome o = run(rec);
  EXPECT_EQ(o.init, c.status) << o.error;
  EXPECT_EQ(o.sql, c.sql);
  if (c.status == 0) {
    EXPECT_EQ(o.fetch, 0) << o.error;
  } else {
    EXPECT_EQ(o.error, "Managing system not online");
  }
}

const RouteCase kRoutes[] = {
    {"TargetThroughOnlineServer", "DEMO.DISK", "ViaA", 0, 0, "SELECT ORIGINNODE FROM DEMO.DISK AT (\"REMOTE_A\")  "},
    {"TargetThroughOfflineServer", "DEMO.DISK", "ViaB", 0, 5, ""},
    {"TargetThatIsItsOwnRoute", "DEMO.DISK", "Primary:web2:LZ", 0, 0,
     "SELECT ORIGINNODE FROM DEMO.DISK AT (\"Primary:web2:LZ\")  "},
    {"EveryNodeRunningTheApplication", "DEMO.DISK", nullptr, WSQL_F_GET_ALL, 0,
     "SELECT ORIGINNODE FROM DEMO.DISK AT (\"REMOTE_A\",\"*HUB\")   "},
};
INSTANTIATE_TEST_SUITE_P(Routes, RouteTest, ::testing::ValuesIn(kRoutes),
                         [](const ::testing::TestParamInfo<RouteCase>& param) { return std::string(param.param.name); });

TEST_F(CacheTest, NodeStatusRowsShowTheServerAListIsReachedThrough) {
  ASSERT_EQ(exec("INSERT INTO Q7SRV.INODESTS (NODE, THRUNODE, Q7ONLINE, ORIGINNODE, PRODUCT, AFFINITIES) VALUES "
                 "(\"Listed\", \"ViaA\", \"Y\", \"Listed\", \"LZ\", \"x\"), "
                 "(\"Unlisted\", \"Nowhere\", \"Y\", \"Unlisted\", \"LZ\", \"x\")"),
            0);
  TestRecord rec;
  rec.table("Q7SRV.INODESTS");
  rec.r.sql = rec.keep("SELECT NODE, THRUNODE FROM Q7SRV.INODESTS WHERE PRODUCT = \"LZ\" AND Q7ONLINE = \"Y\"");
  Outcome o = run(rec);
  ASSERT_EQ(o.fetch, 0) << o.error;
  // A list's thrunode replaces the list; a node the cache cannot find stays as it is.
  EXPECT_NE(o.xml.find("<Node>Listed</Node>\n<Thru_Node>REMOTE_A</Thru_Node>"), std::string::npos) << o.xml;
  EXPECT_NE(o.xml.find("<Node>Unlisted</Node>\n<Thru_Node>Nowhere</Thru_Node>"), std::string::npos) << o.xml;
  EXPECT_NE(o.xml.find("<Node>Primary:web1:LZ</Node>\n<Thru_Node>REMOTE_A</Thru_Node>"), std::string::npos) << o.xml;
}

TEST_F(CacheTest, EveryNodeWithoutQualifiedTableGetsNoAtList) {
  // A table without an application part: no node qualifies.
  WSQL_Catalog* catalog = WSQL_GetCatalog();
  auto* plain = new WSQL_Table("PLAIN", "Plain", "test");
  auto* column = new WSQL_Column("ORIGINNODE", "Node", false);
  ASSERT_EQ(plain->AppendColumn(column), 0);
  if (catalog->AddTable(plain) != 0) delete plain;
  TestRecord rec;
  rec.table("PLAIN").column("ORIGINNODE");
  rec.r.flags |= WSQL_F_GET_ALL;
  Outcome o = run(rec);
  EXPECT_EQ(o.init, 0);
  EXPECT_EQ(o.sql, "SELECT ORIGINNODE FROM PLAIN  ");
}

}  // namespace
