// The cursor of the XML model on its own: over a tree built by hand (no parse), the
// searches by name and parent, the selection they leave, arrays, the child walk, and the
// document's parentless elements read at each search rather than when the cursor was made.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/xmlxp.h"
#include "foundation/xmlxp_cursor.h"

namespace {

// Nodes made by hand: the tree owns every node it made (a node never owns its children).
class HandTree {
 public:
  WGX_DOMNode* add(WGX_DOMNode* parent, const char* name, const char* text = nullptr,
                   const char** attrs = nullptr) {
    nodes_.push_back(std::make_unique<WGX_DOMNode>(name, attrs));
    WGX_DOMNode* node = nodes_.back().get();
    EXPECT_TRUE(node->valid());
    if (text != nullptr) {
      EXPECT_EQ(node->appendValue(text, static_cast<uint32_t>(std::string(text).size())), 0);
    }
    if (parent != nullptr) {
      EXPECT_EQ(parent->addChild(node), 0);
      node->setParent(parent);
    }
    return node;
  }

 private:
  std::vector<std::unique_ptr<WGX_DOMNode>> nodes_;
};

std::string nameOf(const WGX_DOMNode* node) { return node != nullptr ? node->getName() : "<none>"; }

// <answer><head><n>2</n></head><rows><row id="a"><n>x</n></row><row id="b"><n/></row>
// <other/><row id="c"/></rows></answer>, and a later parentless <late><n>L</n></late>.
class XmlxpCursor : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tree_.add(nullptr, "answer");
    head_ = tree_.add(root_, "head");
    tree_.add(head_, "n", "2");
    rows_ = tree_.add(root_, "rows");
    const char* a[] = {"id", "a", "dt", "number", nullptr};
    const char* b[] = {"id", "b", nullptr};
    const char* c[] = {"id", "c", nullptr};
    rowA_ = tree_.add(rows_, "row", nullptr, a);
    tree_.add(rowA_, "n", "x");
    rowB_ = tree_.add(rows_, "row", nullptr, b);
    tree_.add(rowB_, "n");
    tree_.add(rows_, "other");
    rowC_ = tree_.add(rows_, "row", nullptr, c);
  }

  HandTree tree_;
  WGX_DOMNode* root_ = nullptr;
  WGX_DOMNode* head_ = nullptr;
  WGX_DOMNode* rows_ = nullptr;
  WGX_DOMNode* rowA_ = nullptr;
  WGX_DOMNode* rowB_ = nullptr;
  WGX_DOMNode* rowC_ = nullptr;
  std::vector<WGX_DOMNode*> tops_;
  WGX_XMLCursor cursor_{&root_, &tops_};
};

