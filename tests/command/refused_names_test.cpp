// The names a refusal of the managed-system check prints after its message, one per line
// on standard output: those the hub does not know (021E) and those of another affinity
// (003E, shown by the host from the result text).
#include <gtest/gtest.h>

#include "support/fake_host.h"

namespace {

TEST(RefusedNames, AreThoseTheCheckRefused) {
  struct Case {
    const char* words;
    const char* listAffinity;  // null: the fake hub's own
    int result;
    const char* text;
    const char* printed;
  } cases[] = {
      {"-l L -a X UNKNOWN1 NODE3 UNKNOWN2 -f", nullptr, 9, "", "UNKNOWN1\nUNKNOWN2\n"},  // 021E
      {"-l L -a X NODE3 X -f", nullptr, 9, "", "X\n"},         // 021E: X is known once
      {"-l L -a ODD1 X ODD2 -f", "AFF", 6, "003E@S", "ODD1\nODD2\n"},  // another affinity
      {"-l L -a X -f", "AFF", 0, "005I@S@2@L@HP", ""},
  };
  for (const Case& c : cases) {
    resetFakeHost();
    fakeHost().known["ODD1"] = "OTHER";
    fakeHost().known["ODD2"] = "OTHER";
    if (c.listAffinity != nullptr) fakeHost().listAffinity = c.listAffinity;
    std::string text;
    std::string output;
    EXPECT_EQ(runEditSystemList(c.words, &text, &output), c.result) << c.words;
    EXPECT_EQ(text, c.text) << c.words;
    EXPECT_EQ(output, c.printed) << c.words;
  }
}

}  // namespace
