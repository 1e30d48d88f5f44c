// The parse trace shows each element's text, but never the text of a password element,
// with or without a namespace prefix.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/xmlxp.h"
#include "tests/support/trace_capture.h"

namespace {

TEST(XmlParseTrace, PasswordElementsAreMaskedWhateverTheirPrefix) {
  TraceCapture capture("*:0xFF");
  const char* text =
      "<e:Envelope xmlns:e=\"urn:e\" xmlns:ns0=\"urn:n\" xmlns:a=\"urn:a\"><e:Body><QW_Get>"
      "<ns0:userid>visible-user</ns0:userid><ns0:password>Secret1</ns0:password>"
      "<a:password>Secret2</a:password><password>Secret3</password><ns0:PASSWORD>Secret4</ns0:PASSWORD>"
      "</QW_Get></e:Body></e:Envelope>";
  {
    WGX_XML document;
    ASSERT_EQ(document.parseMessage(text, static_cast<uint32_t>(std::strlen(text))), 0);
  }
  std::string trace = capture.Text();
  for (const char* secret : {"Secret1", "Secret2", "Secret3", "Secret4"})
    EXPECT_EQ(trace.find(secret), std::string::npos) << secret << " in\n" << trace;
  EXPECT_NE(trace.find("\"ns0:password\" set to \"xxxxxxx\""), std::string::npos) << trace;
  EXPECT_NE(trace.find("\"password\" set to \"xxxxxxx\""), std::string::npos) << trace;
  // Other elements are traced as before.
  EXPECT_NE(trace.find("\"ns0:userid\" set to \"visible-user\""), std::string::npos) << trace;
}

}  // namespace
