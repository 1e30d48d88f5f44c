// The XML model's memory per parsed answer (at most four times its text), and what keeps
// it so: names and attribute lists kept once per document, a node's own cursors over a
// shared list, texts and objects side by side in the store, mapped storage trimmed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/xmlxp.h"

namespace {

int parse(WGX_XML& doc, const std::string& text) {
  return doc.parseMessage(text.data(), static_cast<uint32_t>(text.size()));
}

// Answers the way the gateway writes them: an envelope around rows of columns.
std::string answer(size_t bytes, const std::string& (*row)(unsigned, std::string*)) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"> <SOAP-ENV:Body>"
      "<TABLE name=\"Q7SRV.TNODELST\">\n<OBJECT>Managed_System_List</OBJECT>\n<DATA>\n";
  const std::string tail = "</DATA>\n</TABLE>\n</SOAP-ENV:Body></SOAP-ENV:Envelope>";
  std::string scratch;
  for (unsigned i = 0; text.size() + tail.size() < bytes; ++i) text += row(i, &scratch);
  return text + tail;
}

const std::string& textRow(unsigned i, std::string* out) {
  std::string n = std::to_string(i);
  *out = "<ROW>\n<NODE>Primary:host" + n + ":NT</NODE>\n<NODETYPE>V</NODETYPE>\n<HOSTADDR>ip.pipe:#10.0.0." +
         std::to_string(i % 250) + "[1918]</HOSTADDR>\n<VERSION>06.10.02</VERSION>\n<O4ONLINE>Y</O4ONLINE>\n</ROW>\n";
  return *out;
}

const std::string& numberRow(unsigned i, std::string* out) {
  std::string n = std::to_string(i);
  *out = "<ROW>\n<Node>n" + n + "</Node>\n<Used_MB dt=\"number\">" + std::to_string(i % 9000) +
         "</Used_MB>\n<Free_MB dt=\"number\">" + std::to_string(i * 7 % 100) + "</Free_MB>\n<Status>Y</Status>\n"
         "<Count dt=\"number\">" + std::to_string(i % 10) + "</Count>\n</ROW>\n";
  return *out;
}

// The success answer of one row, as an editsystemlist statement or a routed request gets
// it (it took 14 times its text before names, attribute lists and texts were kept compactly).
std::string oneRowAnswer() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"  "
         "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"> <SOAP-ENV:Body><SOAP-CHK:Success "
         "xmlns:SOAP-CHK = \"urn:websql:soap-check\" xmlns=\"urn:vellum-soap:attributes\"><TABLE name=\"Q7SRV.TNODELST\">\n"
         "<OBJECT>Managed_System_List</OBJECT>\n<DATA>\n<ROW>\n<NODE>Primary:win1:NT</NODE>\n<NODETYPE>V</NODETYPE>\n"
         "<NODELIST>*NT_SYSTEM</NODELIST>\n<Used_MB dt=\"number\">8200</Used_MB>\n</ROW>\n"
         "</DATA>\n</TABLE>\n</SOAP-CHK:Success></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

struct AnswerCase {
  const char* what;
  std::string text;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.what; }

class AnswerMemory : public ::testing::TestWithParam<AnswerCase> {};

// Everything the document holds (its blocks, mapped or from the heap, grown texts and the
// text of a parse) stays within four times the text, and reading it gives the rows back.
TEST_P(AnswerMemory, AtMostFourTimesTheText) {
  const AnswerCase& c = GetParam();
  WGX_XML doc;
  ASSERT_EQ(parse(doc, c.text), 0) << c.what << ": " << doc.getParseError();
  EXPECT_LE(doc.getStorageBytes(), 4 * c.text.size()) << c.what;
  EXPECT_LE(doc.getMappedStorageBytes(), doc.getStorageBytes()) << c.what;
  const char* xml = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(doc.extractDocumentXML(&xml, &length), 0);
  WGX_XML again;
  ASSERT_EQ(again.parseMessage(xml, length), 0);
  uint32_t rows = 0;
  ASSERT_EQ(again.getArray("ROW", &rows), 0);
  EXPECT_GT(rows, 0u);
}

INSTANTIATE_TEST_SUITE_P(Xmlxp, AnswerMemory,
                         ::testing::Values(AnswerCase{"one row", oneRowAnswer()},
                                           AnswerCase{"2 KiB of text rows", answer(2u << 10, textRow)},
                                           AnswerCase{"10 KiB of text rows", answer(10u << 10, textRow)},
                                           AnswerCase{"1 MiB of text rows", answer(1u << 20, textRow)},
                                           AnswerCase{"8 MiB of text rows", answer(8u << 20, textRow)},
                                           AnswerCase{"10 KiB of numeric rows", answer(10u << 10, numberRow)},
                                           AnswerCase{"1 MiB of numeric rows", answer(1u << 20, numberRow)}));

