// Cursor-style queries over the elements of one XML document: the selected node, searches
// by name, the attributes and text of the selected node, arrays of repeated elements and
// the walk over a node's children. A document (WGX_XML) keeps one cursor and answers its
// queries through it; a cursor can also stand over a tree built by hand.
//
// The cursor owns no node. It reads the document's elements without a parent through the
// two places it was made with (the document element, and the document elements of later
// parses into the same document, in creation order), so that what a later parse adds is
// searched too. Those places, and every node the cursor hands out or keeps selected,
// belong to the document and outlive the cursor. Used by one thread at a time, like its
// document. Results are the model's WGX_XML_* statuses (foundation/xmlxp.h).
#ifndef WEBSQL_FOUNDATION_XMLXP_CURSOR_H
#define WEBSQL_FOUNDATION_XMLXP_CURSOR_H

#include <cstdint>
#include <vector>

class WGX_DOMNode;

class WGX_XMLCursor {
 public:
  // `root` holds the document element (null while there is none); `tops` the later
  // parentless elements. Neither is owned; both are read at each search.
  WGX_XMLCursor(WGX_DOMNode* const* root, const std::vector<WGX_DOMNode*>* tops) : root_(root), tops_(tops) {}
  WGX_XMLCursor(const WGX_XMLCursor&) = delete;
  WGX_XMLCursor& operator=(const WGX_XMLCursor&) = delete;

  // Searching (names compare exactly). The first node of that name in document order
  // whose parent is `parent` (kAnyParent: any; null: the document element level).
  // With `value`: 5 when that node has no text (nothing selected), else it is selected and
  // value/length given. Without: selected. `tagName` gets the name whenever a node was found.
  [[nodiscard]] int getElementValue(const char* name, const char** value, uint32_t* length,
                                    const char** tagName, WGX_DOMNode* parent);
  [[nodiscard]] int testElement(const char* name);           // any parent; selects; 0 or 5
  [[nodiscard]] int testElementImmediate(const char* name);  // among the selected node's children; 0 or 5
  [[nodiscard]] int getAttribute(const char* name, const char** value);       // selected node's; 0 or 5
  [[nodiscard]] int getAttributeList();                      // rewinds its attribute cursor; 5 without any
  [[nodiscard]] int getNextAttribute(const char** name, const char** value);  // 0 or 5 at the end
  [[nodiscard]] int getNodeValue(const char** value, uint32_t* length) {      // selected; 5 when empty
    return getNodeValue(selected_, value, length);
  }
  [[nodiscard]] static int getNodeValue(WGX_DOMNode* node, const char** value, uint32_t* length);
  [[nodiscard]] int getNodeTagname(const char** name);       // 0, or 5 when nothing is selected

  // Arrays of repeated elements: the first node of the array is selected and the array
  // cursor stands on it; nextNode selects the following ones.
  [[nodiscard]] int getArray(const char* name, uint32_t* count);  // 0, 5 or 7
  // Over the children of parent (the selected node when parent is null): 0 or 5.
  [[nodiscard]] int getArrayImmediate(const char* name, uint32_t* count, WGX_DOMNode* parent);
  [[nodiscard]] int nextNode();  // 0, 5 after the last, 7 without an array

  // With a node selected: it becomes the parent that getNextChild walks, and its first
  // child (returned; null when it has none, the selection then stays) becomes selected.
  // With nothing selected: the document element is selected and returned.
  WGX_DOMNode* getFirstChild();
  // Selects and returns the next child of that parent (its cursor); null at the end (the
  // call after that starts over) or when getFirstChild started from the document element.
  WGX_DOMNode* getNextChild();

  WGX_DOMNode* getSelected() const { return selected_; }
  void setSelected(WGX_DOMNode* node) { selected_ = node; }

  static WGX_DOMNode* const kAnyParent;  // (WGX_DOMNode*)-1

 private:
  void clearArray();
  // The first element (in creation order) named `name` whose parent is `parent`, or with
  // any parent for kAnyParent; null when there is none.
  WGX_DOMNode* firstElementNamed(const char* name, WGX_DOMNode* parent) const;

  WGX_DOMNode* const* root_;                // the document's, see the constructor
  const std::vector<WGX_DOMNode*>* tops_;  // the document's
  WGX_DOMNode* selected_ = nullptr;         // the current node
  WGX_DOMNode* arrayParent_ = nullptr;      // whose children make up the array
  WGX_DOMNode* childParent_ = nullptr;      // whose children getNextChild walks
  std::vector<WGX_DOMNode*> array_;         // the current array, not owning
  uint32_t arrayNext_ = 0;                  // index of the node nextNode selects
  bool arrayMade_ = false;                  // an array was made (nextNode: 7 before)
};

#endif
