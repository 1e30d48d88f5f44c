// Text helpers: caseless comparison, bounded heap copies and the copy without trailing blanks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/util.h"

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(TextCompare, CaselessCases) {
  struct Case {
    const char* a;
    const char* b;
    size_t n;  // 0: WSQL_CaseCompare
    int sign;
  } cases[] = {
      {"abc", "ABC", 0, 0},
      {"abc", "abd", 0, -1},
      {"abd", "ABC", 0, 1},
      {"ab", "abc", 0, -1},  // the shorter text ends first
      {"abc", "ab", 0, 1},
      {"", "", 0, 0},
      {"abcd", "ABCx", 3, 0},
      {"abcd", "ABCx", 4, -1},
      {"ab", "AB", 5, 0},     // both end before n
      {"ab", "abc", 2, 0},
      {"ab", "abc", 3, -1},
      {"x", "Y", 0, -1},
      {nullptr, "", 0, 0},   // a null text is the empty text
      {"a", nullptr, 0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << (k.a ? k.a : "(null)") << " / " << (k.b ? k.b : "(null)") << " n " << k.n);
    int rc = k.n == 0 ? WSQL_CaseCompare(k.a, k.b) : WSQL_NCaseCompare(k.a, k.b, k.n);
    EXPECT_EQ(Sign(rc), k.sign);
  }
  EXPECT_EQ(WSQL_CaseCompare("a", "B"), 'A' - 'B');
  EXPECT_EQ(WSQL_NCaseCompare("anything", "else", 0), 0);
}

TEST(TextCopy, StrdupLengths) {
  struct Case {
    const char* text;
    size_t length;
    const char* copy;
  } cases[] = {
      {"hello", 0, "hello"},
      {"hello", 3, "hel"},
      {"hello", 5, "hello"},
      {"hi", 10, "hi"},  // stops at the terminator, reads no further
      {"", 0, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.text << " " << k.length);
    char* copy = WSQL_Strdup(k.text, k.length);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, k.copy);
    EXPECT_NE(copy, k.text);
    std::free(copy);
  }
  EXPECT_EQ(WSQL_Strdup(nullptr), nullptr);
  EXPECT_EQ(WSQL_Strdup(nullptr, 4), nullptr);
}

// A full fixed-width field has no terminator: a copy of its length reads only the field.
TEST(TextCopy, StrdupOfUnterminatedFixedField) {
  struct {
    char user[16];
    char guard[4];
  } record;
  std::memcpy(record.user, "ABCDEFGHIJKLMNOP", 16);
  std::memcpy(record.guard, "ZZZ", 4);
  char* copy = WSQL_Strdup(record.user, sizeof record.user);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "ABCDEFGHIJKLMNOP");
  std::free(copy);
}

TEST(TextCopy, CopyUnpadCases) {
  struct Case {
    const char* source;
    size_t length;
    const char* result;
  } cases[] = {
      {"ab  ", 0, "ab"},
      {"   ", 0, ""},
      {"", 0, ""},
      {"a b ", 0, "a b"},
      {"node1   rest", 8, "node1"},
      {"abc", 2, "ab"},
      {"ab", 8, "ab"},  // shorter than the length
      {" x\t", 0, " x\t"},  // only blanks are dropped
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "'" << k.source << "' " << k.length);
    std::string source(k.source);
    source.resize(source.size() + 1);  // room for an in-place terminator
    char dest[32];
    std::memset(dest, 'Q', sizeof dest);
    EXPECT_EQ(WSQL_CopyUnpad(dest, &source[0], k.length), dest);
    EXPECT_STREQ(dest, k.result);
    EXPECT_EQ(std::string(source.c_str()), std::string(k.source));  // source untouched

    char* inPlace = WSQL_CopyUnpad(nullptr, &source[0], k.length);
    EXPECT_EQ(inPlace, &source[0]);
    EXPECT_STREQ(inPlace, k.result);
  }
}

}  // namespace
