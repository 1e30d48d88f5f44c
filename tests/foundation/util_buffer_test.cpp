// Response buffer: default capacity, growth, writes through the tail, clearing and refused
// growth that leaves the buffer as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "foundation/util.h"

namespace {

std::string Text(WSQL_ResponseBuffer& b) { return std::string(b.getBuffer(), b.getLength()); }

TEST(ResponseBuffer, DefaultCapacityHoldsTenThousandCharactersBeforeGrowing) {
  WSQL_ResponseBuffer b;
  EXPECT_EQ(b.getMaxLength(), 10239u);
  EXPECT_EQ(b.freeSpace(), 10239u);
  std::string fill(10239, 'x');
  ASSERT_EQ(b.append(fill.data(), fill.size()), 0);
  EXPECT_EQ(b.getMaxLength(), 10239u);
  EXPECT_EQ(b.freeSpace(), 0u);
  EXPECT_EQ(b.getBuffer()[10239], '\0');
  ASSERT_EQ(b.append("y", 1), 0);
  EXPECT_EQ(b.getMaxLength(), 2u * (10239 + 1) - 1);
  EXPECT_EQ(Text(b), fill + "y");
}

TEST(ResponseBuffer, GrowthIsTwiceMaxLengthPlusTheAppend) {
  struct Case {
    uint64_t size;         // constructor size
    uint64_t fill;         // bytes appended first
    uint64_t n;            // bytes of the append under test
    uint64_t maxLength;    // maxLength afterwards
  } cases[] = {
      {10, 9, 1, 19},     // full buffer of maxLength 9 grows to capacity 20
      {10, 9, 0, 9},      // nothing to append: no growth
      {10, 5, 4, 9},      // fits exactly
      {10, 5, 5, 27},     // one over: 2 x (9 + 5)
      {1, 0, 1, 1},       // capacity 1 holds nothing: 2 x (0 + 1)
      {4, 0, 100, 205},   // one growth always suffices
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "size " << k.size << " fill " << k.fill << " n " << k.n);
    WSQL_ResponseBuffer b(k.size);
    std::string fill(k.fill, 'a');
    std::string more(k.n, 'b');
    ASSERT_EQ(b.append(fill.data(), fill.size()), 0);
    ASSERT_EQ(b.append(more.data(), more.size()), 0);
    EXPECT_EQ(b.getMaxLength(), k.maxLength);
    EXPECT_EQ(Text(b), fill + more);
    EXPECT_EQ(std::strlen(b.getBuffer()), fill.size() + more.size());  // terminated
  }
}

TEST(ResponseBuffer, TailWriteThenAppend) {
  WSQL_ResponseBuffer b(16);
  char* tail = b;
  std::strcpy(tail, "abc");
  ASSERT_EQ(b.append("de", 2), 0);
  EXPECT_EQ(b.getLength(), 5u);
  EXPECT_STREQ(b.getBuffer(), "abcde");

  // Two tail writes in a row: the second starts after the first.
  tail = b;
  std::strcpy(tail, "fg");
  tail = b;
  std::strcpy(tail, "h");
  EXPECT_EQ(b.getLength(), 8u);
  EXPECT_EQ(b.freeSpace(), 15u - 8u);
  EXPECT_STREQ(b.getBuffer(), "abcdefgh");
}

TEST(ResponseBuffer, TailWriteFillingTheFreeSpace) {
  WSQL_ResponseBuffer b(8);
  b.append("ab");
  char* tail = b;
  uint64_t room = b.freeSpace();
  EXPECT_EQ(room, 5u);
  std::memcpy(tail, "cdefg", 5);  // exactly the free space; the reserved byte terminates
  b.recalc();
  EXPECT_EQ(b.getLength(), 7u);
  EXPECT_STREQ(b.getBuffer(), "abcdefg");
}

TEST(ResponseBuffer, ClearKeepsStorageAndLeavesNoOldText) {
  WSQL_ResponseBuffer b(32);
  b.append("longer old text");
  char* storage = b.getBuffer();
  b.clear();
  EXPECT_EQ(b.getLength(), 0u);
  EXPECT_EQ(b.getBuffer(), storage);
  EXPECT_STREQ(b.getBuffer(), "");
  b.append("new");
  EXPECT_STREQ(b.getBuffer(), "new");
  char* tail = b;  // a pending tail dropped by clear is not counted later
  std::strcpy(tail, "xyz");
  b.clear();
  EXPECT_EQ(b.getLength(), 0u);
  EXPECT_STREQ(b.getBuffer(), "");
}

// Sizes whose growth would overflow are refused before any allocation; the buffer keeps its
// text, length and capacity.
TEST(ResponseBuffer, RefusedGrowthLeavesBufferAsItWas) {
  const uint64_t kMax = std::numeric_limits<uint64_t>::max();
  const uint64_t sizes[] = {kMax, kMax - 5, kMax / 2, uint64_t(1) << 62, uint64_t(1) << 63};
  for (uint64_t n : sizes) {
    SCOPED_TRACE(n);
    WSQL_ResponseBuffer b(10);
    b.append("abc");
    char* tail = b;
    std::strcpy(tail, "de");  // pending, caught up by the failed append
    EXPECT_EQ(b.append("x", n), 1);
    EXPECT_EQ(b.reserve(n), 1);
    EXPECT_EQ(b.getMaxLength(), 9u);
    EXPECT_EQ(b.getLength(), 5u);
    EXPECT_STREQ(b.getBuffer(), "abcde");
    EXPECT_EQ(b.append("f", 1), 0);  // still usable
    EXPECT_STREQ(b.getBuffer(), "abcdef");
  }
}

