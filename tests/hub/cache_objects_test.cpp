// A managed object's list of managed systems: each system once, members of a list node in
// its place, and a system the list cannot take reported in the trace, not dropped unseen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hub/cache.h"
#include "tests/support/trace_capture.h"

namespace {

TEST(ManagedObjSystems, EachSystemOnceAndListMembersInTheirPlace) {
  Node web1("web1");
  Node web2("web2");
  Node group("*WEB");
  auto* members = new LinkedList(static_cast<WSQL_Lock*>(nullptr), nullptr);
  ASSERT_EQ(members->AppendEntry(&web1), WSQL_LIST_OK);
  ASSERT_EQ(members->AppendEntry(&web2), WSQL_LIST_OK);
  group.addNodeList(members);
  ManagedObj object("Order", 5, "web1", 4);
  object.addMS(&web1);
  object.addMS(&group);
  ASSERT_NE(object.getMSList(), nullptr);
  EXPECT_EQ(object.getMSList()->NumEntries(), 2u);
  EXPECT_TRUE(object.getMSList()->OnList(&web1));
  EXPECT_TRUE(object.getMSList()->OnList(&web2));
  EXPECT_FALSE(object.getMSList()->OnList(&group));
}

TEST(ManagedObjSystems, ASystemTheListCannotTakeIsTraced) {
  TraceCapture trace("cache_objects:0x80");
  Node web1("web1");
  ManagedObj object("Order", 5, "web1", 4);
  LinkedListFailNextElements(1);
  object.addMS(&web1);
  ASSERT_NE(object.getMSList(), nullptr);
  EXPECT_EQ(object.getMSList()->NumEntries(), 0u);
  EXPECT_NE(trace.Text().find("no storage to add managed system web1 to Order"), std::string::npos)
      << trace.Text();
  // A later add takes it.
  object.addMS(&web1);
  EXPECT_TRUE(object.getMSList()->OnList(&web1));
}

}  // namespace
