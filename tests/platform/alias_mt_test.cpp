// Alias registry under many threads: handles stay distinct and each resolves to its object.
#include "platform/alias.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// Eight threads reserve, convert and release aliases at the same time, each keeping up to 16 alive
// between cycles so that releases mix with live handles of other threads. After the join, the
// 40000 collected handles are checked for duplicates and for being dead.
TEST(AliasThreads, ConcurrentReserveConvertRelease) {
  constexpr int kThreads = 8;
  constexpr int kCycles = 5000;
  // Each thread appends only to its own inner vector, so the test needs no lock of its own.
  std::vector<std::vector<uint32_t>> handed(kThreads);
  // One object per thread, so a handle resolving to another thread's object is noticed.
  std::vector<int> objects(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<uint32_t> live;
      for (int i = 0; i < kCycles; ++i) {
        uint32_t h = ReserveAlias(&objects[t]);
        ASSERT_NE(h, 0u);
        handed[t].push_back(h);
        live.push_back(h);
        ASSERT_EQ(ConvertAlias(h), &objects[t]);
        if (live.size() > 16) {  // keep some alive while the other threads work
          ASSERT_EQ(ReleaseAlias(live.front()), 0);
          ASSERT_EQ(ConvertAlias(live.front()), nullptr);
          live.erase(live.begin());
        }
      }
      for (uint32_t h : live) ASSERT_EQ(ReleaseAlias(h), 0);
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::vector<uint32_t> all;
  for (const auto& list : handed) all.insert(all.end(), list.begin(), list.end());
  ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kCycles));
  // Sorting puts equal handles side by side, where adjacent_find sees them.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a handle was handed out twice";
  for (uint32_t h : all) ASSERT_EQ(ConvertAlias(h), nullptr);
}

}  // namespace
