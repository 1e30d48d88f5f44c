// The XML document model: parsing and its errors, element text, searches, arrays, child
// walks, attributes, fragments and XML writing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/xmlxp.h"
#include "platform/trace.h"
#include "tests/support/trace_capture.h"

namespace {

using ::testing::HasSubstr;

// The size goes along with the pointer, so a text with a NUL byte inside reaches the parser whole.
// The result is the parser's own status: 0 for a complete document, 6 for the failures tested
// here.
int parse(WGX_XML& doc, const std::string& text) {
  return doc.parseMessage(text.data(), static_cast<uint32_t>(text.size()));
}

// A null node and a node without text both give "", so a comparison with "" alone cannot tell them
// apart. Tests that care check the node first.
std::string valueOf(WGX_DOMNode* node) {
  return node != nullptr && node->getValue() != nullptr ? node->getValue() : "";
}

// The whole document written back out.
std::string written(WGX_XML& doc) {
  const char* text = nullptr;
  uint32_t length = 0;
  // The marker is not something a document could be written as, so a failed extract shows up in
  // the comparison instead of looking like an empty text.
  if (doc.extractDocumentXML(&text, &length) != 0) return "<extract failed>";
  // The pointer refers to storage that the document's next write replaces, so the text is copied
  // out before returning.
  return std::string(text, length);
}

struct ParseCase {
  const char* what;
  std::string text;
  int rc;
  const char* error;  // part of the error text, null when none is expected
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's label instead
// of the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.what; }

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, GivesStatusAndReadableError) {
  const ParseCase& c = GetParam();
  WGX_XML doc;
  EXPECT_EQ(parse(doc, c.text), c.rc) << c.what;
  if (c.error == nullptr) {
    // Success must leave the error text null, not empty: callers can use the pointer itself to see
    // whether an error exists.
    EXPECT_EQ(doc.getParseError(), nullptr) << c.what;
  } else {
    ASSERT_NE(doc.getParseError(), nullptr) << c.what;
    EXPECT_THAT(doc.getParseError(), HasSubstr(c.error)) << c.what;
  }
}

// Columns count from 0: in "<a>x</b>" the name in the end tag stands at offset 6, hence 1:6. The
// NUL case needs its explicit length of 10, because a plain literal would end at the NUL. In the
// expansion case each of the seven levels b to h multiplies ten characters by ten, which would
// make 100,000,000, but the declaration itself is refused first.
INSTANTIATE_TEST_SUITE_P(
    Xmlxp, ParseTable,
    ::testing::Values(
        ParseCase{"one element", "<a/>", 0, nullptr},
        ParseCase{"declaration and comment", "<?xml version=\"1.0\"?><!-- c --><a>x</a>", 0, nullptr},
        ParseCase{"child left open", "<a><b/>", 6, "no ending tag for tag name \"a\""},
        ParseCase{"innermost open element named", "<a><b><c></c>", 6, "no ending tag for tag name \"b\""},
        ParseCase{"empty text", "", 6, "no element found"},
        ParseCase{"only blanks", " \n\t ", 6, "no element found"},
        ParseCase{"cut inside the first tag", "<a", 6, "no element found"},
        ParseCase{"mismatched end tag", "<a>x</b>", 6, "1:6: mismatched tag\n"},
        ParseCase{"junk after the document element", "<a/><b/>", 6, "junk after document element"},
        ParseCase{"undefined entity", "<a>&ext;</a>", 6, "undefined entity"},
        ParseCase{"invalid UTF-8", "<a>\xff\xfe</a>", 6, "not well-formed"},
        ParseCase{"truncated UTF-8 sequence", "<a>\xc3</a>", 6, "not well-formed"},
        ParseCase{"NUL byte in the text", std::string("<a>x\0y</a>", 10), 6, "not well-formed"},
        ParseCase{"document type declaration", "<!DOCTYPE a><a/>", 6,
                  "1:11: document type declaration not allowed"},
        ParseCase{"external entity",
                  "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>", 6,
                  "document type declaration not allowed"},
        ParseCase{"external DTD", "<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/x.dtd\"><a/>", 6,
                  "document type declaration not allowed"},
        ParseCase{"entity expansion bomb",
                  "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">"
                  "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                  "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                  "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                  "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                  "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
                  "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
                  "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]><l>&h;</l>",
                  6, "document type declaration not allowed"},
        ParseCase{"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-none\"?><a/>", 6,
                  "unknown encoding"}));

TEST(XmlxpParse, ErrorTextIsLineColumnAndMessage) {
  WGX_XML doc;
  // Lines count from 1 and columns from 0. The wrong end tag is on the third line, and its name
  // starts after "</", so the position is 3:2.
  EXPECT_EQ(parse(doc, "<a>\n<b>\n</c></a>"), 6);
  EXPECT_STREQ(doc.getParseError(), "3:2: mismatched tag\n");
}

// A failed parse does not throw away what was built. Here c and a are still open when the text
// ends, yet all three elements are counted and the finished b can be searched and read.
TEST(XmlxpParse, PartialTreeStaysAfterFailure) {
  WGX_XML doc;
  EXPECT_EQ(parse(doc, "<a><b>t</b><c>"), 6);
  EXPECT_EQ(doc.getElementCount(), 3u);
  ASSERT_NE(doc.getRoot(), nullptr);
  EXPECT_STREQ(doc.getRootName(), "a");
  // The three output pointers may be null when only the selection matters.
  EXPECT_EQ(doc.getElementValue("b", nullptr, nullptr, nullptr, WGX_XML::WGX_ANY_PARENT), 0);
  EXPECT_EQ(valueOf(doc.getSelected()), "t");
}

TEST(XmlxpParse, LengthBoundsTheTextAndRecordsIt) {
  WGX_XML doc;
  const char text[] = "<a>x</a>garbage that is not parsed";
  // The document element is exactly 8 bytes long. One byte more would bring in text after the
  // document element, which is an error, and one byte less would cut off the end tag.
  EXPECT_EQ(doc.parseMessage(text, 8), 0);
  EXPECT_EQ(doc.getXmlLength(), 8u);
  EXPECT_EQ(valueOf(doc.getRoot()), "x");
}

TEST(XmlxpParse, ElementsAreLinkedInDocumentOrder) {
  WGX_XML doc;
  ASSERT_EQ(parse(doc, "<r a=\"1\" b=\"2\"><x><y/></x><z/></r>"), 0);
  WGX_DOMNode* r = doc.getRoot();
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->getName(), "r");
  EXPECT_EQ(r->getNameLength(), 1u);
  EXPECT_EQ(r->getParent(), nullptr);
  EXPECT_EQ(r->getAttributeCount(), 2u);
  EXPECT_EQ(r->getNumChildren(), 2u);
  // getFirstChild leaves the node's child cursor on x, so the getNextChild that follows gives z
  // and not x again. The order of these two calls matters.
  WGX_DOMNode* x = r->getFirstChild();
  WGX_DOMNode* z = r->getNextChild();
  ASSERT_NE(x, nullptr);
  ASSERT_NE(z, nullptr);
  EXPECT_STREQ(x->getName(), "x");
  EXPECT_STREQ(z->getName(), "z");
  EXPECT_EQ(x->getParent(), r);
  EXPECT_STREQ(x->getFirstChild()->getName(), "y");
  // Every element counts, nested ones too: r, x, y and z.
  EXPECT_EQ(doc.getElementCount(), 4u);
  // The open node is the element still waiting for its end tag, so a complete parse leaves none.
  EXPECT_EQ(doc.getOpenNode(), nullptr);
}

