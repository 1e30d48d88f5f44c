// The style sheet a query-string request names (xsl=) heads its XML answer as a
// processing instruction: an ordinary name as given, a hostile one escaped so that it
// cannot add markup, one XML cannot carry left out. The answer stays well-formed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/xmlxp.h"
#include "requests/req.h"
#include "tests/requests/support/prs_fixture.h"
#include "tests/support/test_hub_db.h"

namespace {

class XslReference : public LiveHubTest {
 protected:
  // The answer to a query-string start of the node list with `xsl` (already encoded).
  std::string answer(const std::string& xsl) {
    CaptureServer server;
    server.query = "action=start&table=Q7SRV.TNODELST&column=NODE&filter1=NODELIST%3BEQ%3BWindows&xsl=" + xsl;
    server.parseQueryString();
    EXPECT_EQ(WSQL_StartRequest(&server, hub.get()), 0) << xsl;
    return server.written;
  }
};

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

TEST_F(XslReference, AnOrdinaryNameIsWrittenAsGiven) {
  std::string text = answer("a.xsl");
  EXPECT_EQ(text.rfind(std::string(kDeclaration) + "<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\" ?>\n<REQUEST", 0),
            0u)
      << text;
}

TEST_F(XslReference, AHostileNameCannotAddMarkup) {
  const char* hostile[] = {"a.xsl%22%20%3F%3E%3Cscript%3E",
                           "a.xsl%22%3F%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E%3C%3Fx%20y%3D%22"};
  const char* expected[] = {
      "<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl&quot; ?&gt;&lt;script&gt;\" ?>\n",
      "<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl&quot;?&gt;&lt;script&gt;alert(1)&lt;/script&gt;&lt;?x "
      "y=&quot;\" ?>\n"};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(hostile[i]);
    std::string text = answer(hostile[i]);
    ASSERT_EQ(text.rfind(std::string(kDeclaration) + expected[i], 0), 0u) << text;
    WGX_XML document;
    ASSERT_EQ(document.parseMessage(text.data(), static_cast<uint32_t>(text.size())), 0)
        << (document.getParseError() ? document.getParseError() : "") << "\n" << text;
    EXPECT_NE(document.testElement("script"), 0) << text;
    EXPECT_EQ(document.testElement("REQUEST"), 0) << text;
  }
}

// A name XML cannot carry (a control character, a byte that is not UTF-8) heads no line.
TEST_F(XslReference, ANameXmlCannotCarryIsLeftOut) {
  for (const char* xsl : {"a%01.xsl", "a%FF.xsl"}) {
    std::string text = answer(xsl);
    EXPECT_EQ(text.rfind(std::string(kDeclaration) + "<REQUEST", 0), 0u) << xsl << "\n" << text;
  }
}

}  // namespace
