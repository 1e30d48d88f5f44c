// The text rules of statements, URLs and base64: SELECT detection, identifier characters,
// percent-decoding and base64 decoding, each on one table of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/text.h"

namespace {

TEST(TextRules, SelectDetection) {
  struct {
    const char* sql;
    bool select;
  } cases[] = {
      {"SELECT NODE FROM Q7SRV.TNODELST", true},
      {"select 1", true},
      {"SeLeCt\t1", true},
      {" \t\r\n(( SELECT 1))", true},
      {"SELECT", true},             // the keyword alone
      {"SELECT*FROM T", true},      // a non-word character ends the keyword
      {"SELECT(1)", true},
      {"SELECT-1", true},
      {"SELECTX FROM T", false},    // a longer word
      {"SELECT_1", false},
      {"SELECT1", false},
      {"SELEC", false},
      {"", false},
      {nullptr, false},
      {"INSERT INTO T VALUES (1)", false},
      {"WITH a AS (SELECT 1) SELECT * FROM a", false},
      {"/* c */ SELECT 1", false},  // a comment is not skipped
      {"\vSELECT 1", false},        // only blank, tab, CR, LF and '(' are skipped
      {"\xC3\x89SELECT", false},
      {"SELECT\xC3\x89", true},     // a byte of 128 and above is no word character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SqlBeginsWithSelect(c.sql), c.select) << (c.sql ? c.sql : "(null)");
  }
}

TEST(TextRules, IdentifierCharacters) {
  for (int i = 0; i < 256; ++i) {
    char c = static_cast<char>(i);
    bool letter = (i >= 'A' && i <= 'Z') || (i >= 'a' && i <= 'z');
    bool digit = i >= '0' && i <= '9';
    EXPECT_EQ(SqlIsIdentifierStart(c), letter || i == '_') << i;
    EXPECT_EQ(SqlIsIdentifierPart(c), letter || digit || i == '_') << i;
  }
}

TEST(TextRules, PercentDecoding) {
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a+b", "a b"},
      {"%2B", "+"},               // a "+" spelled by a sequence stays
      {"%41%62c", "Abc"},
      {"%e9%E9", "\xE9\xE9"},     // either case of hex letters
      {"100%", "100%"},           // fewer than two characters after "%"
      {"%4", "%4"},
      {"a%", "a%"},
      {"%%41", "T1"},             // '%' below '@' is a "digit": -11 * 16 + 4 = -172, 0x54
      {"%zz", "S"},               // 'z' above '@': 'Z' - 55 = 35, 35 * 16 + 35 = 595, 0x53
      {"%00x", std::string("\0x", 2)},
      {"%G0", std::string("\0", 1)},  // 'G' gives 16: 256 kept to 8 bits
      {"%+1", "\xB1"},            // '+': -5 * 16 + 1 = -79, 0xB1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UrlDecoded(c.in), c.out) << c.in;
    // In place, as the query-string splitter decodes.
    std::string buffer = c.in;
    buffer.resize(UrlDecode(buffer.data(), buffer.size(), &buffer[0]));
    EXPECT_EQ(buffer, c.out) << c.in;
  }
  EXPECT_EQ(UrlHexByte('z', 'z'), 'S');
  EXPECT_EQ(UrlHexByte('f', 'F'), static_cast<char>(0xFF));
}

TEST(TextRules, Base64Decoding) {
  struct {
    std::string in;
    bool ok;
    std::string out;
  } cases[] = {
      {"", true, ""},
      {"dXNlcjpwYXNz", true, "user:pass"},
      {"dTo=", true, "u:"},
      {"dXNlcg==", true, "user"},
      {"dTo", true, "u:"},                   // padding left out
      {"dXNlcg", true, "user"},
      {"+/+/", true, "\xFB\xFF\xBF"},
      {"AA==", true, std::string("\0", 1)},
      {"***", false, ""},                    // outside the alphabet
      {"dXNl cjpw", false, ""},              // a blank inside
      {"dXNlcjpwYXNz\r\n", false, ""},
      {"-_-_", false, ""},                   // the URL-safe alphabet is another one
      {"dTo==", false, ""},                  // extra padding
      {"dXNlcg=", false, ""},                // short padding
      {"dXNlcg===", false, ""},
      {"=", false, ""},
      {"dT=o", false, ""},                   // text after the padding
      {"dXNlc", false, ""},                  // a stray last character
      {"dTp=", false, ""},                   // bits set past the last byte
      {"dXNlcp==", false, ""},
  };
  for (const auto& c : cases) {
    std::string out = "left over";
    EXPECT_EQ(Base64Decode(c.in, &out), c.ok) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
}

}  // namespace