struct ValueCase {
  const char* what;
  const char* text;
  const char* element;
  const char* value;  // "" for no text
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.what; }

class ValueTable : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueTable, AccumulatesCharacterData) {
  const ValueCase& c = GetParam();
  WGX_XML doc;
  ASSERT_EQ(parse(doc, c.text), 0) << c.what;
  // With a null value pointer the search only needs the element to exist, so the cases without
  // text also give 0 here. Asking for the value of an empty element gives 5 instead.
  ASSERT_EQ(doc.getElementValue(c.element, nullptr, nullptr, nullptr, WGX_XML::WGX_ANY_PARENT), 0);
  WGX_DOMNode* node = doc.getSelected();
  EXPECT_EQ(valueOf(node), c.value) << c.what;
  // The length is in bytes, not characters: the UTF-8 case has four letters but a length of 6.
  EXPECT_EQ(node->getValueLength(), std::string(c.value).size()) << c.what;
  const char* value = nullptr;
  uint32_t length = 0;
  // An element without text is reported as 5, the same status as for something not found.
  EXPECT_EQ(doc.getNodeValue(&value, &length), *c.value == '\0' ? 5 : 0) << c.what;
}

// Blanks at either end of an element's text are dropped only if that run holds a line break;
// otherwise they are kept. So "\n\t x  " becomes "x  ": the run in front has a line break, the two
// blanks behind have none. Line breaks further inside stay, with \r\n read as \n as XML requires.
INSTANTIATE_TEST_SUITE_P(
    Xmlxp, ValueTable,
    ::testing::Values(
        ValueCase{"entity splits the text", "<a>x &amp; y</a>", "a", "x & y"},
        ValueCase{"character references", "<a>&#65;&#x42;&lt;&gt;&quot;&apos;</a>", "a", "AB<>\"'"},
        ValueCase{"only blanks and line breaks", "<a>  \n\t \r\n </a>", "a", ""},
        ValueCase{"line break kept", "<a>line1\nline2</a>", "a", "line1\nline2"},
        ValueCase{"blanks between entities kept", "<a>x &lt; &gt; y</a>", "a", "x < > y"},
        ValueCase{"line breaks and tabs inside kept", "<a>a\n\tb\r\n\t\tc</a>", "a", "a\n\tb\n\t\tc"},
        ValueCase{"line break by reference kept", "<a>x&#10;&#9;y</a>", "a", "x\n\ty"},
        ValueCase{"plain leading and trailing blanks kept", "<a> 2 \t</a>", "a", " 2 \t"},
        ValueCase{"only spaces kept", "<a>   </a>", "a", "   "},
        ValueCase{"written on its own indented lines",
                  "<r>\n  <sql>\n    SELECT NODE\n      FROM T\n  </sql>\n</r>", "sql", "SELECT NODE\n      FROM T"},
        ValueCase{"layout before, plain blanks after", "<a>\n\t x  </a>", "a", "x  "},
        ValueCase{"plain blanks before, layout after", "<a>  x \r\n </a>", "a", "  x"},
        ValueCase{"indentation between children dropped", "<a>\n  <b>1</b>\n  <c>2</c>\n</a>", "a", ""},
        ValueCase{"CDATA kept as text", "<a><![CDATA[<b>&amp;</b>]]></a>", "a", "<b>&amp;</b>"},
        ValueCase{"text around a child belongs to the parent", "<a>t1<b>t2</b>t3</a>", "a", "t1t3"},
        ValueCase{"a child keeps only its own text", "<a>t1<b>t2</b>t3</a>", "b", "t2"},
        ValueCase{"text after an empty child", "<a><b/>t</a>", "a", "t"},
        ValueCase{"an empty child before text stays empty", "<a><b/>t</a>", "b", ""},
        ValueCase{"UTF-8 text", "<a>gr\xc3\xbc\xc3\x9f</a>", "a", "gr\xc3\xbc\xc3\x9f"},
        ValueCase{"Latin-1 declared becomes UTF-8",
                  "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xfc</a>", "a", "\xc3\xbc"}));

