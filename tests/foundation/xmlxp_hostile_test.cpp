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

// What a document may hold: kStorageFactor times its length plus the allowance, and at
// most one block (1 MiB) more, taken when the bound was passed.
size_t storageBound(size_t length) {
  return WGX_XML::kStorageFactor * length + WGX_XML::kStorageAllowance + (1u << 20) + 4096;
}

std::string repeated(const std::string& head, const std::string& unit, const std::string& tail, size_t size) {
  std::string text = head;
  text.reserve(size + unit.size() + tail.size());
  while (text.size() < size) text += unit;
  return text + tail;
}

// Like repeated, with a running number between the two halves of the unit, so that no
// two units are the same.
std::string numbered(const std::string& head, const std::string& before, const std::string& after,
                     const std::string& tail, size_t size) {
  std::string text = head;
  text.reserve(size + before.size() + after.size() + 20 + tail.size());
  for (size_t i = 0; text.size() < size; ++i) text += before + std::to_string(i) + after;
  return text + tail;
}

struct FloodCase {
  const char* what;
  std::string text;
};
void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.what; }

class FloodTable : public ::testing::TestWithParam<FloodCase> {};

// Tiny elements by the million would take dozens of times their text in storage: the
// parse stops at the bound with its own error and holds no more than the bound.
TEST_P(FloodTable, RefusedAtTheStorageBound) {
  const FloodCase& c = GetParam();
  WGX_XML doc;
  EXPECT_EQ(parse(doc, c.text), 6) << c.what;
  EXPECT_TRUE(doc.isTooLarge()) << c.what;
  ASSERT_NE(doc.getParseError(), nullptr) << c.what;
  EXPECT_THAT(doc.getParseError(), HasSubstr("document too large")) << c.what;
  EXPECT_GT(doc.getStorageBytes(), WGX_XML::kStorageFactor * c.text.size()) << c.what;
  EXPECT_LE(doc.getStorageBytes(), storageBound(c.text.size())) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Xmlxp, FloodTable,
    ::testing::Values(FloodCase{"empty elements", repeated("<r>", "<a/>", "</r>", 8u << 20)},
                      FloodCase{"empty elements with layout", repeated("<r>", "\n<a/>", "\n</r>", 8u << 20)},
                      FloodCase{"nested elements",
                                repeated("", "<a>", "", 6u << 20) + repeated("", "</a>", "", 8u << 20)},
                      FloodCase{"tiny values", repeated("<r>", "<a>1</a>", "</r>", 16u << 20)},
                      FloodCase{"attributes, each list another",
                                numbered("<r>", "<a b='", "' c='' d=''/>", "</r>", 8u << 20)}));

// Documents of real content pass: rows of a result as large as the largest request body
// the gateway takes (16 MiB), and a long text, which stays under four times its length.
TEST(XmlxpHostile, ContentDocumentsPass) {
  std::string rows = repeated("<TABLE name=\"Q7SRV.TNODELST\">\n<DATA>\n",
                              "<ROW>\n<Node>Primary:win1:NT</Node>\n<Node_List>Windows_Servers</Node_List>\n"
                              "<Used_MB dt=\"number\">8200</Used_MB>\n</ROW>\n",
                              "</DATA>\n</TABLE>\n", 16u << 20);
  WGX_XML table;
  ASSERT_EQ(parse(table, rows), 0) << table.getParseError();
  EXPECT_FALSE(table.isTooLarge());
  std::string text = repeated("<Body><data>", "0123456789abcdef\n", "</data></Body>", 8u << 20);
  WGX_XML body;
  ASSERT_EQ(parse(body, text), 0) << body.getParseError();
  EXPECT_LE(body.getStorageBytes(), WGX_XML::kStorageFactor * text.size());
  // A small document always passes: the allowance covers it whatever it holds.
  WGX_XML small;
  ASSERT_EQ(parse(small, repeated("<r>", "<a/>", "</r>", 64u << 10)), 0);
  EXPECT_GT(small.getStorageBytes(), WGX_XML::kStorageFactor * (64u << 10));
}

// The storage of a large document goes when the document ends: only a bounded number of
// blocks is kept for later documents.
TEST(XmlxpHostile, StorageIsGivenBackAfterALargeDocument) {
  {
    WGX_XML doc;
    EXPECT_EQ(parse(doc, repeated("<r>", "<a/>", "</r>", 8u << 20)), 6);
    EXPECT_GT(doc.getStorageBytes(), 32u << 20);
  }
  EXPECT_LE(WGX_XMLStore::cachedBytes(), 8u << 20);
}

// A thread keeps its expat parser for the next document only after a document that left
// it small: expat keeps what a parse grew (a tag per level of nesting, the attribute
// table of the widest element) until the parser is freed.
TEST(XmlxpHostile, ParserKeptOnlyAfterSmallDocuments) {
  std::string wide = "<a";
  for (int i = 0; i < 2000; ++i) wide += " b" + std::to_string(i) + "=''";
  wide += "/>";
  struct Case {
    const char* what;
    std::string text;
    bool kept;
  } cases[] = {
      {"a request", "<QW_Get><table>T</table><column a=\"1\">C</column></QW_Get>", true},
      {"deeply nested", repeated("", "<a>", "", 30000) + repeated("", "</a>", "", 40000), false},
      {"a request again", "<QW_Get><table>T</table></QW_Get>", true},
      {"an element with many attributes", wide, false},
      {"a long text", repeated("<a>", "0123456789", "</a>", 2u << 20), false},
  };
  for (const Case& c : cases) {
    {
      WGX_XML doc;
      ASSERT_EQ(parse(doc, c.text), 0) << c.what << ": " << doc.getParseError();
    }
    EXPECT_EQ(WGX_XML::threadKeepsParser(), c.kept) << c.what;
  }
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
