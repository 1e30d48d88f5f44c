// URL decoding and query strings.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/util.h"

namespace {

TEST(Url, HexPairs) {
  struct Case {
    const char* hex;
    unsigned char byte;
  } cases[] = {
      {"41", 0x41}, {"2b", 0x2B}, {"2B", 0x2B}, {"ff", 0xFF}, {"FF", 0xFF}, {"00", 0x00}, {"7e", 0x7E},
  };
  // The cast matters where plain char is signed: a char result for "ff" would otherwise compare as
  // -1 against 255.
  for (const Case& k : cases) EXPECT_EQ(static_cast<unsigned char>(x2c(k.hex)), k.byte) << k.hex;
}

TEST(Url, UnescapeCases) {
  struct Case {
    const char* text;
    std::string decoded;
  } cases[] = {
      {"a%41+b", "aA b"},
      {"100%", "100%"},
      {"100%4", "100%4"},        // fewer than two characters after %
      {"%2B+%2b", "+ +"},        // a + spelled %2B stays
      {"%25%32%35", "%25"},      // decoded once only
      {"plain", "plain"},
      {"", ""},
      {"++", "  "},
      {"%e4%F6", "\xE4\xF6"},
      {"a%00b", std::string("a")},  // a decoded terminator ends the text
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    // Decoding rewrites the text in place, so each case works on its own writable copy, with the
    // terminator counted in its size.
    std::string text(k.text);
    text.push_back('\0');
    WSQL_UnescapeURL(&text[0]);
    // Going through c_str() ends the comparison at the first terminator, so bytes left behind a
    // shortened text don't count: "a%41+b" shrinks from six characters to four.
    EXPECT_EQ(std::string(text.c_str()), k.decoded);
  }
  // Passes if the call simply returns.
  WSQL_UnescapeURL(nullptr);
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(Url, QueryStringCases) {
  struct Case {
    const char* query;
    // Must not exceed 8, the size of the pairs array below.
    int maxPairs;
    Pairs pairs;
  } cases[] = {
      {"x=1&y=a%20b&z", 8, {{"x", "1"}, {"y", "a b"}, {"z", ""}}},
      {"a&b=c", 8, {{"a", ""}, {"b", "c"}}},
      {"", 8, {}},
      {"a=1&b=2&c=3", 2, {{"a", "1"}, {"b", "2"}}},
      {"a=1", 0, {}},
      {"a=b=c", 8, {{"a", "b=c"}}},            // only the first = splits
      {"n%41me=v%41", 8, {{"n%41me", "vA"}}},  // names are not decoded
      {"a=1&", 8, {{"a", "1"}}},
      {"a=1&&b", 8, {{"a", "1"}, {"", ""}, {"b", ""}}},
      {"=v", 8, {{"", "v"}}},
      {"q=x+y%26z", 8, {{"q", "x y&z"}}},      // an encoded & stays in the value
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.query);
    std::string query(k.query);
    query.push_back('\0');
    WSQL_QueryPair pairs[8];
    int n = WSQL_ParseQueryString(&query[0], pairs, k.maxPairs);
    // Fatal on a mismatch, because the loop uses n to index the expected pairs as well.
    ASSERT_EQ(n, static_cast<int>(k.pairs.size()));
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(pairs[i].name, k.pairs[i].first) << "pair " << i;
      EXPECT_EQ(pairs[i].value, k.pairs[i].second) << "pair " << i;
      // The pairs point into the query text.
      EXPECT_GE(pairs[i].name, &query[0]);
      // The size includes the added terminator, so an empty value may point at it: in
      // "x=1&y=a%20b&z" that is index 13 of 14.
      EXPECT_LT(pairs[i].value, &query[0] + query.size());
    }
  }
  WSQL_QueryPair one[1];
  EXPECT_EQ(WSQL_ParseQueryString(nullptr, one, 1), 0);
}

}  // namespace