// The document has two table elements, the first one empty, and row elements at two depths. That
// lets the tests tell a search of the whole document from one bound to a parent, and siblings from
// elements that merely share a name.
class XmlxpQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(parse(doc_,
                    "<Envelope><Body id=\"b1\" kind=\"soap\">"
                    "<QW_Get><userid>sysadmin</userid><table></table><sql>SELECT 1</sql>"
                    "<row>1</row><row>2</row><other/><row>3</row></QW_Get>"
                    "<table>T2</table><row>outer</row></Body></Envelope>"),
              0);
  }
  WGX_XML doc_;
};

TEST_F(XmlxpQuery, GetElementValueTakesTheFirstOccurrenceOnly) {
  const char* value = nullptr;
  uint32_t length = 0;
  const char* tag = nullptr;
  // The first <table> is empty: absent, although a later one has a value.
  EXPECT_EQ(doc_.getElementValue("table", &value, &length, &tag, WGX_XML::WGX_ANY_PARENT), 5);
  // The tag name is handed back even though the status is 5.
  EXPECT_STREQ(tag, "table");
  // An element that was found but is empty does not become the selected node.
  EXPECT_EQ(doc_.getSelected(), nullptr);
  EXPECT_EQ(doc_.getElementValue("sql", &value, &length, &tag, WGX_XML::WGX_ANY_PARENT), 0);
  EXPECT_STREQ(value, "SELECT 1");
  EXPECT_EQ(length, 8u);
  EXPECT_STREQ(doc_.getSelected()->getName(), "sql");
  EXPECT_EQ(doc_.getElementValue("missing", &value, &length, &tag, WGX_XML::WGX_ANY_PARENT), 5);
  EXPECT_STREQ(doc_.getSelected()->getName(), "sql");  // unchanged
}

