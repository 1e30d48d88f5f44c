// The batch trace masks password elements by their local name, prefixed or not.
#include <gtest/gtest.h>

#include <string>

#include "command/cmdstate.h"

namespace {

TEST(BatchTraceMask, PrefixedPasswordElementsAreMaskedToo) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"<ns0:password>Secret1</ns0:password>", "<ns0:password>xxxxxxx</ns0:password>"},
      {"<a:password>s2</a:password><b>keep</b>", "<a:password>xxxxxxx</a:password><b>keep</b>"},
      {"<password>s3</password>", "<password>xxxxxxx</password>"},
      {"<a:PASSWORD>s4", "<a:PASSWORD>xxxxxxx"},  // unterminated: the rest is hidden
      {"<userid>u</userid><ns0:userid>v</ns0:userid>", "<userid>u</userid><ns0:userid>v</ns0:userid>"},
      {"</ns0:password>tail", "</ns0:password>tail"},
      {"x < y", "x < y"},
  };
  for (const Case& c : cases) EXPECT_EQ(esl::maskPasswords(c.text), c.shown) << c.text;
}

}  // namespace