// A failed append is remembered until clear(), so that a writer can check once whether its
// text is whole; the limit of the test hook fails appends as a failed growth does.
TEST(ResponseBuffer, FailedAppendIsRememberedUntilClear) {
  struct Case {
    const char* what;
    uint64_t limit;       // setLimit
    uint64_t fill;        // bytes appended first (all fit)
    uint64_t n;           // bytes of the append under test
    int rc;               // its status
  } cases[] = {
      {"fits the limit exactly", 12, 8, 4, 0},
      {"one byte over the limit", 12, 8, 5, 1},
      {"no limit: grows", 0, 8, 50, 0},
      {"limit beyond the capacity: grows", 100, 8, 50, 0},
      {"growth over the limit", 20, 8, 50, 1},
      {"an overflowing size", 0, 8, std::numeric_limits<uint64_t>::max(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WSQL_ResponseBuffer b(10);
    b.setLimit(c.limit);
    std::string fill(c.fill, 'a');
    ASSERT_EQ(b.append(fill.data(), fill.size()), 0);
    EXPECT_FALSE(b.hasFailed());
    std::string more(c.n < 100 ? c.n : 1, 'b');
    EXPECT_EQ(b.append(more.data(), c.n), c.rc);
    EXPECT_EQ(b.hasFailed(), c.rc != 0);
    if (c.rc != 0) {
      EXPECT_EQ(Text(b), fill);  // nothing of the failed append
      EXPECT_EQ(b.reserve(c.n), 1);
      EXPECT_EQ(b.append("c", 1), 0);  // later appends work, the failure stays
      EXPECT_TRUE(b.hasFailed());
      b.clear();
      EXPECT_FALSE(b.hasFailed());
      EXPECT_EQ(Text(b), "");
    } else {
      EXPECT_EQ(Text(b), fill + more);
    }
  }
  WSQL_ResponseBuffer b(10);
  EXPECT_EQ(b.append(nullptr, 3), 1);
  EXPECT_TRUE(b.hasFailed());
}

TEST(ResponseBuffer, NullAndEmptyAppends) {
  WSQL_ResponseBuffer b(4);
  EXPECT_EQ(b.append(nullptr, 0), 0);
  EXPECT_EQ(b.append(nullptr, 3), 1);
  EXPECT_EQ(b.append(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(b.append(""), 0);
  EXPECT_EQ(b.getLength(), 0u);
  EXPECT_EQ(b.getMaxLength(), 3u);
}

TEST(ResponseBuffer, BinaryContentKeepsItsLength) {
  WSQL_ResponseBuffer b(4);
  const char bytes[] = {'a', '\0', 'b', '\0', 'c'};
  ASSERT_EQ(b.append(bytes, sizeof bytes), 0);
  EXPECT_EQ(b.getLength(), sizeof bytes);
  EXPECT_EQ(std::memcmp(b.getBuffer(), bytes, sizeof bytes), 0);
  ASSERT_EQ(b.reserve(100), 0);
  EXPECT_GE(b.freeSpace(), 100u);
  EXPECT_EQ(std::memcmp(b.getBuffer(), bytes, sizeof bytes), 0);
}

}  // namespace

// Storage is not zero-filled: after each growth, and in the fresh storage a release leaves,
// a tail handed out and not written adds nothing, and the text stays terminated.
TEST(ResponseBuffer, GrownStorageShowsNoBytesPastTheText) {
  WSQL_ResponseBuffer b(4);
  std::string text;
  for (int i = 0; i < 12; ++i) {
    std::string piece(static_cast<size_t>(7) << i, static_cast<char>('a' + i));
    ASSERT_EQ(b.append(piece.data(), piece.size()), 0);
    text += piece;
    char* tail = b;  // handed out, nothing written
    ASSERT_NE(tail, nullptr);
    b.recalc();
    ASSERT_EQ(b.getLength(), text.size());
    ASSERT_EQ(std::strlen(b.getBuffer()), text.size());
  }
}

TEST(ResponseBuffer, ReleaseHandsTheTextOverAndLeavesAFreshBuffer) {
  WSQL_ResponseBuffer b(8);
  std::string text(100000, 'q');
  ASSERT_EQ(b.append(text.data(), text.size()), 0);
  char* tail = b;
  std::strcpy(tail, "end");  // pending, counted by the release
  uint64_t length = 0;
  char* released = b.release(&length);
  ASSERT_NE(released, nullptr);
  EXPECT_EQ(length, text.size() + 3);
  EXPECT_EQ(std::string(released, length), text + "end");
  EXPECT_EQ(released[length], '\0');
  std::free(released);
  // As a new buffer: empty, the default capacity, usable.
  EXPECT_EQ(b.getLength(), 0u);
  EXPECT_EQ(b.getMaxLength(), 10239u);
  EXPECT_FALSE(b.hasFailed());
  EXPECT_STREQ(b.getBuffer(), "");
  ASSERT_EQ(b.append("next"), 0);
  EXPECT_STREQ(b.getBuffer(), "next");
}
