// What XML 1.0 can carry, the style-sheet instruction built from a client's name, and the
// element names whose text a trace record never shows.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "platform/trace.h"

namespace {

// Well-formed lead and continuation bytes are not enough, because the decoded value counts too. ED
// A0 80 decodes to U+D800, a surrogate, and F4 90 80 80 to 0x110000, one past the last code point,
// so both are refused.
TEST(XmlCanCarry, ControlCharactersAndBrokenUtf8AreRefused) {
  struct Case {
    // A std::string keeps its length, so the case with a zero byte reaches the check as three
    // bytes; as a C string it would end after "a" and be carried.
    std::string text;
    bool carried;
  } cases[] = {
      {"", true},
      {"HUB1", true},
      {"tab\tline\ncarriage\r", true},
      {"<&>\"'", true},  // escaped, but carried
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"\xEF\xBF\xBD", true},  // U+FFFD
      {std::string("HUB\x01X"), false},
      {std::string("a\0b", 3), false},
      {"\x1F", false},
      {"\x7F", true},  // allowed by XML 1.0
      {"caf\xE9", false},                // a Latin-1 byte
      {"\xC3", false},                   // cut sequence
      {"\xC0\xAF", false},               // overlong
      {"\xE0\x80\xAF", false},           // overlong
      {"\xED\xA0\x80", false},           // surrogate
      {"\xEF\xBF\xBE", false},           // U+FFFE
      {"\xEF\xBF\xBF", false},           // U+FFFF
      {"\xF4\x90\x80\x80", false},       // past U+10FFFF
      {"\xF4\x8F\xBF\xBF", true},        // U+10FFFF
      {"\x80", false},                   // a continuation byte alone
  };
  for (const Case& c : cases) EXPECT_EQ(XmlCanCarry(c.text), c.carried) << '"' << c.text << '"';
}

// Escaping keeps the name inside the href value: the quote becomes &quot; and cannot end the
// attribute, and "?>" becomes "?&gt;" and cannot end the instruction.
TEST(XmlStyleSheet, OrdinaryNamesAsBeforeAndHostileOnesEscapedOrRefused) {
  struct Case {
    const char* href;
    bool carried;
    const char* line;
  } cases[] = {
      {"a.xsl", true, "<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\" ?>\n"},
      {"/soap/table.xsl", true, "<?xml-stylesheet type=\"text/xsl\" href=\"/soap/table.xsl\" ?>\n"},
      {"", true, "<?xml-stylesheet type=\"text/xsl\" href=\"\" ?>\n"},
      {"a.xsl\" ?><script>", true, "<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl&quot; ?&gt;&lt;script&gt;\" ?>\n"},
      {"s.xsl?a=1&b='2'", true, "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl?a=1&amp;b=&apos;2&apos;\" ?>\n"},
      {"a\x01.xsl", false, "unchanged"},
      {"a\xFF.xsl", false, "unchanged"},
  };
  for (const Case& c : cases) {
    // The text set beforehand shows both outcomes: a refusal leaves the caller's string as it was,
    // and a success replaces it rather than appending.
    std::string line = "unchanged";
    EXPECT_EQ(XmlStyleSheet(c.href, &line), c.carried) << c.href;
    EXPECT_EQ(line, c.line) << c.href;
  }
}

// What follows the last colon is compared whole and without regard to case: "x:y:password"
// matches, while "password:x" is judged by "x" and does not.
TEST(TraceIsSecretElement, ComparesTheLocalName) {
  struct Case {
    const char* name;
    bool secret;
  } cases[] = {
      {"password", true},     {"PASSWORD", true},     {"ns0:password", true}, {"a:Password", true},
      {"x:y:password", true}, {":password", true},    {"userid", false},      {"ns0:userid", false},
      {"password:x", false},  {"passwords", false},   {"ns0:passwordx", false}, {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(TraceIsSecretElement(c.name), c.secret) << (c.name ? c.name : "(null)");
}

}  // namespace