TEST_F(XmlxpQuery, GetElementValueHonoursTheParent) {
  ASSERT_EQ(doc_.testElement("Body"), 0);
  WGX_DOMNode* body = doc_.getSelected();
  const char* value = nullptr;
  // Only children of Body are looked at, so the empty table inside QW_Get is passed over and the
  // second one is found.
  EXPECT_EQ(doc_.getElementValue("table", &value, nullptr, nullptr, body), 0);
  EXPECT_STREQ(value, "T2");
  // A null parent is a condition of its own: it matches only an element that has no parent, which
  // is the document element. Body has one, so the same call for it gives 5 below.
  EXPECT_EQ(doc_.getElementValue("Envelope", nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(doc_.getSelected(), doc_.getRoot());
  EXPECT_EQ(doc_.getElementValue("Body", nullptr, nullptr, nullptr, nullptr), 5);
}

TEST_F(XmlxpQuery, ImmediateSearchStaysAmongTheSelectedNodesChildren) {
  EXPECT_EQ(doc_.testElementImmediate("Body"), 5);  // nothing selected
  ASSERT_EQ(doc_.testElement("Body"), 0);
  // The failed search must leave Body selected, because the next search starts from it again.
  EXPECT_EQ(doc_.testElementImmediate("sql"), 5);  // a grandchild
  // Success moves the selection to the table found, so a further immediate search would look among
  // that table's children.
  EXPECT_EQ(doc_.testElementImmediate("table"), 0);
  EXPECT_STREQ(doc_.getSelected()->getValue(), "T2");
}

TEST_F(XmlxpQuery, AttributesOfTheSelectedNode) {
  const char* name = nullptr;
  const char* value = nullptr;
  EXPECT_EQ(doc_.getAttribute("id", &value), 5);  // nothing selected
  EXPECT_EQ(doc_.getAttributeList(), 5);
  ASSERT_EQ(doc_.testElement("Body"), 0);
  EXPECT_EQ(doc_.getAttribute("kind", &value), 0);
  EXPECT_STREQ(value, "soap");
  // Attribute names are compared with their case: "kind" was found just above, "Kind" is not.
  EXPECT_EQ(doc_.getAttribute("Kind", &value), 5);
  ASSERT_EQ(doc_.getAttributeList(), 0);
  // The list call puts the cursor at the first attribute, and the loop ends at the first status
  // other than 0. The check then expects the attributes in document order.
  std::vector<std::string> seen;
  while (doc_.getNextAttribute(&name, &value) == 0) seen.push_back(std::string(name) + "=" + value);
  EXPECT_THAT(seen, ::testing::ElementsAre("id=b1", "kind=soap"));
  ASSERT_EQ(doc_.getAttributeList(), 0);  // rewinds
  EXPECT_EQ(doc_.getNextAttribute(&name, &value), 0);
  EXPECT_STREQ(name, "id");
  ASSERT_EQ(doc_.testElement("sql"), 0);
  // A selected node without attributes gives the same 5 as no selection at all.
  EXPECT_EQ(doc_.getAttributeList(), 5);
}

TEST_F(XmlxpQuery, NodeValueAndTagname) {
  const char* text = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(doc_.getNodeValue(&text, &length), 5);
  EXPECT_EQ(doc_.getNodeTagname(&text), 5);
  ASSERT_EQ(doc_.testElement("userid"), 0);
  EXPECT_EQ(doc_.getNodeValue(&text, &length), 0);
  EXPECT_STREQ(text, "sysadmin");
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(doc_.getNodeTagname(&text), 0);
  EXPECT_STREQ(text, "userid");
  // Envelope has children but no text of its own, and the text of its descendants is not collected
  // for it.
  EXPECT_EQ(doc_.getNodeValue(doc_.getRoot(), &text, &length), 5);
  // A null node does not fall back to the selected one. The selected userid has a value, so a
  // fallback would give 0 here.
  EXPECT_EQ(doc_.getNodeValue(nullptr, &text, &length), 5);
  doc_.resetCurrentNode();
  EXPECT_EQ(doc_.getSelected(), nullptr);
}

// The values of the array's nodes, read the way callers do: the first is selected, then
// nextNode until 5.
std::vector<std::string> walkArray(WGX_XML& doc) {
  std::vector<std::string> values;
  // The body runs before the first nextNode because getArray has already selected the first node;
  // stepping first would lose it. Call this only after a getArray or getArrayImmediate that gave
  // 0. It leaves the last node selected.
  do {
    values.push_back(valueOf(doc.getSelected()));
  } while (doc.nextNode() == 0);
  return values;
}

TEST_F(XmlxpQuery, ArrayHoldsTheSiblingsOfTheFirstOccurrence) {
  // The odd starting value makes sure that the call really writes the count.
  uint32_t count = 99;
  // The first row in document order decides the parent, here QW_Get. Its three rows form the array
  // even though another element stands between the second and third, and the row directly under
  // Body is left out.
  ASSERT_EQ(doc_.getArray("row", &count), 0);
  EXPECT_EQ(count, 3u);
  EXPECT_STREQ(doc_.getSelected()->getValue(), "1");
  EXPECT_EQ(doc_.nextNode(), 0);
  EXPECT_EQ(doc_.nextNode(), 0);
  EXPECT_STREQ(doc_.getSelected()->getValue(), "3");
  EXPECT_EQ(doc_.nextNode(), 5);
  EXPECT_STREQ(doc_.getSelected()->getValue(), "3");  // stays on the last
  ASSERT_EQ(doc_.getArray("row", &count), 0);        // a new array starts over
  EXPECT_THAT(walkArray(doc_), ::testing::ElementsAre("1", "2", "3"));
}

TEST_F(XmlxpQuery, ArrayOfTheDocumentElementAndOfNothing) {
  uint32_t count = 0;
  // The document element has no parent and no siblings, so its array holds just itself.
  ASSERT_EQ(doc_.getArray("Envelope", &count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(doc_.getSelected(), doc_.getRoot());
  EXPECT_EQ(doc_.nextNode(), 5);
  count = 99;
  EXPECT_EQ(doc_.getArray("missing", &count), 5);
  // The count is set to 0 on failure rather than left at its old value.
  EXPECT_EQ(count, 0u);
  // After a getArray that found nothing, nextNode gives 5 as at the end of an array. Only a
  // document that never had an array gives 7.
  EXPECT_EQ(doc_.nextNode(), 5);
  WGX_XML empty;
  EXPECT_EQ(empty.nextNode(), 7);  // no array yet
}

TEST_F(XmlxpQuery, ImmediateArrayOverTheSelectedNodeOrAGivenParent) {
  uint32_t count = 0;
  EXPECT_EQ(doc_.getArrayImmediate("row", &count, nullptr), 5);  // nothing selected
  ASSERT_EQ(doc_.testElement("Body"), 0);
  WGX_DOMNode* body = doc_.getSelected();
  // A null parent means the selected node, unlike in getElementValue, where null asks for an
  // element without a parent.
  ASSERT_EQ(doc_.getArrayImmediate("row", &count, nullptr), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_THAT(walkArray(doc_), ::testing::ElementsAre("outer"));
  // The walk above left a row selected, so the node to search under has to be selected again.
  ASSERT_EQ(doc_.testElement("QW_Get"), 0);
  ASSERT_EQ(doc_.getArrayImmediate("row", &count, nullptr), 0);
  EXPECT_EQ(count, 3u);
  EXPECT_THAT(walkArray(doc_), ::testing::ElementsAre("1", "2", "3"));
  // With a parent given, the selection plays no part. The sql element is a grandchild of Body, so
  // nothing is found and the count goes from 3 to 0.
  EXPECT_EQ(doc_.getArrayImmediate("sql", &count, body), 5);
  EXPECT_EQ(count, 0u);
}

TEST(XmlxpWalk, FirstChildOfAFreshDocumentIsTheDocumentElement) {
  WGX_XML doc;
  ASSERT_EQ(parse(doc, "<a><b>1</b><c>2</c><d>3</d></a>"), 0);
  EXPECT_EQ(doc.getFirstChild(), doc.getRoot());
  EXPECT_EQ(doc.getSelected(), doc.getRoot());
  // The first call selected the document element, so the same call now goes one level down. Each
  // success moves the selection, which makes repeated calls descend.
  WGX_DOMNode* b = doc.getFirstChild();
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->getName(), "b");
  EXPECT_EQ(doc.getSelected(), b);
  // The walk goes on among the children of a although b is selected now: the step is taken in the
  // parent of the walk, not in the selected node.
  EXPECT_STREQ(doc.getNextChild()->getName(), "c");
  EXPECT_STREQ(doc.getNextChild()->getName(), "d");
  EXPECT_EQ(doc.getNextChild(), nullptr);
  // Reaching the end clears the selection, so code that still needs the last child must keep its
  // pointer.
  EXPECT_EQ(doc.getSelected(), nullptr);
  EXPECT_STREQ(doc.getNextChild()->getName(), "b");  // the cursor starts over after the end
}

TEST(XmlxpWalk, FirstChildOfALeafLeavesTheSelection) {
  WGX_XML doc;
  ASSERT_EQ(parse(doc, "<a><b/></a>"), 0);
  ASSERT_EQ(doc.testElement("b"), 0);
  // Without a child there is nothing to descend to, and the selection must survive the null
  // result.
  EXPECT_EQ(doc.getFirstChild(), nullptr);
  EXPECT_STREQ(doc.getSelected()->getName(), "b");
  EXPECT_EQ(doc.getNextChild(), nullptr);
  WGX_XML empty;
  EXPECT_EQ(empty.getNextChild(), nullptr);
}

// The cursor is part of the node itself, so everyone walking the same node shares it. Running off
// the end gives one null and puts it back to the start: six calls on two children give A, B, null,
// A, B, null.
TEST(XmlxpWalk, NodeChildCursorRestartsAfterTheEnd) {
  WGX_XML doc;
  ASSERT_EQ(parse(doc, "<ROW><A/><B/></ROW>"), 0);
  WGX_DOMNode* row = doc.getRoot();
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) {
    WGX_DOMNode* child = row->getNextChild();
    names.push_back(child != nullptr ? child->getName() : "-");
  }
  EXPECT_THAT(names, ::testing::ElementsAre("A", "B", "-", "A", "B", "-"));
  // This moves the cursor past A first. Without the rewind, the next step would give B.
  row->getNextChild();
  EXPECT_STREQ(row->getFirstChild()->getName(), "A");  // rewinds
  row->resetChildIter();
  EXPECT_STREQ(row->getNextChild()->getName(), "A");
}

TEST(XmlxpWalk, OpenNodeCursorMovesDownAndUp) {
  WGX_XML doc;
  ASSERT_EQ(parse(doc, "<a><b/></a>"), 0);
  EXPECT_EQ(doc.getChild(), 7);   // no open node after a complete parse
  EXPECT_EQ(doc.getParent(), 8);
  WGX_XML open;
  // The text ends after d, so the parse fails with a as the only element still open. This is how
  // the test gets a document with an open node to move from.
  ASSERT_EQ(parse(open, "<a><b><c/></b><d/>"), 6);  // a stays open
  ASSERT_STREQ(open.getOpenNode()->getName(), "a");
  EXPECT_EQ(open.getChild(), 0);
  EXPECT_STREQ(open.getOpenNode()->getName(), "b");
  EXPECT_EQ(open.getChild(), 0);
  EXPECT_STREQ(open.getOpenNode()->getName(), "c");
  // A leaf gives 7 and the cursor stays on c; the two steps up that follow depend on that.
  EXPECT_EQ(open.getChild(), 7);
  EXPECT_EQ(open.getParent(), 0);
  EXPECT_EQ(open.getParent(), 0);
  EXPECT_STREQ(open.getOpenNode()->getName(), "a");
  // At the top the step up gives 8 and the cursor stays on a.
  EXPECT_EQ(open.getParent(), 8);
  EXPECT_EQ(open.getChild(), 0);  // a's cursor goes on to d
  EXPECT_STREQ(open.getOpenNode()->getName(), "d");
}

TEST(XmlxpWalk, RootNameIsKeptOnce) {
  WGX_XML doc;
  EXPECT_EQ(doc.getRootName(), nullptr);
  doc.setRootName("first");
  // The first name wins, and a later call is ignored without any error.
  doc.setRootName("second");
  EXPECT_STREQ(doc.getRootName(), "first");
  EXPECT_EQ(doc.initializeXML(), 0);
  EXPECT_EQ(doc.terminateXML(), 0);
}

struct WriteCase {
  const char* what;
  const char* text;
  const char* xml;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.what; }

class WriteTable : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteTable, WritesTheDocumentAsStored) {
  const WriteCase& c = GetParam();
  WGX_XML doc;
  ASSERT_EQ(parse(doc, c.text), 0) << c.what;
  // The expected text is a normal form: empty elements get a separate end tag, attribute values
  // stand in double quotes, and layout between elements is gone. Writing it a second time must
  // therefore change nothing.
  EXPECT_EQ(written(doc), c.xml) << c.what;
  // What was written parses again into the same text.
  WGX_XML again;
  ASSERT_EQ(parse(again, c.xml), 0) << c.what;
  EXPECT_EQ(written(again), c.xml) << c.what;
}

// Line breaks and tabs in attributes have to be written as references, since an XML parser turns
// the plain characters into blanks. A plain carriage return in text would come back as a line
// break. In the CDATA case the stored text already holds "&amp;", so its ampersand is escaped once
// more and gives "&amp;amp;".
INSTANTIATE_TEST_SUITE_P(
    Xmlxp, WriteTable,
    ::testing::Values(
        WriteCase{"attributes, value and children", "<A x=\"1\">v<B>b</B><C/></A>",
                  "<A x=\"1\">v<B>b</B><C></C></A>"},
        WriteCase{"blanks and line breaks between elements go",
                  "<?xml version=\"1.0\"?>\n<TABLE>\n  <ROW>\n    <A>1</A>\n    <B> 2 </B>\n  </ROW>\n</TABLE>\n",
                  "<TABLE><ROW><A>1</A><B> 2 </B></ROW></TABLE>"},
        WriteCase{"attribute quotes written as double quotes", "<a k='v' l=\"w\"/>",
                  "<a k=\"v\" l=\"w\"></a>"},
        WriteCase{"markup in text and attributes escaped",
                  "<a q='&quot;&lt;&gt;&amp;&apos;\"'>x &amp; y &lt;z&gt; \"'</a>",
                  "<a q=\"&quot;&lt;&gt;&amp;&apos;&quot;\">x &amp; y &lt;z&gt; &quot;&apos;</a>"},
        WriteCase{"line breaks and tabs of attributes as references", "<a k=\"l1&#10;l2&#9;t&#13;\"/>",
                  "<a k=\"l1&#10;l2&#9;t&#13;\"></a>"},
        WriteCase{"a carriage return in text as a reference", "<a>x&#13;y\n\tz</a>",
                  "<a>x&#13;y\n\tz</a>"},
        WriteCase{"a CDATA section written as escaped text", "<a><![CDATA[<b>&amp;</b>]]></a>",
                  "<a>&lt;b&gt;&amp;amp;&lt;/b&gt;</a>"},
        WriteCase{"namespace prefixes kept",
                  "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"urn:x\"><SOAP-ENV:Body/></SOAP-ENV:Envelope>",
                  "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"urn:x\"><SOAP-ENV:Body></SOAP-ENV:Body></SOAP-ENV:Envelope>"}));

TEST(XmlxpWrite, MarkupCharactersAreEscaped) {
  WGX_XML doc;
  ASSERT_EQ(parse(doc, "<a q=\"&quot;&lt;\">x &amp; y &lt;z&gt;</a>"), 0);
  EXPECT_EQ(written(doc), "<a q=\"&quot;&lt;\">x &amp; y &lt;z&gt;</a>");
}

TEST(XmlxpWrite, SubtreesNullNodesAndChildText) {
  WGX_XML doc;
  ASSERT_EQ(parse(doc, "<r><overrides><t a=\"1\">x</t><u/></overrides><leaf/></r>"), 0);
  const char* text = nullptr;
  uint32_t length = 0;
  // A null node is an error here and does not stand for the selected node, as it does in
  // createFragment.
  EXPECT_EQ(doc.extractMessage(nullptr, &text, &length), 5);
  ASSERT_EQ(doc.testElement("overrides"), 0);
  ASSERT_EQ(doc.extractMessage(doc.getSelected(), &text, &length), 0);
  EXPECT_STREQ(text, "<overrides><t a=\"1\">x</t><u></u></overrides>");
  EXPECT_EQ(length, std::strlen(text));
  // Only the first child is written, with everything below it. Its sibling u is left out.
  ASSERT_EQ(doc.extractChildNodeXML(&text, &length), 0);
  EXPECT_STREQ(text, "<t a=\"1\">x</t>");
  // A leaf has no child to write: its own text is not given instead.
  ASSERT_EQ(doc.testElement("leaf"), 0);
  EXPECT_EQ(doc.extractChildNodeXML(&text, &length), 5);
  // With nothing selected the first child is the document element.
  doc.resetCurrentNode();
  ASSERT_EQ(doc.extractChildNodeXML(&text, &length), 0);
  std::string child(text, length);
  EXPECT_EQ(child, written(doc));  // the next write replaces the text
}

TEST(XmlxpWrite, LongerThanTheParsedText) {
  // Written text can be longer than the text parsed (escaped quotes, short empty
  // elements): its storage follows what is written.
  std::string text = "<r>";
  std::string expected = "<r>";
  // Each empty element takes 4 bytes in the source and 7 when written, so 2000 of them add 6000
  // bytes. Each quote in the attribute grows from 1 byte to 6.
  for (int i = 0; i < 2000; ++i) {
    text += "<e/>";
    expected += "<e></e>";
  }
  text += "<f q='\"\"\"\"'>&lt;&lt;</f>";
  expected += "<f q=\"&quot;&quot;&quot;&quot;\">&lt;&lt;</f>";
  text += "</r>";
  expected += "</r>";
  WGX_XML doc;
  ASSERT_EQ(parse(doc, text), 0);
  // This guards the premise of the test: if the written form were not the longer one, the
  // comparison below would prove nothing about growth.
  ASSERT_GT(expected.size(), text.size());
  EXPECT_EQ(written(doc), expected);
}

TEST(XmlxpFragment, CopiesTheSubtreeIntoAnOwnedDocument) {
  WGX_XML doc;
  const std::string text = "<r><HUB id=\"1\"><QRV_Name>H1</QRV_Name><Access><Query><User>u1</User>"
                           "<User>u2</User></Query></Access></HUB><HUB id=\"2\"/></r>";
  ASSERT_EQ(parse(doc, text), 0);
  uint32_t count = 0;
  ASSERT_EQ(doc.getArray("HUB", &count), 0);
  ASSERT_EQ(count, 2u);
  // The fragment is never deleted here, because it belongs to the document it was made from. It
  // must not be used after that document ends.
  WGX_XML* hub = doc.createFragment(nullptr);  // the selected node
  ASSERT_NE(hub, nullptr);
  // The length recorded is that of the source document's text, not of the copied part.
  EXPECT_EQ(hub->getXmlLength(), text.size());
  EXPECT_STREQ(hub->getRootName(), "HUB");
  // The six are HUB, QRV_Name, Access, Query and the two User elements.
  EXPECT_EQ(hub->getElementCount(), 6u);
  EXPECT_EQ(written(*hub),
            "<HUB id=\"1\"><QRV_Name>H1</QRV_Name><Access><Query><User>u1</User><User>u2</User>"
            "</Query></Access></HUB>");
  // The fragment has cursors of its own.
  ASSERT_EQ(hub->testElement("Query"), 0);
  ASSERT_EQ(hub->getArrayImmediate("User", &count, nullptr), 0);
  EXPECT_THAT(walkArray(*hub), ::testing::ElementsAre("u1", "u2"));
  // The searches and the array walk in the fragment have not moved the source: its first HUB is
  // still selected, and its array goes on to the second.
  EXPECT_STREQ(doc.getSelected()->getName(), "HUB");
  EXPECT_EQ(doc.nextNode(), 0);
  EXPECT_EQ(written(*doc.createFragment(nullptr)), "<HUB id=\"2\"></HUB>");
}

TEST(XmlxpFragment, ChildFragmentAndNothingToCopy) {
  WGX_XML doc;
  // A document that was never parsed has nothing selected and nothing to copy, so the result is
  // null.
  EXPECT_EQ(doc.createFragment(nullptr), nullptr);
  ASSERT_EQ(parse(doc, "<request><insert><QW_Get><sql>x</sql></QW_Get></insert></request>"), 0);
  ASSERT_EQ(doc.testElement("insert"), 0);
  // This copies the first child of the selected node, so QW_Get and not insert becomes the
  // document element of the copy.
  WGX_XML* sub = doc.createChildFragment();
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->getFirstChild(), sub->getRoot());
  EXPECT_STREQ(sub->getRoot()->getName(), "QW_Get");
  EXPECT_EQ(written(*sub), "<QW_Get><sql>x</sql></QW_Get>");
  ASSERT_EQ(doc.testElement("sql"), 0);
  EXPECT_EQ(doc.createChildFragment(), nullptr);  // a leaf has no child to copy
  // A fragment of a fragment belongs to the fragment.
  WGX_XML* inner = sub->createFragment(sub->getRoot()->getFirstChild());
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(written(*inner), "<sql>x</sql>");
}

TEST(XmlxpFragment, CopyKeepsEveryTextAsStored) {
  WGX_XML doc;
  // The texts cover what a copy could spoil: layout already trimmed from a, blanks in b that must
  // stay, and the text of m that came in two pieces around a child.
  ASSERT_EQ(parse(doc, "<r>\n <a>\n  x\n\ty \n </a>\n <m>t1<b>   </b>t3</m>\n <s> 2 </s>\n</r>"), 0);
  WGX_XML* copy = doc.createFragment(doc.getRoot());
  ASSERT_NE(copy, nullptr);
  // The order of the names matters: s comes last, so it is the node still selected for the check
  // after the loop.
  for (const char* name : {"r", "a", "m", "b", "s"}) {
    ASSERT_EQ(doc.testElement(name), 0) << name;
    ASSERT_EQ(copy->testElement(name), 0) << name;
    EXPECT_EQ(valueOf(copy->getSelected()), valueOf(doc.getSelected())) << name;
  }
  EXPECT_EQ(valueOf(copy->getSelected()), " 2 ");
  ASSERT_EQ(copy->testElement("a"), 0);
  EXPECT_EQ(valueOf(copy->getSelected()), "x\n\ty");
  ASSERT_EQ(copy->testElement("m"), 0);
  EXPECT_EQ(valueOf(copy->getSelected()), "t1t3");
  EXPECT_EQ(written(*copy), written(doc));
}

TEST(XmlxpFragment, CopyKeepsTheCallersChildCursors) {
  WGX_XML doc;
  ASSERT_EQ(parse(doc, "<a><b/><c/><d/></a>"), 0);
  WGX_DOMNode* a = doc.getRoot();
  ASSERT_STREQ(a->getNextChild()->getName(), "b");
  ASSERT_NE(doc.createFragment(a), nullptr);
  // Null output pointers are accepted, so this only runs the write. Writing and copying both visit
  // the children of a, and neither may move the cursor that the caller left on b.
  ASSERT_EQ(doc.extractDocumentXML(nullptr, nullptr), 0);
  EXPECT_STREQ(a->getNextChild()->getName(), "c");
}

TEST(XmlxpNode, CountsWiderThanSixteenBits) {
  // 70,000 rows: a 16-bit count would wrap.
  const uint32_t rows = 70000;
  std::string text = "<TABLE>";
  for (uint32_t i = 0; i < rows; ++i) text += "<ROW>" + std::to_string(i) + "</ROW>";
  text += "</TABLE>";
  WGX_XML doc;
  ASSERT_EQ(parse(doc, text), 0);
  // The extra one is the TABLE element itself.
  EXPECT_EQ(doc.getElementCount(), rows + 1);
  EXPECT_EQ(doc.getRoot()->getChildCount(), rows);
  // getNumChildren stops at 65535, while a wrapped count would be 70000 - 65536 = 4464. Use
  // getChildCount where the exact number matters.
  EXPECT_EQ(doc.getRoot()->getNumChildren(), 65535u);  // held, not wrapped
  uint32_t count = 0;
  ASSERT_EQ(doc.getArray("ROW", &count), 0);
  EXPECT_EQ(count, rows);
  // Counting starts at 1 because getArray has already selected the first row.
  uint32_t steps = 1;
  while (doc.nextNode() == 0) ++steps;
  EXPECT_EQ(steps, rows);
  EXPECT_STREQ(doc.getSelected()->getValue(), "69999");
  EXPECT_EQ(written(doc), text);
}

TEST(XmlxpNode, BuiltByHand) {
  // Attributes come as name and value pairs ended by a null pointer, so these five entries make
  // two attributes.
  const char* attrs[] = {"k", "v", "n", "", nullptr};
  WGX_DOMNode parent("p", attrs);
  WGX_DOMNode child("c", nullptr);
  ASSERT_TRUE(parent.valid());
  EXPECT_EQ(parent.getAttributeCount(), 2u);
  const char* value = nullptr;
  // An attribute with an empty value counts as found, unlike an element with empty text, which is
  // reported as 5.
  EXPECT_EQ(parent.getAttribute("n", &value), 0);
  EXPECT_STREQ(value, "");
  EXPECT_EQ(parent.getAttribute("x", &value), 5);
  EXPECT_EQ(parent.addChild(&child), 0);
  // The test sets both directions of the link: addChild for the way down, setParent for the way
  // up.
  child.setParent(&parent);
  EXPECT_EQ(parent.getFirstChild(), &child);
  EXPECT_EQ(child.getParent(), &parent);
  const char* name = nullptr;
  EXPECT_EQ(parent.getNextAttribute(&name, &value), 0);
  EXPECT_STREQ(name, "k");
  EXPECT_EQ(parent.getNextAttribute(&name, &value), 0);
  EXPECT_EQ(parent.getNextAttribute(&name, &value), 5);
  // The end was reached just before, so reading from the first attribute again takes this reset.
  parent.resetAttributeListIter();
  EXPECT_EQ(parent.getNextAttribute(&name, &value), 0);
  EXPECT_STREQ(name, "k");
  EXPECT_EQ(child.appendValue("ab", 2), 0);
  // Text is added to what is there and not replaced, which is how character data arriving in
  // pieces becomes one value.
  EXPECT_EQ(child.appendValue("c", 1), 0);
  EXPECT_STREQ(child.getValue(), "abc");
  EXPECT_EQ(child.getValueLength(), 3u);
}

TEST(XmlxpStore, PiecesAreAlignedDistinctAndLarge) {
  WGX_XMLStore store;
  std::vector<char*> pieces;
  // The sizes mix tiny, odd and very large requests, so that pieces of all kinds follow one
  // another. A request for 0 bytes must give a usable pointer as well.
  size_t sizes[] = {1, 7, 16, 100, 3000, 70000, 5, 1u << 20, 0, 33};
  for (int round = 0; round < 200; ++round) {
    for (size_t size : sizes) {
      auto* piece = static_cast<char*>(store.take(size));
      ASSERT_NE(piece, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % alignof(std::max_align_t), 0u);
      std::memset(piece, round & 0x7F, size);  // the sanitizers see any overlap or overrun
      pieces.push_back(piece);
    }
  }
  // Rounding this size up or adding anything to it would wrap to a small number, so the store has
  // to refuse it with null.
  EXPECT_EQ(store.take(SIZE_MAX), nullptr);
}

TEST(XmlxpStore, FirstTextInTheStoreThenGrown) {
  WGX_XMLStore store;
  WGX_DOMNode* node = WGX_DOMNode::make(&store, "v", nullptr);
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->getName(), "v");
  ASSERT_EQ(node->appendValue("abc", 3, &store), 0);
  std::string expected = "abc";
  // The numbers 0 to 999 have 2890 digits, so with the first three letters the value ends at 2893
  // bytes after a thousand small appends.
  for (int i = 0; i < 1000; ++i) {
    std::string chunk = std::to_string(i);
    ASSERT_EQ(node->appendValue(chunk.data(), static_cast<uint32_t>(chunk.size()), &store), 0);
    expected += chunk;
  }
  EXPECT_EQ(std::string(node->getValue(), node->getValueLength()), expected);
  // A node from make is finished with end, not delete, and while the store it was made from still
  // exists.
  WGX_DOMNode::end(node);
}

