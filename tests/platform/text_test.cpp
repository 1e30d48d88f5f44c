// The XML escaper and the SQL quoter: every form on one table each.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace {

// Checks XML escaping and SQL quoting with tables of inputs and exact results. Each XML input goes
// through the functions that return a string and those that append to one, in text and in
// attribute form, so the variants cannot drift apart. The SQL test covers quoted literals, quoted
// identifiers and the check of plain names.
TEST(XmlEscape, TextAndAttributeForms) {
  // The two forms differ only for newline and tab, which an XML parser would turn into blanks
  // inside an attribute. A carriage return is escaped in both, since a parser would read a bare
  // one as a newline. The row with a zero byte gives its lengths explicitly because a plain
  // literal would stop there: 'a', the zero byte and the four characters of "&lt;" make 6.
  struct {
    std::string in;
    std::string text;
    std::string attribute;
  } cases[] = {
      {"", "", ""},
      {"plain 123", "plain 123", "plain 123"},
      {"a&b", "a&amp;b", "a&amp;b"},
      {"<x>", "&lt;x&gt;", "&lt;x&gt;"},
      {"say \"hi\"", "say &quot;hi&quot;", "say &quot;hi&quot;"},
      {"it's", "it&apos;s", "it&apos;s"},
      {"a\rb", "a&#13;b", "a&#13;b"},
      {"a\nb\tc", "a\nb\tc", "a&#10;b&#9;c"},
      {"\x01\x7f", "\x01\x7f", "\x01\x7f"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {std::string("a\0<", 3), std::string("a\0&lt;", 6), std::string("a\0&lt;", 6)},
      {"&&<<", "&amp;&amp;&lt;&lt;", "&amp;&amp;&lt;&lt;"},
      {"]]>", "]]&gt;", "]]&gt;"},
  };
  for (const auto& c : cases) {
    const std::string& text = c.text;
    const std::string& attribute = c.attribute;
    EXPECT_EQ(XmlText(c.in), text) << c.in;
    EXPECT_EQ(XmlAttribute(c.in), attribute) << c.in;
    // The prefix shows that the append forms keep what the string already holds.
    std::string appended = "head:";
    AppendXmlText(&appended, c.in);
    EXPECT_EQ(appended, "head:" + text);
    appended = "head:";
    AppendXmlAttribute(&appended, c.in);
    EXPECT_EQ(appended, "head:" + attribute);
  }
  EXPECT_EQ(XmlText(static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(XmlAttribute(static_cast<const char*>(nullptr)), "");
  // Null means that the character stands for itself; the flag selects the attribute form.
  EXPECT_EQ(XmlEntity('a', true), nullptr);
  EXPECT_STREQ(XmlEntity('\n', true), "&#10;");
  EXPECT_EQ(XmlEntity('\n', false), nullptr);
}

TEST(SqlQuote, LiteralIdentifierAndCheck) {
  // Only the quote character in use is doubled. Two apostrophes quoted with an apostrophe become
  // four, and the enclosing pair makes six; quoted with '"' an apostrophe stays single. Null gives
  // an empty quoted literal.
  struct {
    const char* in;
    char quote;
    const char* literal;
  } literals[] = {
      {"", '\'', "''"},
      {"abc", '\'', "'abc'"},
      {"it's", '\'', "'it''s'"},
      {"''", '\'', "''''''"},
      {"say \"x\"", '\'', "'say \"x\"'"},
      {"say \"x\"", '"', "\"say \"\"x\"\"\""},
      {"it's", '"', "\"it's\""},
      {"x\" OR \"1\"=\"1", '"', "\"x\"\" OR \"\"1\"\"=\"\"1\""},
      {nullptr, '"', "\"\""},
  };
  for (const auto& c : literals) {
    EXPECT_EQ(SqlLiteral(c.in, c.quote), c.literal) << (c.in ? c.in : "(null)");
  }
  EXPECT_EQ(SqlIdentifier("TNODELST"), "\"TNODELST\"");
  EXPECT_EQ(SqlIdentifier("a\"b"), "\"a\"\"b\"");

  // The flag permits one dot between two names: "Q7SRV.TNODELST" passes only with it, and "A.B.C"
  // and "A." fail even then.
  struct {
    const char* name;
    bool qualified;
    bool ok;
  } identifiers[] = {
      {"NODE", false, true},        {"_x1", false, true},          {"Q7SRV.TNODELST", true, true},
      {"Q7SRV.TNODELST", false, false}, {"1X", false, false},      {"A.B.C", true, false},
      {"A.", true, false},          {"NODE FROM X", false, false}, {"N\"", false, false},
      {"", false, false},           {nullptr, true, false},
  };
  for (const auto& c : identifiers) {
    EXPECT_EQ(SqlIsIdentifier(c.name, c.qualified), c.ok) << (c.name ? c.name : "(null)");
  }
}

}  // namespace