TEST_F(XmlxpCursor, SearchesByNameAndParent) {
  struct Case {
    const char* name;
    WGX_DOMNode* parent;  // kAnyParent: any; null: the document element level
    int rc;
    const char* value;  // expected text, null for none
    const char* selected;
  };
  WGX_DOMNode* const any = WGX_XMLCursor::kAnyParent;
  const Case cases[] = {
      {"n", any, 0, "2", "n"},  // first in document order
      {"n", rowA_, 0, "x", "n"},
      {"n", rowB_, 5, nullptr, "answer"},  // empty: counts as absent
      {"n", rows_, 5, nullptr, "answer"},  // no child of that name
      {"answer", nullptr, 0, nullptr, "answer"},
      {"rows", nullptr, 5, nullptr, "answer"},  // not at the document element level
      {"missing", any, 5, nullptr, "answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    cursor_.setSelected(root_);
    const char* value = nullptr;
    uint32_t length = 0;
    const char* tag = nullptr;
    int rc = cursor_.getElementValue(c.name, c.value != nullptr || c.rc != 0 ? &value : nullptr, &length, &tag, c.parent);
    EXPECT_EQ(rc, c.rc);
    if (rc == 0) {
      EXPECT_STREQ(tag, c.name);
    }
    if (c.value != nullptr) {
      EXPECT_EQ(std::string(value, length), c.value);
    }
    EXPECT_EQ(nameOf(cursor_.getSelected()), c.selected);
  }
  EXPECT_EQ(cursor_.getElementValue(nullptr, nullptr, nullptr, nullptr, WGX_XMLCursor::kAnyParent), 5);
}

TEST_F(XmlxpCursor, SelectedNodeAttributesTextAndChildren) {
  const char* value = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(cursor_.getAttribute("id", &value), 5);  // nothing selected
  EXPECT_EQ(cursor_.getNodeTagname(&value), 5);
  EXPECT_EQ(cursor_.testElement("row"), 0);
  EXPECT_EQ(cursor_.getSelected(), rowA_);
  ASSERT_EQ(cursor_.getAttribute("dt", &value), 0);
  EXPECT_STREQ(value, "number");
  ASSERT_EQ(cursor_.getAttributeList(), 0);
  const char* name = nullptr;
  std::string seen;
  while (cursor_.getNextAttribute(&name, &value) == 0) seen += std::string(name) + "=" + value + ";";
  EXPECT_EQ(seen, "id=a;dt=number;");
  EXPECT_EQ(cursor_.getNodeValue(&value, &length), 5);  // no text of its own
  ASSERT_EQ(cursor_.testElementImmediate("n"), 0);
  ASSERT_EQ(cursor_.getNodeValue(&value, &length), 0);
  EXPECT_EQ(std::string(value, length), "x");
  EXPECT_EQ(cursor_.testElementImmediate("n"), 5);  // a leaf: the selection stays
  EXPECT_EQ(nameOf(cursor_.getSelected()), "n");
  cursor_.setSelected(head_);
  EXPECT_EQ(cursor_.getAttributeList(), 5);  // no attributes
}

TEST_F(XmlxpCursor, ArraysOfRepeatedElements) {
  EXPECT_EQ(cursor_.nextNode(), 7);  // no array yet
  uint32_t count = 0;
  ASSERT_EQ(cursor_.getArray("row", &count), 0);
  EXPECT_EQ(count, 3u);  // the siblings of the first, other names skipped
  std::vector<WGX_DOMNode*> seen{cursor_.getSelected()};
  while (cursor_.nextNode() == 0) seen.push_back(cursor_.getSelected());
  EXPECT_EQ(seen, (std::vector<WGX_DOMNode*>{rowA_, rowB_, rowC_}));
  EXPECT_EQ(cursor_.nextNode(), 5);

  EXPECT_EQ(cursor_.getArrayImmediate("row", &count, head_), 5);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(cursor_.nextNode(), 5);  // an array was made, it is empty
  ASSERT_EQ(cursor_.getArrayImmediate("n", &count, rowA_), 0);
  EXPECT_EQ(count, 1u);
  cursor_.setSelected(rows_);
  ASSERT_EQ(cursor_.getArrayImmediate("other", &count, nullptr), 0);  // the selected node's children
  EXPECT_EQ(nameOf(cursor_.getSelected()), "other");
  EXPECT_EQ(cursor_.getArray("missing", &count), 5);
}

TEST_F(XmlxpCursor, ChildWalk) {
  EXPECT_EQ(cursor_.getFirstChild(), root_);  // nothing selected: the document element
  EXPECT_EQ(cursor_.getNextChild(), nullptr);
  cursor_.setSelected(rows_);
  std::string walk = nameOf(cursor_.getFirstChild());
  while (WGX_DOMNode* child = cursor_.getNextChild()) walk += "," + nameOf(child);
  EXPECT_EQ(walk, "row,row,other,row");
  EXPECT_EQ(cursor_.getSelected(), nullptr);  // past the end
  EXPECT_EQ(nameOf(cursor_.getNextChild()), "row");  // starts over
  cursor_.setSelected(rowC_);
  EXPECT_EQ(cursor_.getFirstChild(), nullptr);  // a leaf: the selection stays
  EXPECT_EQ(cursor_.getSelected(), rowC_);
}

TEST_F(XmlxpCursor, DocumentElementsAreReadAtEachSearch) {
  WGX_DOMNode* saved = root_;
  root_ = nullptr;  // no document yet
  EXPECT_EQ(cursor_.testElement("row"), 5);
  EXPECT_EQ(cursor_.getFirstChild(), nullptr);
  root_ = saved;
  WGX_DOMNode* late = tree_.add(nullptr, "late");
  tree_.add(late, "m", "L");
  tops_.push_back(late);  // added after the cursor was made
  const char* value = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(cursor_.getElementValue("m", &value, &length, nullptr, WGX_XMLCursor::kAnyParent), 0);
  EXPECT_EQ(std::string(value, length), "L");
  ASSERT_EQ(cursor_.getElementValue("late", nullptr, nullptr, nullptr, nullptr), 0);  // a top level of its own
  EXPECT_EQ(cursor_.getSelected(), late);
}

// The document's queries go through its cursor, whose "any parent" is the document's.
TEST(XmlxpCursorOfDocument, DocumentAnswersThroughItsCursor) {
  EXPECT_EQ(WGX_XML::WGX_ANY_PARENT, WGX_XMLCursor::kAnyParent);
  WGX_XML doc;
  const std::string first = "<a><b>1</b></a>";
  const std::string second = "<c><b>2</b></c>";
  ASSERT_EQ(doc.parseMessage(first.data(), static_cast<uint32_t>(first.size())), 0);
  ASSERT_EQ(doc.parseMessage(second.data(), static_cast<uint32_t>(second.size())), 0);
  uint32_t count = 0;
  ASSERT_EQ(doc.getArray("b", &count), 0);
  EXPECT_EQ(count, 1u);  // the first b's siblings only
  ASSERT_EQ(doc.getElementValue("c", nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(doc.testElementImmediate("b"), 0);
  const char* value = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(doc.getNodeValue(&value, &length), 0);
  EXPECT_EQ(std::string(value, length), "2");
  doc.resetCurrentNode();
  EXPECT_EQ(doc.getSelected(), nullptr);
}

}  // namespace
