// The completion event of the task's parameter block: a value posted by one thread reaches
// the waiter, a post before the wait is not lost, and a wait past its deadline ends.
#include "platform/task.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

namespace {

int64_t NowSeconds() { return static_cast<int64_t>(time(nullptr)); }

struct Event {
  Event() { EXPECT_EQ(TaskEventInit(&event), 0); }
  ~Event() { TaskEventDestroy(&event); }
  TaskEvent event;
};

TEST(TaskEvent, PostedValueReachesTheWaiterOnAnotherThread) {
  Event e;
  std::thread poster([&] { TaskEventPost(&e.event, 7); });
  uint32_t value = 0;
  EXPECT_EQ(TaskEventWait(&e.event, NowSeconds() + 60, &value), 0);
  EXPECT_EQ(value, 7u);
  poster.join();
}

TEST(TaskEvent, PostBeforeTheWaitIsKeptAndTakenOnce) {
  Event e;
  TaskEventPost(&e.event, 1);
  uint32_t value = 0;
  EXPECT_EQ(TaskEventWait(&e.event, NowSeconds() + 60, &value), 0);
  EXPECT_EQ(value, 1u);
  // Taken: the next wait finds nothing posted and ends at its deadline.
  value = 99;
  EXPECT_EQ(TaskEventWait(&e.event, NowSeconds() - 1, &value), 110);
  EXPECT_EQ(value, 0u);
}

TEST(TaskEvent, WaitPastItsDeadlineTimesOut) {
  Event e;
  EXPECT_EQ(TaskEventWait(&e.event, NowSeconds() - 1, nullptr), 110);
}

}  // namespace
