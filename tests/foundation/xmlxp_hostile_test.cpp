// The XML document model against large and hostile documents from the network: huge
// texts stay linear and bounded, truncated ones fail cleanly.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/xmlxp.h"

namespace {

using ::testing::HasSubstr;

constexpr size_t kTenMegabytes = 10u * 1024 * 1024;

int parse(WGX_XML& doc, const std::string& text) {
  return doc.parseMessage(text.data(), static_cast<uint32_t>(text.size()));
}

// A 10 MB text made of short lines: expat hands it over in about a million chunks, each
// appended to the value (line ends kept, the last one is layout). Quadratic appends would
// not finish.
std::string manyChunks(bool closed) {
  std::string text = "<Body><data>";
  while (text.size() < kTenMegabytes) text += "0123456789abcdef\n";
  if (closed) text += "</data></Body>";
  return text;
}

TEST(XmlxpHostile, TenMegabyteTextInManyChunks) {
  WGX_XML doc;
  std::string text = manyChunks(true);
  ASSERT_EQ(parse(doc, text), 0) << doc.getParseError();
  const char* value = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(doc.getElementValue("data", &value, &length, nullptr, WGX_XML::WGX_ANY_PARENT), 0);
  size_t lines = (text.size() - 12 - 14) / 17;
  EXPECT_EQ(length, lines * 17 - 1);
  EXPECT_EQ(std::string(value, 34), "0123456789abcdef\n0123456789abcdef\n");
  EXPECT_EQ(value[length], '\0');
  const char* xml = nullptr;
  uint32_t xmlLength = 0;
  ASSERT_EQ(doc.extractDocumentXML(&xml, &xmlLength), 0);
  EXPECT_EQ(xmlLength, 12 + length + 14);
}

TEST(XmlxpHostile, TenMegabyteTextNeverClosed) {
  WGX_XML doc;
  EXPECT_EQ(parse(doc, manyChunks(false)), 6);
  EXPECT_STREQ(doc.getParseError(), "no ending tag for tag name \"data\"");
}

TEST(XmlxpHostile, TenMegabyteAttributeValue) {
  std::string big(kTenMegabytes, 'v');
  WGX_XML doc;
  ASSERT_EQ(parse(doc, "<a k=\"" + big + "\"/>"), 0);
  const char* value = nullptr;
  ASSERT_EQ(doc.testElement("a"), 0);
  ASSERT_EQ(doc.getAttribute("k", &value), 0);
  EXPECT_EQ(std::string(value).size(), big.size());
  WGX_XML cut;
  EXPECT_EQ(parse(cut, "<a k=\"" + big), 6);
  ASSERT_NE(cut.getParseError(), nullptr);
}

struct HostileCase {
  const char* what;
  std::string text;
  const char* error;
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.what; }

class HostileTable : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileTable, RefusedWithAReadableError) {
  const HostileCase& c = GetParam();
  WGX_XML doc;
  EXPECT_EQ(parse(doc, c.text), 6) << c.what;
  ASSERT_NE(doc.getParseError(), nullptr) << c.what;
  EXPECT_THAT(doc.getParseError(), HasSubstr(c.error)) << c.what;
}

std::string quadraticBlowup() {
  // One large entity referenced many times: no nesting, still a bomb without a limit.
  std::string entity(100000, 'x');
  std::string refs;
  for (int i = 0; i < 10000; ++i) refs += "&e;";
  return "<!DOCTYPE a [<!ENTITY e \"" + entity + "\">]><a>" + refs + "</a>";
}

std::string nulInsideLongText() {
  std::string text = "<a>" + std::string(100000, 't');
  text += '\0';
  return text + "tail</a>";
}

INSTANTIATE_TEST_SUITE_P(
    Xmlxp, HostileTable,
    ::testing::Values(
        HostileCase{"quadratic blowup", quadraticBlowup(), "document type declaration not allowed"},
        HostileCase{"parameter entity", "<!DOCTYPE a [<!ENTITY % p SYSTEM \"http://127.0.0.1:9/\"> %p;]><a/>",
                    "document type declaration not allowed"},
        HostileCase{"doctype after a declaration", "<?xml version=\"1.0\"?>\n\n<!DOCTYPE a><a/>",
                    "3:11: document type declaration not allowed"},
        HostileCase{"NUL byte far into the text", nulInsideLongText(), "not well-formed"},
        HostileCase{"invalid UTF-8 in a name", "<a\xc0\xaf/>", "not well-formed"},
        HostileCase{"UTF-16 surrogate in UTF-8", "<a>\xed\xa0\x80</a>", "not well-formed"},
        HostileCase{"duplicate attribute", "<a x=\"1\" x=\"2\"/>", "duplicate attribute"},
        HostileCase{"unclosed element", "<Envelope><Body><QW_Get>", "no ending tag for tag name \"QW_Get\""}));

}  // namespace
