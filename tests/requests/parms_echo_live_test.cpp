// The REQUEST document of a query-string request echoes the request's keys in PARMS: a key
// as an element name, its value escaped. A value XML cannot carry (a control character, a
// byte that is not UTF-8) is left out, the element stays empty, and the answer stays
// well-formed; the request itself runs as before. Ordinary values are echoed as given.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/xmlxp.h"
#include "requests/req.h"
#include "tests/requests/support/prs_fixture.h"
#include "tests/support/test_hub_db.h"

namespace {

class ParmsEcho : public LiveHubTest {
 protected:
  // The answer to a query-string start of the node list with `extra` (already encoded)
  // after its own keys.
  std::string answer(const std::string& extra) {
    CaptureServer server;
    server.query = "action=start&table=Q7SRV.TNODELST&column=NODE&filter1=NODELIST%3BEQ%3BWindows" + extra;
    server.parseQueryString();
    EXPECT_EQ(WSQL_StartRequest(&server, hub.get()), 0) << extra;
    return server.written;
  }
};

const char kOwnKeys[] =
    "<PARMS>\n<action>start</action><table>Q7SRV.TNODELST</table><column>NODE</column><filter1>NODELIST</filter1>";

// The answer parses, holds its rows, and PARMS is `expected`.
void ExpectWellFormed(const std::string& text, const std::string& expected, const char* what) {
  SCOPED_TRACE(what);
  WGX_XML document;
  ASSERT_EQ(document.parseMessage(text.data(), static_cast<uint32_t>(text.size())), 0)
      << (document.getParseError() ? document.getParseError() : "") << "\n" << text;
  EXPECT_EQ(document.testElement("REQUEST"), 0) << text;
  EXPECT_EQ(document.testElement("ROW"), 0) << "the request ran and answered its rows\n" << text;
  size_t from = text.find("<PARMS>");
  size_t to = text.find("</PARMS>");
  ASSERT_NE(from, std::string::npos) << text;
  ASSERT_NE(to, std::string::npos) << text;
  EXPECT_EQ(text.substr(from, to + 8 - from), std::string(kOwnKeys) + expected + "</PARMS>");
}

TEST_F(ParmsEcho, ValuesXmlCannotCarryAreLeftOut) {
  struct Case {
    const char* extra;
    const char* expected;  // what follows the request's own keys in PARMS
  };
  const Case cases[] = {
      {"&xsl=a%01.xsl", "<xsl></xsl>"},
      // The later table key names the table; the earlier one is only echoed.
      {"&table=%01&table=Q7SRV.TNODELST", "<table></table><table>Q7SRV.TNODELST</table>"},
      {"&note=%FF", "<note></note>"},
      {"&note=a%1Fb", "<note></note>"},
      {"&note=%C0%AF", "<note></note>"},      // overlong form of '/'
      {"&note=%ED%A0%80", "<note></note>"},   // a surrogate
      {"&note=%EF%BF%BF", "<note></note>"},   // U+FFFF
      {"&note=%C3", "<note></note>"},         // a cut sequence
      {"&thrunode=%0B", "<thrunode></thrunode>"},
  };
  for (const Case& c : cases) ExpectWellFormed(answer(c.extra), c.expected, c.extra);
}

TEST_F(ParmsEcho, OrdinaryAndHostileValuesAndKeysAreEchoedEscaped) {
  struct Case {
    const char* extra;
    const char* expected;
  };
  const Case cases[] = {
      {"&note=plain", "<note>plain</note>"},
      {"&note=%C3%A9t%C3%A9%20%E2%82%AC%F0%9F%98%80", "<note>\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80</note>"},
      {"&note=a%09b%0Ac%0Dd", "<note>a\tb\nc&#13;d</note>"},
      {"&note=%3C%2Fnote%3E%3Cx%3E%26%22%27", "<note>&lt;/note&gt;&lt;x&gt;&amp;&quot;&apos;</note>"},
      {"&note=", "<note></note>"},
      {"&note=a%7Fb", "<note>a\x7F" "b</note>"},  // DEL is a character XML 1.0 carries
      // Key names are not decoded; they become element names of name characters only.
      {"&a%3Cb=1", "<a_3Cb>1</a_3Cb>"},
      {"&a<b=1", "<a_b>1</a_b>"},
      {"&<x></x>=2", "<_x_x_>2</_x_x_>"},
      {"&\xFF\x01=3", "<_>3</_>"},
      {"&\xC3\xA9=4", "<_>4</_>"},
      {"&=5", "<COLUMN_5>5</COLUMN_5>"},  // the fifth key
  };
  for (const Case& c : cases) ExpectWellFormed(answer(c.extra), c.expected, c.extra);
}

// A password key is blanked before anything is checked or echoed.
TEST_F(ParmsEcho, APasswordStaysUnechoed) {
  ExpectWellFormed(answer("&password=%01secret"), "<password></password>", "password");
}

}  // namespace
