// The hub object: names, server path texts, access levels and dropping the shared path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "hub/hub.h"
#include "hub/anchor.h"

namespace {

// Each entry is a strdup copy, so the list is given a routine that releases it with free(); the
// literals themselves could not be freed that way.
LinkedList* users(std::initializer_list<const char*> names) {
  LinkedList* list = new LinkedList(nullptr, [](void* text) { free(text); });
  for (const char* name : names) EXPECT_EQ(list->AppendEntry(strdup(name)), WSQL_LIST_OK);
  return list;
}

// The service name is lowered while the alias keeps its case, and a port is appended to the QRV
// name in brackets: "ip:vellum" with "1918" reads "ip:vellum[1918]". A null port leaves the name
// bare.
TEST(Hub, NamesAreCopiedWithPortAndLowerCaseService) {
  WSQL_Hub plain("ip:vellum", "SOAP", "Alias1", nullptr);
  EXPECT_TRUE(plain.valid());
  EXPECT_STREQ(plain.getQRVName(), "ip:vellum");
  EXPECT_STREQ(plain.getServiceName(), "soap");
  EXPECT_STREQ(plain.getAliasName(), "Alias1");
  EXPECT_EQ(*plain.getPXNServer(), 0u);
  EXPECT_EQ(plain.getServerPath(), nullptr);
  EXPECT_EQ(plain.getValidate(), 0);
  WSQL_Hub ported("ip:vellum", "", "A", "1918");
  EXPECT_STREQ(ported.getQRVName(), "ip:vellum[1918]");
}

// Puts a local server behind the global gAnchor, which is how setServerPath learns of it without
// an argument. Both structures are members of the fixture, so TearDown clears the pointer before
// they go.
class HubLocal : public ::testing::Test {
 protected:
  void SetUp() override {
    strcpy(local.name, "HUB_LOCAL");
    // Length of "HUB_LOCAL" without its terminator; the two must change together.
    local.nameLength = 9;
    local.version = 0x601;
    local.build = 33;
    block.localServer = &local;
    gAnchor = &block;
  }
  void TearDown() override { gAnchor = nullptr; }
  LocalServerInfo local{};
  WSQL_Anchor block{};
};

// Validate is 3 with ANCHOR_VALIDATE and 1 without it. NLS needs both feature bits: 0x110 gives 1,
// while 0x100 or 0x10 alone gives 0.
TEST_F(HubLocal, LocalAliasGivesTheLocalPathWithValidateAndNls) {
  struct Case {
    uint32_t flags;
    int32_t features;
    int32_t validate;
    int nls;
  } cases[] = {{ANCHOR_VALIDATE, 0x110, 3, 1}, {0, 0x110, 1, 1}, {ANCHOR_VALIDATE, 0x100, 3, 0}, {0, 0x10, 1, 0}};
  for (const Case& c : cases) {
    block.flags = c.flags;
    local.features = c.features;
    // A new hub for each case, so no path or validate value carries over from the one before.
    WSQL_Hub hub("QRV", "soap", "HUB_LOCAL", nullptr);
    EXPECT_EQ(hub.setServerPath("addr", "HUB_LOCAL"), static_cast<int32_t>(strlen(WSQL_LOCAL_PATH)));
    EXPECT_STREQ(hub.getServerPath(), "QW/DS:{SERVER=SRVR01 USER=WGX}");
    EXPECT_STREQ(hub.getNodeID(), "HUB_LOCAL");
    EXPECT_EQ(hub.getValidate(), c.validate);
    EXPECT_EQ(hub.isHubNLS(), c.nls);
    EXPECT_EQ(hub.getQRVVersion(), 0x601u);
    EXPECT_EQ(hub.getQRVBuild(), 33u);
  }
}

// The node must equal the local name in full and in case: a name one letter short, one letter
// longer or in lower case gets the remote path, and validate stays 0.
TEST_F(HubLocal, OtherNodeGivesTheRemotePath) {
  for (const char* node : {"HUB_REMOTE", "HUB_LOCA", "HUB_LOCAL2", "hub_local"}) {
    WSQL_Hub hub("QRV", "x", "A", nullptr);
    EXPECT_GT(hub.setServerPath("sqlite:/tmp/r.db", node), 0);
    EXPECT_STREQ(hub.getServerPath(),
                 "NCS:{SOCKET=sqlite:/tmp/r.db} QW/DS:{SERVER=SRVR01 USER=WGX TERMPATH=INVOWNER OWNER=WGX}")
        << node;
    EXPECT_EQ(hub.getValidate(), 0);
  }
}

// With no list at all everyone may update, even a null user. Once either list is set, a user on
// neither gets no access. The update list wins for a name on both, as "root" shows, and names
// compare by case.
TEST(HubAccess, LevelsFromTheLists) {
  WSQL_Hub open("q", "s", "a", nullptr);
  EXPECT_EQ(open.verifyUser("anyone"), HUB_ACCESS_UPDATE);
  EXPECT_EQ(open.verifyUser(nullptr), HUB_ACCESS_UPDATE);

  WSQL_Hub both("q", "s", "a", nullptr);
  both.setQueryUserList(users({"ann", "root"}));
  both.setUpdateUserList(users({"root", "ops"}));
  EXPECT_EQ(both.verifyUser("root"), HUB_ACCESS_UPDATE);
  EXPECT_EQ(both.verifyUser("ops"), HUB_ACCESS_UPDATE);
  EXPECT_EQ(both.verifyUser("ann"), HUB_ACCESS_QUERY);
  EXPECT_EQ(both.verifyUser("Ann"), HUB_ACCESS_NONE);
  EXPECT_EQ(both.verifyUser(nullptr), HUB_ACCESS_NONE);

  WSQL_Hub queryOnly("q", "s", "a", nullptr);
  queryOnly.setQueryUserList(users({"ann"}));
  EXPECT_EQ(queryOnly.verifyUser("ann"), HUB_ACCESS_QUERY);
  EXPECT_EQ(queryOnly.verifyUser("bob"), HUB_ACCESS_NONE);

  WSQL_Hub updateOnly("q", "s", "a", nullptr);
  updateOnly.setUpdateUserList(users({"ops"}));
  EXPECT_EQ(updateOnly.verifyUser("ops"), HUB_ACCESS_UPDATE);
  EXPECT_EQ(updateOnly.verifyUser("bob"), HUB_ACCESS_NONE);
}

TEST(HubPath, ConnectionStatusesDropThePathOthersNot) {
  WSQL_Hub hub("q", "s", "a", nullptr);
  // 149 and 200 are the neighbours of the dropping range 150 to 199, so they pin both of its ends.
  for (int32_t status : {0, 149, 200, 514}) {
    EXPECT_GT(hub.setServerPath("x", "node"), 0);
    hub.setValidate(2);
    hub.setGlobalState(HUB_SQLSTATE_LOGON);
    EXPECT_EQ(hub.setGlobalPathStatus(status), 0);
    EXPECT_NE(hub.getServerPath(), nullptr) << status;
    EXPECT_EQ(hub.getValidate(), 2);
  }
  for (int32_t status : {150, 175, 199}) {
    // Path, validate and state are set again in each round because the drop before cleared all
    // three.
    EXPECT_GT(hub.setServerPath("x", "node"), 0);
    hub.setValidate(2);
    hub.setGlobalState(HUB_SQLSTATE_LOGON);
    EXPECT_EQ(hub.setGlobalPathStatus(status), 0);
    EXPECT_EQ(hub.getServerPath(), nullptr) << status;
    EXPECT_EQ(hub.getGlobalState(), HUB_SQLSTATE_NONE);
    EXPECT_EQ(hub.getValidate(), 0);
  }
  // Without a shared path the server path is still forgotten.
  EXPECT_GT(hub.setServerPath("x", "node"), 0);
  // The last round left the state at HUB_SQLSTATE_NONE, so status 150 forgets the path text but
  // keeps validate at 2.
  hub.setValidate(2);
  hub.setGlobalPathStatus(150);
  EXPECT_EQ(hub.getServerPath(), nullptr);
  EXPECT_EQ(hub.getValidate(), 2);
}

// The hub owns the request it is given. The counter lives outside the inner block, so it can still
// be read after the hub is gone.
TEST(HubPath, NodeStatusRequestIsDeletedWithThePath) {
  struct Request : WSQL_HubRequest {
    explicit Request(int* deleted) : deleted_(deleted) {}
    ~Request() override { ++*deleted_; }
    int* deleted_;
  };
  int deleted = 0;
  {
    WSQL_Hub hub("q", "s", "a", nullptr);
    hub.setGlobalState(HUB_SQLSTATE_LOGON);
    hub.setNodeStatusRequest(new Request(&deleted));
    hub.setGlobalPathStatus(160);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(hub.getNodeStatusRequest(), nullptr);
    // No status drops this second request; the hub's destructor deletes it at the end of the
    // block, which brings the count to 2.
    hub.setNodeStatusRequest(new Request(&deleted));
  }
  EXPECT_EQ(deleted, 2);
}

}  // namespace
