// Base services under many threads: once-control and lock exclusion.
#include "platform/base.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct OnceState {
  std::atomic<int> runs{0};
  int value = 0;  // written only by the routine; read after BaseInitializeOnce returns
};

void SlowInit(void* arg) {
  OnceState* state = static_cast<OnceState*>(arg);
  state->runs.fetch_add(1);
  BaseSleep(20);  // the other callers must wait, not run it again nor pass early
  state->value = 42;
}

TEST(BaseOnceThreads, RunsOnceAndEveryCallerSeesItsResult) {
  BaseOnce control;
  OnceState state;
  std::vector<std::thread> threads;
  std::atomic<int> seen{0};
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&] {
      BaseInitializeOnce(&control, SlowInit, &state);
      EXPECT_TRUE(BaseOnceDone(&control));
      if (state.value == 42) seen.fetch_add(1);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(state.runs.load(), 1);
  EXPECT_EQ(seen.load(), 16);
}

TEST(BaseLockThreads, ExcludesOtherThreads) {
  BaseLock* lock = nullptr;
  ASSERT_EQ(BaseInitializeLock(&lock), 0);
  long counter = 0;  // guarded by lock only
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        BaseGetLock(lock);
        BaseGetLock(lock);
        ++counter;
        BaseReleaseLock(lock);
        BaseReleaseLock(lock);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 80000);
  BaseDestroyLock(&lock);
}

}  // namespace
