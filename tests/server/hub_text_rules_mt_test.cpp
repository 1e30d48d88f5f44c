// Client text that XML cannot carry never reaches the hub list file, and a prefixed password
// element is as secret in the trace as a plain one: both through the running gateway.
#include <gtest/gtest.h>

#include <string>

#include "foundation/xmlxp.h"
#include "hub/hub.h"
#include "hub/hublist.h"
#include "platform/http.h"
#include "support/gateway.h"
#include "support/http_client.h"
#include "tests/support/trace_capture.h"

namespace {

const char kList[] = "HTML/wgxxhubs.xml";

TEST(HubListText, AValueTheFileCannotCarryIsRefusedAndEveryHubSurvivesARestart) {
  TestHome home;
  home.write("HTML/default.htm", "<p>default</p>");
  home.write(kList, "<ENTERPRISE>\n</ENTERPRISE>\n");
  std::string saved;
  {
    TestGateway gateway;
    ASSERT_TRUE(gateway.start()) << "the gateway did not come up";
    HttpReply first = HttpCall(gateway.port(), "GET", "/soap/?action=addhub&qrvname=ip:first&servicename=first&aliasname=FIRST");
    EXPECT_EQ(first.body, "<p>default</p>");
    saved = home.read(kList);
    ASSERT_NE(saved.find("<Alias>FIRST</Alias>"), std::string::npos) << saved;
    std::string backup = home.read("HTML/_wgxxhubs.xml~");
    const char* refused[] = {
        "qrvname=ip:q&servicename=s&aliasname=HUB%01X",
        "qrvname=ip:q&servicename=s&aliasname=HUB%1BX",
        "qrvname=ip:q%02&servicename=s&aliasname=HUBQ",
        "qrvname=ip:q&servicename=s%FF&aliasname=HUBS",
        "qrvname=ip:q&servicename=s&aliasname=HUBP&portno=19%0818",
    };
    for (const char* query : refused) {
      SCOPED_TRACE(query);
      HttpReply reply = HttpCall(gateway.port(), "GET", std::string("/soap/?action=addhub&") + query);
      EXPECT_NE(reply.body.find("<TITLE>Request Failed</TITLE>"), std::string::npos) << reply.body;
      EXPECT_NE(reply.body.find("Hub not added: a value holds a control character or a byte that is not UTF-8"),
                std::string::npos)
          << reply.body;
      EXPECT_EQ(reply.body.find('\x01'), std::string::npos);
      EXPECT_EQ(home.read(kList), saved);  // never written
      EXPECT_EQ(home.read("HTML/_wgxxhubs.xml~"), backup);
    }
    EXPECT_EQ(searchHubList("HUB\x01X"), nullptr);  // nor started
    EXPECT_EQ(searchHubList("HUBQ"), nullptr);
    // Tabs and line ends are carried (as references): such a hub is still added.
    HttpReply tabbed =
        HttpCall(gateway.port(), "GET", "/soap/?action=addhub&qrvname=ip:tab&servicename=tab&aliasname=TAB%09BED");
    EXPECT_EQ(tabbed.body, "<p>default</p>");
    saved = home.read(kList);
    EXPECT_NE(saved.find("<Alias>TAB&#9;BED</Alias>"), std::string::npos) << saved;
    gateway.stop();
  }
  // A new start reads the file whole: every added hub is there again.
  TestGateway again;
  ASSERT_TRUE(again.start()) << "the gateway did not come up again";
  EXPECT_EQ(home.read(kList), saved);
  ASSERT_NE(searchHubList("FIRST"), nullptr);
  EXPECT_STREQ(searchHubList("FIRST")->getQRVName(), "ip:first");
  EXPECT_NE(searchHubList("TAB\tBED"), nullptr);
  again.stop();
}

// The XML "not found" page names the style sheet as a query-string request does.
TEST(NotFoundPage, AStyleSheetNameCannotAddMarkupOrBreakThePage) {
  TestHome home;
  home.write("HTML/default.htm", "<p>default</p>");
  TestGateway gateway;
  ASSERT_TRUE(gateway.start()) << "the gateway did not come up";
  struct Case {
    const char* xsl;
    const char* line;  // after the declaration
  } cases[] = {
      {"a.xsl", "<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\" ?>\n<REQUEST>"},
      {"a.xsl%22%20%3F%3E%3Cscript%3E",
       "<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl&quot; ?&gt;&lt;script&gt;\" ?>\n<REQUEST>"},
      {"a%01.xsl", "<REQUEST>"},
      {"a%C3.xsl", "<REQUEST>"},
  };
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xsl);
    HttpReply reply = HttpCall(gateway.port(), "GET", std::string("/soap/nothere.htm?xsl=") + c.xsl);
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body.rfind(declaration + c.line, 0), 0u) << reply.body;
    WGX_XML document;
    ASSERT_EQ(document.parseMessage(reply.body.data(), static_cast<uint32_t>(reply.body.size())), 0) << reply.body;
    EXPECT_NE(document.testElement("script"), 0);
    EXPECT_EQ(document.testElement("error"), 0);
  }
  gateway.stop();
}

std::string envelope(const std::string& method) {
  return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:ns0=\"urn:n\" xmlns:a=\"urn:a\"><SOAP-ENV:Body>" +
         method + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

TEST(SecretTrace, PrefixedPasswordElementsAreMasked) {
  TraceCapture trace("*:0xFF");  // every unit at every level
  TestHome home;
  home.write("HTML/wgxhsoap.htm", "<p>soap page</p>");
  TestGateway gateway;
  ASSERT_TRUE(gateway.start()) << "the gateway did not come up";
  const char* methods[] = {
      "<ns0:QW_Get><ns0:table>T</ns0:table><ns0:userid>bob</ns0:userid><ns0:password>Secret1</ns0:password>"
      "</ns0:QW_Get>",
      "<QW_Get><table>T</table><userid>bob</userid><a:password>Zq7PrefixPw</a:password></QW_Get>",
      "<QW_Get><table>T</table><userid>bob</userid><password>Zq7PlainPw</password></QW_Get>",
  };
  for (const char* method : methods) {
    HttpReply reply = HttpCall(gateway.port(), "POST", "/soap/", envelope(method), "text/xml; charset=utf-8");
    EXPECT_NE(reply.status, 0) << method;
  }
  gateway.stop();
  std::string text = trace.Text();
  ASSERT_NE(text.find("\"userid\" set to \"bob\""), std::string::npos) << "the parse was not traced";
  EXPECT_NE(text.find("\"ns0:password\" set to \"xxxxxxx\""), std::string::npos);
  EXPECT_NE(text.find("\"a:password\" set to \"xxxxxxx\""), std::string::npos);
  EXPECT_NE(text.find("\"password\" set to \"xxxxxxx\""), std::string::npos);
  for (const char* secret : {"Secret1", "Zq7PrefixPw", "Zq7PlainPw"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in the trace";
}

}  // namespace
