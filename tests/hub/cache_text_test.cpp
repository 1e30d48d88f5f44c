// The fixed-width text fields of the hub caches: a copy bounded by the field and the given
// length, trailing blanks dropped; an absent text gives an empty field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hub/cache.h"

namespace {

TEST(CacheText, CopiesBoundedAndTrimmed) {
  struct Case {
    const char* source;
    long length;
    const char* field;
  } cases[] = {
      {nullptr, -1, ""},  // absent: nothing is read from it
      {nullptr, 5, ""},
      {"", -1, ""},
      {"abc", 0, ""},
      {"abc  ", -1, "abc"},
      {"abcdefghij", -1, "abcdefgh"},  // cut at the field's size
      {"abcdef", 2, "ab"},
      {" ", -1, " "},  // one blank is kept
  };
  for (const Case& c : cases) {
    char field[9];
    std::memset(field, 'x', sizeof field);
    WSQL_CacheText(field, sizeof field - 1, c.source, c.length);
    EXPECT_EQ(std::string(field), c.field) << (c.source ? c.source : "(null)") << " " << c.length;
  }
}

}  // namespace