// Equal attribute lists are kept once; each element still walks them with its own cursor,
// and another list, or a list in another order, is another list.
TEST(XmlxpAttributes, EqualListsSharedCursorsOwn) {
  WGX_XML doc;
  ASSERT_EQ(parse(doc, "<r><c dt=\"number\" k=\"1\">1</c><c dt=\"number\" k=\"1\">2</c>"
                       "<c dt=\"text\" k=\"1\">3</c><c k=\"1\" dt=\"number\">4</c><c/></r>"),
            0);
  std::vector<WGX_DOMNode*> c;
  for (WGX_DOMNode* node = doc.getRoot()->firstChildNode(); node != nullptr; node = node->nextSibling()) {
    c.push_back(node);
  }
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[0]->firstAttribute(), c[1]->firstAttribute());
  EXPECT_NE(c[0]->firstAttribute(), c[2]->firstAttribute());
  EXPECT_NE(c[0]->firstAttribute(), c[3]->firstAttribute());
  const char* name = nullptr;
  const char* value = nullptr;
  ASSERT_EQ(c[0]->getNextAttribute(&name, &value), 0);
  ASSERT_EQ(c[0]->getNextAttribute(&name, &value), 0);
  EXPECT_EQ(c[0]->getNextAttribute(&name, &value), 5);
  ASSERT_EQ(c[1]->getNextAttribute(&name, &value), 0);  // not moved by the other element's walk
  EXPECT_STREQ(name, "dt");
  EXPECT_STREQ(value, "number");
  EXPECT_EQ(c[0]->getNextAttribute(&name, &value), 5);  // stays at the end until rewound
  ASSERT_EQ(c[3]->getNextAttribute(&name, &value), 0);
  EXPECT_STREQ(name, "k");
  EXPECT_EQ(c[2]->getAttribute("dt", &value), 0);
  EXPECT_STREQ(value, "text");
  EXPECT_EQ(c[4]->getAttributeCount(), 0u);
  EXPECT_EQ(c[4]->getNextAttribute(&name, &value), 5);
  const char* xml = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(doc.extractDocumentXML(&xml, &length), 0);
  EXPECT_EQ(std::string(xml, length),
            "<r><c dt=\"number\" k=\"1\">1</c><c dt=\"number\" k=\"1\">2</c><c dt=\"text\" k=\"1\">3</c>"
            "<c k=\"1\" dt=\"number\">4</c><c></c></r>");
}

// Names are kept once per document, and guessed from the rows before: rows whose columns
// change order, go missing or come new still get each element's own name.
TEST(XmlxpNames, KeptOnceAndRightWhereRowsDiffer) {
  WGX_XML doc;
  ASSERT_EQ(parse(doc, "<T><R><a>1</a><b>2</b><c>3</c></R><R><a>4</a><b>5</b><c>6</c></R>"
                       "<R><b>7</b><a>8</a></R><R><a>9</a><bb>10</bb><c>11</c><d>12</d></R><R/><R><c>13</c></R></T>"),
            0);
  std::string names;
  std::vector<const char*> seen;
  for (WGX_DOMNode* row = doc.getRoot()->firstChildNode(); row != nullptr; row = row->nextSibling()) {
    names += std::string(row->getName()) + ":";
    for (WGX_DOMNode* column = row->firstChildNode(); column != nullptr; column = column->nextSibling()) {
      names += std::string(column->getName()) + "=" + column->getValue() + " ";
      EXPECT_EQ(column->getNameLength(), std::strlen(column->getName()));
      seen.push_back(column->getName());
    }
  }
  EXPECT_EQ(names, "R:a=1 b=2 c=3 R:a=4 b=5 c=6 R:b=7 a=8 R:a=9 bb=10 c=11 d=12 R:R:c=13 ");
  EXPECT_EQ(seen[0], seen[3]);  // "a" of the first two rows: one copy
  EXPECT_EQ(seen[0], seen[7]);  // and of the third, where it comes second
  EXPECT_EQ(seen[2], seen[12]); // "c"
  uint32_t count = 0;
  ASSERT_EQ(doc.getArray("R", &count), 0);
  EXPECT_EQ(count, 6u);
}

