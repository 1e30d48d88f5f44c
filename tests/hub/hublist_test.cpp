// Adding a hub to the hub list: the list holds every hub that was started, and no hub is
// started that the list could not take, nor left on it when its start failed.
#include "hub/hublist.h"

#include <gtest/gtest.h>

#include "hub/hub.h"
#include "platform/status.h"

namespace {

int gStarts = 0;
int32_t gStartStatus = 0;
int32_t Start(WSQL_Hub*) {
  ++gStarts;
  return gStartStatus;
}

class HubListAdd : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = gHubList;
    gHubList = &list_;
    gStarts = 0;
    gStartStatus = 0;
  }
  void TearDown() override {
    LinkedListFailNextElements(0);
    gHubList = saved_;
  }
  LinkedList list_;
  LinkedList* saved_ = nullptr;
  WSQL_Hub hub_{"QRV", "soap", "Added", nullptr};
};

TEST_F(HubListAdd, AStartedHubIsOnTheList) {
  EXPECT_EQ(WSQL_HubListAdd(&hub_, Start), 0);
  EXPECT_EQ(gStarts, 1);
  EXPECT_TRUE(list_.OnList(&hub_));
  EXPECT_EQ(searchHubList("added"), &hub_);
}

TEST_F(HubListAdd, AHubTheListCannotTakeIsNeverStarted) {
  LinkedListFailNextElements(1);
  EXPECT_EQ(WSQL_HubListAdd(&hub_, Start), WSQL_ST_NO_STORAGE);
  EXPECT_EQ(gStarts, 0);  // no thread runs that the gateway's end would not wait for
  EXPECT_EQ(list_.NumEntries(), 0u);
}

TEST_F(HubListAdd, AHubWhoseStartFailedIsTakenOffAgain) {
  gStartStatus = 11;
  EXPECT_EQ(WSQL_HubListAdd(&hub_, Start), 11);
  EXPECT_EQ(gStarts, 1);
  EXPECT_FALSE(list_.OnList(&hub_));
  EXPECT_EQ(searchHubList("Added"), nullptr);
}

TEST_F(HubListAdd, NothingIsStartedWithoutAList) {
  gHubList = nullptr;
  EXPECT_EQ(WSQL_HubListAdd(&hub_, Start), WSQL_ST_WRONG_STATE);
  EXPECT_EQ(gStarts, 0);
}

}  // namespace
