// Alias registry: distinct handles, never 0, never handed out again after release.
#include "platform/alias.h"

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

namespace {

TEST(Alias, HandleGivesItsObjectUntilReleased) {
  int a = 0;
  int b = 0;
  uint32_t ha = ReserveAlias(&a);
  uint32_t hb = ReserveAlias(&b);
  ASSERT_NE(ha, 0u);
  ASSERT_NE(hb, 0u);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(ConvertAlias(ha), &a);
  EXPECT_EQ(ConvertAlias(hb), &b);

  EXPECT_EQ(ReleaseAlias(ha), 0);
  EXPECT_EQ(ConvertAlias(ha), nullptr);
  EXPECT_EQ(ConvertAlias(hb), &b);  // the other handle is untouched
  EXPECT_EQ(ReleaseAlias(ha), 5);   // a second release finds nothing
  EXPECT_EQ(ReleaseAlias(hb), 0);
}

TEST(Alias, NullZeroAndUnknownHandles) {
  EXPECT_EQ(ReserveAlias(nullptr), 0u);
  EXPECT_EQ(ConvertAlias(0), nullptr);
  EXPECT_EQ(ReleaseAlias(0), 5);
  // A handle never handed out is unknown (the registry holds only what this test made).
  int a = 0;
  uint32_t h = ReserveAlias(&a);
  EXPECT_EQ(ConvertAlias(h ^ 1u), nullptr);
  EXPECT_EQ(ConvertAlias(h + 1u), nullptr);
  EXPECT_EQ(ReleaseAlias(h), 0);
}

TEST(Alias, ReleasedHandlesAreNeverHandedBack) {
  // Many reserve/release cycles of the same object: every handle is new, so a stale handle
  // held by a client can never reach a later object.
  int object = 0;
  std::unordered_set<uint32_t> seen;
  std::vector<uint32_t> released;
  for (int i = 0; i < 200000; ++i) {
    uint32_t h = ReserveAlias(&object);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(seen.insert(h).second) << "handle " << h << " handed out twice at cycle " << i;
    ASSERT_EQ(ReleaseAlias(h), 0);
    if (i % 1000 == 0) released.push_back(h);
  }
  for (uint32_t h : released) EXPECT_EQ(ConvertAlias(h), nullptr);
}

TEST(Alias, HandlesAreNotACountingSequence) {
  int object = 0;
  std::vector<uint32_t> handles;
  for (int i = 0; i < 64; ++i) handles.push_back(ReserveAlias(&object));
  int steps = 0;  // neighbours one apart would make handles guessable
  for (size_t i = 1; i < handles.size(); ++i) {
    uint32_t d = handles[i] - handles[i - 1];
    if (d == 1u || d == 0xFFFFFFFFu) ++steps;
  }
  EXPECT_LT(steps, 4);
  for (uint32_t h : handles) EXPECT_EQ(ReleaseAlias(h), 0);
}

}  // namespace
