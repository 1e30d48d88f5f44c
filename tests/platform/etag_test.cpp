// Entity tags: the strong tag of a scope, a coding and body bytes, and the weak comparison
// of If-None-Match lists.
#include "platform/etag.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Pieces = std::vector<std::pair<const char*, size_t>>;

// Checks both halves of conditional answers: HttpStrongTag makes a tag from scope, coding and body
// pieces, and HttpTagListMatches looks for a tag in a list a client sent. The helper here turns
// strings into the pointer and length pairs the first one takes. The list tests use fixed tags
// instead, so they don't depend on how a tag is computed.
std::string TagOf(const std::string& scope, const std::string& coding, const std::vector<std::string>& parts) {
  Pieces pieces;
  // The pieces only point into the strings of parts, which must live until the tag is made.
  for (const std::string& part : parts) pieces.emplace_back(part.data(), part.size());
  return HttpStrongTag(scope, coding, pieces);
}

TEST(StrongTag, IsQuotedHexAndDependsOnEveryInput) {
  const std::string tag = TagOf("user\nquery", "", {"<a/>"});
  ASSERT_EQ(tag.size(), 34u);
  EXPECT_EQ(tag.front(), '"');
  EXPECT_EQ(tag.back(), '"');
  // The search starts past the opening quote, so the first character that is no lowercase hex
  // digit is the closing quote at 33: 32 digits between two quotes.
  EXPECT_EQ(tag.find_first_not_of("0123456789abcdef", 1), 33u);
  EXPECT_EQ(TagOf("user\nquery", "", {"<a/>"}), tag);
  EXPECT_EQ(TagOf("user\nquery", "", {"<a", "/>"}), tag) << "the pieces of one body";
  // In the row with scope and body shifted, "<a" moves from the body to the scope. Joined together
  // the bytes are the same as before, so the tag must also depend on where the scope ends.
  struct Case {
    const char* what;
    std::string tag;
  } cases[] = {
      {"another scope", TagOf("other\nquery", "", {"<a/>"})},
      {"another coding", TagOf("user\nquery", "gzip", {"<a/>"})},
      {"another body", TagOf("user\nquery", "", {"<b/>"})},
      {"scope and body shifted", TagOf("user\nquery<a", "", {"/>"})},
      {"coding and scope shifted", TagOf("user\nqueryg", "zip", {"<a/>"})},
      {"an empty body", TagOf("user\nquery", "", {})},
  };
  for (const Case& c : cases) EXPECT_NE(c.tag, tag) << c.what;
}

TEST(TagList, ComparesWeaklyAndEndsAtTheFirstMalformedTag) {
  const std::string tag = "\"0123abcd\"";
  struct Case {
    const char* value;
    bool matches;
  } cases[] = {
      {"\"0123abcd\"", true},
      {"W/\"0123abcd\"", true},
      {"  \"x\" ,\t\"0123abcd\"  ", true},
      {"\"x\",W/\"0123abcd\",\"y\"", true},
      {"*", true},
      {" * ", true},
      {"", false},
      {"\"0123abc\"", false},
      {"\"0123abcde\"", false},
      {"0123abcd", false},
      {"\"0123abcd", false},
      {"w/\"0123abcd\"", false},   // the weak prefix is "W/" exactly
      {"W/W/\"0123abcd\"", false},
      {"\"0123abcd\" junk", false},
      {"junk, \"0123abcd\"", false},
      {"\"x\" junk, \"0123abcd\"", false},
      {"*, \"0123abcd\"", false},  // "*" stands alone
      {",,,", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HttpTagListMatches(c.value, tag), c.matches) << c.value;
  EXPECT_FALSE(HttpTagListMatches(nullptr, tag));
  // Even "*" matches nothing when the tag is empty.
  EXPECT_FALSE(HttpTagListMatches("*", "")) << "no tag, nothing to match";
}

TEST(TagList, ManyTagsAreReadToTheEnd) {
  const std::string tag = "\"feed\"";
  std::string value;
  for (int i = 0; i < 100000; ++i) value += "\"t" + std::to_string(i) + "\", ";
  EXPECT_FALSE(HttpTagListMatches(value.c_str(), tag));
  // The loop left ", " at the end, so the tag becomes the last element, found only after 100000
  // others.
  value += tag;
  EXPECT_TRUE(HttpTagListMatches(value.c_str(), tag));
}

}  // namespace
