// Base services: settings, tokenising, caseless comparison, system information, locks.
#include "platform/base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/trace_capture.h"

namespace {

// Covers the small base services one at a time, mostly with tables of inputs and expected results.
// The status codes are part of what is checked, since callers tell a short buffer from an unknown
// item by them. The environment tests set variables through ScopedEnv, where a null value means
// unset, and the tokeniser tests go through Tokens except where the cutting itself is examined.
TEST(BaseGetEnv, ValueOrDefaultReadAtEachCall) {
  ScopedEnv unset("WEBSQL_TEST_VALUE", nullptr);
  EXPECT_EQ(BaseGetEnv("WEBSQL_TEST_VALUE", "fallback"), "fallback");
  EXPECT_EQ(BaseGetEnv("WEBSQL_TEST_VALUE", nullptr), "");
  {
    ScopedEnv set("WEBSQL_TEST_VALUE", "");
    EXPECT_EQ(BaseGetEnv("WEBSQL_TEST_VALUE", "fallback"), "");  // set but empty is a value
  }
  ScopedEnv set("WEBSQL_TEST_VALUE", "now set");
  EXPECT_EQ(BaseGetEnv("WEBSQL_TEST_VALUE", "fallback"), "now set");
}

// The default -1 marks a refusal. The whole text must be a number: blanks around it and a 0x
// prefix are accepted, but "12abc" does not count as 12, and a value too large for long gives the
// default.
TEST(BaseGetEnvNumber, NumbersAndNonNumbers) {
  const struct {
    const char* value;
    long expected;
  } cases[] = {
      {nullptr, -1}, {"", -1}, {"42", 42}, {"0x1F", 31}, {" 7 ", 7}, {"-3", -3},
      {"12abc", -1}, {"abc", -1}, {"99999999999999999999999", -1},
  };
  for (const auto& c : cases) {
    ScopedEnv env("WEBSQL_TEST_NUMBER", c.value);
    EXPECT_EQ(BaseGetEnvNumber("WEBSQL_TEST_NUMBER", -1), c.expected)
        << (c.value != nullptr ? c.value : "(unset)");
  }
}

std::vector<std::string> Tokens(const char* text, char separator) {
  // The tokeniser writes terminators into its text, so it gets a writable copy, including the
  // final null.
  std::vector<char> buffer(text, text + std::strlen(text) + 1);
  std::vector<std::string> parts;
  char* cursor = buffer.data();
  while (char* part = BaseTokenize(&cursor, separator)) parts.push_back(part);
  return parts;
}

// There is one part more than there are separators, so "~a~" gives three and an empty text gives
// one empty part, not none.
TEST(BaseTokenize, EveryPartIncludingEmptyOnes) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(Tokens("a~b~c", '~'), (Parts{"a", "b", "c"}));
  EXPECT_EQ(Tokens("a~~b", '~'), (Parts{"a", "", "b"}));
  EXPECT_EQ(Tokens("~a~", '~'), (Parts{"", "a", ""}));
  EXPECT_EQ(Tokens("", '~'), (Parts{""}));
  EXPECT_EQ(Tokens("no separator", '~'), (Parts{"no separator"}));
  EXPECT_EQ(Tokens("x;y", '~'), (Parts{"x;y"}));
}

TEST(BaseTokenize, CutsInPlaceAndStopsOnceUsedUp) {
  char text[] = "row1~row2";
  char* cursor = text;
  char* first = BaseTokenize(&cursor, '~');
  EXPECT_EQ(first, text);
  // Index 4 held the separator after "row1"; the part is the caller's own text, not a copy.
  EXPECT_EQ(text[4], '\0');
  EXPECT_STREQ(BaseTokenize(&cursor, '~'), "row2");
  // Null means used up, which differs from an empty part and is what ends the loop in Tokens.
  EXPECT_EQ(BaseTokenize(&cursor, '~'), nullptr);
  EXPECT_EQ(BaseTokenize(&cursor, '~'), nullptr);
  EXPECT_EQ(BaseTokenize(nullptr, '~'), nullptr);
}

TEST(BaseMatch, CaselessOverTheGivenLength) {
  const struct {
    const char* a;
    const char* b;
    size_t length;
    bool equal;
  } cases[] = {
      {"html", "HTML", 4, true},
      {"htm", "html", 3, true},   // only the first three take part
      {"htm", "html", 4, false},  // a text that ends early compares as its terminator
      {"html", "htm", 4, false},
      {"abc", "abc", 10, true},   // both end together: equal, nothing read beyond
      {"css", "csv", 3, false},
      {"", "", 0, true},
      {"x", "y", 0, true},
      {"\xc4", "\xe4", 1, false},  // only ASCII letters fold
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BaseMatch(c.a, c.b, c.length) == 0, c.equal) << c.a << " / " << c.b << " " << c.length;
  }
}

TEST(BaseInfo, HostNameFitsOrIsRefused) {
  char name[512];
  ASSERT_EQ(BaseInfo(BASE_INFO_HOSTNAME, name, sizeof name), 0);
  size_t length = std::strlen(name);
  ASSERT_GT(length, 0u);

  // Room for the name and its terminator is just enough: a name of 5 characters needs 6 bytes.
  std::vector<char> exact(length + 1, '#');
  EXPECT_EQ(BaseInfo(BASE_INFO_HOSTNAME, exact.data(), exact.size()), 0);
  EXPECT_STREQ(exact.data(), name);

  // One byte short: refused, and nothing is written past the given size.
  std::vector<char> small(length + 8, '#');
  // The stated size leaves no room for the terminator, while the buffer itself is 8 bytes longer
  // than the name so that an overrun would show.
  EXPECT_EQ(BaseInfo(BASE_INFO_HOSTNAME, small.data(), length), 7);
  for (size_t i = length; i < small.size(); ++i) EXPECT_EQ(small[i], '#');
  EXPECT_EQ(BaseInfo(BASE_INFO_HOSTNAME, nullptr, 0), 7);

  // The buffer is ample here, so status 5 is about the item asked for, not the size.
  EXPECT_EQ(BaseInfo(24, name, sizeof name), 5);
}

TEST(BaseLock, RecursiveForItsHolder) {
  BaseLock* lock = nullptr;
  ASSERT_EQ(BaseInitializeLock(&lock), 0);
  ASSERT_NE(lock, nullptr);
  BaseGetLock(lock);
  BaseGetLock(lock);  // the holder may take it again
  BaseReleaseLock(lock);
  BaseReleaseLock(lock);
  EXPECT_TRUE(lock->mutex.try_lock());  // released as often as taken: free
  lock->mutex.unlock();
  BaseDestroyLock(&lock);
  // Destroying clears the caller's pointer, so the second call below receives null.
  EXPECT_EQ(lock, nullptr);
  BaseGetLock(nullptr);  // ignored
  BaseDestroyLock(&lock);
}

TEST(BaseGetTime, CloseToTheSystemClock) {
  BaseTime t = BaseGetTime();
  EXPECT_GE(t.nanoseconds, 0);
  EXPECT_LT(t.nanoseconds, 1000000000);
  long long now = static_cast<long long>(time(nullptr));
  // The two clocks are read at different moments, so a small difference is allowed.
  EXPECT_LE(std::llabs(static_cast<long long>(t.seconds) - now), 2);
}

}  // namespace