TEST(XmlxpTrace, PasswordValuesNeverShow) {
  // The capture sits in an optional so that it can be ended before the checks run. The inner block
  // ends the document while the capture is still on, so whatever that traces is checked too.
  std::optional<TraceCapture> capture(std::in_place, "xmlxp:0xFF");
  {
    WGX_XML doc;
    ASSERT_EQ(parse(doc, "<QW_Get><userid>admin</userid><password>s3cr3t-Pw</password>"
                         "<Password>Other-Secret</Password></QW_Get>"),
              0);
    ASSERT_EQ(doc.testElement("QW_Get"), 0);
    ASSERT_NE(doc.createFragment(nullptr), nullptr);  // replays the values as well
  }
  std::string trace = capture->Text();
  capture.reset();
  EXPECT_THAT(trace, HasSubstr("\"userid\" set to \"admin\""));
  // The mask is always seven characters while this value has nine, so not even the length shows.
  // The capitalised element name is covered by the last check.
  EXPECT_THAT(trace, HasSubstr("\"password\" set to \"xxxxxxx\""));
  EXPECT_THAT(trace, ::testing::Not(HasSubstr("s3cr3t")));
  EXPECT_THAT(trace, ::testing::Not(HasSubstr("Other-Secret")));
}

TEST(XmlxpTrace, ParseErrorIsTraced) {
  TraceCapture capture("xmlxp:0x80");
  {
    WGX_XML doc;
    EXPECT_EQ(parse(doc, "<a></b>"), 6);
  }
  // The name in the end tag stands at offset 5 on the first line, with columns counted from 0.
  EXPECT_THAT(capture.Text(), HasSubstr("1:5: mismatched tag"));
}

}  // namespace