// Objects from a block's start and texts from its end never overlap, whatever they mix.
TEST(XmlxpStore, ObjectsAndTextsShareBlocksWithoutOverlap) {
  WGX_XMLStore store;
  struct Piece {
    char* at;
    size_t size;
    char fill;
  };
  std::vector<Piece> pieces;
  size_t sizes[] = {1, 40, 3, 64, 17, 2000, 9, 300000, 0, 5};
  for (int round = 0; round < 100; ++round) {
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
      bool text = (round + i) % 2 == 0;
      char* at = static_cast<char*>(text ? store.takeText(sizes[i]) : store.take(sizes[i], 8));
      ASSERT_NE(at, nullptr);
      if (!text) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % 8, 0u);
      }
      char fill = static_cast<char>('a' + pieces.size() % 26);
      std::memset(at, fill, sizes[i]);
      pieces.push_back(Piece{at, sizes[i], fill});
    }
  }
  for (const Piece& piece : pieces) {
    for (size_t i = 0; i < piece.size; ++i) ASSERT_EQ(piece.at[i], piece.fill);
  }
  // The same name is one copy, and the empty name too.
  EXPECT_EQ(store.intern("ROW", 3), store.intern("ROWS", 3));
  EXPECT_NE(store.intern("ROW", 3), store.intern("ROWS", 4));
  EXPECT_STREQ(store.intern("", 0), "");
}

// trim() gives the unused pages of a mapped block back: what was taken stays, the store
// counts less, and later pieces still come.
TEST(XmlxpStore, TrimGivesBackTheUnusedPagesOfAMappedBlock) {
  WGX_XMLStore store;
  store.expect(1u << 20);  // the next block is a mapped one of 1 MiB
  auto* object = static_cast<char*>(store.take(100000, 8));
  auto* text = static_cast<char*>(store.takeText(100000));
  ASSERT_NE(object, nullptr);
  ASSERT_NE(text, nullptr);
  std::memset(object, 'o', 100000);
  std::memset(text, 't', 100000);
  size_t before = store.bytes();
  ASSERT_GT(store.mappedBytes(), 1u << 20);
  store.trim();
  EXPECT_LT(store.bytes(), before - 700000);
  EXPECT_EQ(store.mappedBytes(), store.bytes());
  EXPECT_EQ(object[99999], 'o');
  EXPECT_EQ(text[0], 't');
  auto* later = static_cast<char*>(store.take(64, 8));
  ASSERT_NE(later, nullptr);
  std::memset(later, 'l', 64);
  EXPECT_EQ(text[99999], 't');
}

// The system may hand the pages trim() gave back to someone else: the store's end leaves
// such a mapping alone.
TEST(XmlxpStore, EndOfTheStoreLeavesTheHoleToItsNewOwner) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* foreign = nullptr;
  {
    WGX_XMLStore store;
    store.expect(1u << 20);
    auto* object = static_cast<char*>(store.take(100000, 8));
    ASSERT_NE(object, nullptr);
    ASSERT_NE(store.takeText(100000), nullptr);
    store.trim();
    auto hole = (reinterpret_cast<uintptr_t>(object) + 100000 + page - 1) & ~(page - 1);
    foreign = mmap(reinterpret_cast<void*>(hole), page, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(foreign, reinterpret_cast<void*>(hole));  // the hole is free for others
    std::memset(foreign, 'f', page);
  }
  EXPECT_EQ(static_cast<char*>(foreign)[page - 1], 'f');  // still mapped, still its owner's
  munmap(foreign, page);
}

// A second parse into the same document: its tree comes after the first, both stay
// readable, and the bound counts what the document held already.
TEST(XmlxpParse, SecondParseIntoTheSameDocument) {
  WGX_XML doc;
  ASSERT_EQ(parse(doc, "<a><b>1</b><c x=\"y\">2</c></a>"), 0);
  size_t first = doc.getStorageBytes();
  ASSERT_EQ(parse(doc, "<d><b>3</b><c x=\"y\">4</c></d>"), 0);
  EXPECT_GE(doc.getStorageBytes(), first);
  EXPECT_EQ(doc.getElementCount(), 6u);
  const char* value = nullptr;
  ASSERT_EQ(doc.getElementValue("b", &value, nullptr, nullptr, WGX_XML::WGX_ANY_PARENT), 0);
  EXPECT_STREQ(value, "1");
  ASSERT_EQ(doc.testElement("d"), 0);
  ASSERT_EQ(doc.testElementImmediate("c"), 0);
  EXPECT_STREQ(doc.getSelected()->getValue(), "4");
  EXPECT_EQ(doc.getAttribute("x", &value), 0);
  EXPECT_STREQ(value, "y");
}

}  // namespace
