// Cursor-style queries of an XML document: searches by name, attributes and values of the
// selected node, arrays of repeated elements and the child walks.
#include "foundation/xmlxp_cursor.h"

#include <cstring>
#include <new>

#include "foundation/xmlxp.h"
#include "platform/trace.h"

// Answers each query by walking the node tree through its links and moving one shared selection,
// which attribute, text, tag name and child calls then work from. Named searches run over the
// document element and then the later top elements. An array is a snapshot of node pointers that
// nextNode steps through, so a search or child walk in between moves the selection but not the
// array position. Attribute and child walks keep their position in the node itself, so
// getAttributeList or getFirstChild has to come before the matching next call.
WGX_TRACE_UNIT("xmlxp_query");

// Must differ from null, which asks for nodes without a parent. The search only compares it and
// never dereferences it.
WGX_DOMNode* const WGX_XMLCursor::kAnyParent = reinterpret_cast<WGX_DOMNode*>(~uintptr_t{0});

namespace {

// The node after `node` in document order within the tree under `top`, or null.
WGX_DOMNode* following(WGX_DOMNode* node, WGX_DOMNode* top) {
  if (node->firstChildNode() != nullptr) return node->firstChildNode();
  // The climb ends at `top`, so a search never strays outside its tree; `node` must lie under
  // `top`, or the climb would run past the last parent.
  while (node != top) {
    if (node->nextSibling() != nullptr) return node->nextSibling();
    node = node->getParent();
  }
  return nullptr;
}

}  // namespace

WGX_DOMNode* WGX_XMLCursor::firstElementNamed(const char* name, WGX_DOMNode* parent) const {
  const std::vector<WGX_DOMNode*>& tops = *tops_;
  // One pass more than there are later tops: with two of them, i = 0 is the document element and i
  // = 1 and 2 are tops[0] and tops[1].
  for (size_t i = 0; i <= tops.size(); ++i) {
    WGX_DOMNode* top = i == 0 ? *root_ : tops[i - 1];
    for (WGX_DOMNode* node = top; node != nullptr; node = following(node, top)) {
      const char* candidate = node->getName();
      // Comparing the first characters spares most strcmp calls; an empty name still works, as
      // both terminators match.
      if (candidate[0] == name[0] && std::strcmp(candidate, name) == 0 &&
          (parent == kAnyParent || node->getParent() == parent)) {
        return node;
      }
    }
  }
  return nullptr;
}

int WGX_XMLCursor::getElementValue(const char* name, const char** value, uint32_t* length,
                             const char** tagName, WGX_DOMNode* parent) {
  if (name == nullptr) return WGX_XML_NOTFOUND;
  WGX_DOMNode* found = firstElementNamed(name, parent);
  if (found == nullptr) return WGX_XML_NOTFOUND;
  // Set before the text check, so the caller gets the name even when the result is
  // WGX_XML_NOTFOUND for an empty element.
  if (tagName != nullptr) *tagName = found->getName();
  if (value != nullptr) {
    // An empty first occurrence counts as absent; later ones are not looked at.
    if (found->getValue() == nullptr || found->getValueLength() == 0) return WGX_XML_NOTFOUND;
    *value = found->getValue();
    if (length != nullptr) *length = found->getValueLength();
  }
  // Reached only on success, so a failed query leaves the earlier selection in place.
  selected_ = found;
  return WGX_XML_OK;
}

int WGX_XMLCursor::testElement(const char* name) {
  return getElementValue(name, nullptr, nullptr, nullptr, kAnyParent);
}

int WGX_XMLCursor::testElementImmediate(const char* name) {
  if (selected_ == nullptr || name == nullptr) return WGX_XML_NOTFOUND;
  // Follows sibling links rather than getNextChild, whose cursor is stored in the parent and would
  // be moved under a walk in progress.
  for (WGX_DOMNode* child = selected_->firstChildNode(); child != nullptr; child = child->nextSibling()) {
    if (std::strcmp(child->getName(), name) == 0) {
      selected_ = child;
      return WGX_XML_OK;
    }
  }
  return WGX_XML_NOTFOUND;
}

int WGX_XMLCursor::getAttribute(const char* name, const char** value) {
  if (selected_ == nullptr || name == nullptr) return WGX_XML_NOTFOUND;
  return selected_->getAttribute(name, value);
}

int WGX_XMLCursor::getAttributeList() {
  if (selected_ == nullptr || selected_->getAttributeCount() == 0) return WGX_XML_NOTFOUND;
  selected_->resetAttributeListIter();
  return WGX_XML_OK;
}

int WGX_XMLCursor::getNextAttribute(const char** name, const char** value) {
  if (selected_ == nullptr) return WGX_XML_NOTFOUND;
  return selected_->getNextAttribute(name, value);
}

int WGX_XMLCursor::getNodeValue(WGX_DOMNode* node, const char** value, uint32_t* length) {
  if (node == nullptr || node->getValue() == nullptr || node->getValueLength() == 0) {
    return WGX_XML_NOTFOUND;
  }
  if (value != nullptr) *value = node->getValue();
  if (length != nullptr) *length = node->getValueLength();
  return WGX_XML_OK;
}

int WGX_XMLCursor::getNodeTagname(const char** name) {
  if (selected_ == nullptr) return WGX_XML_NOTFOUND;
  if (name != nullptr) *name = selected_->getName();
  return WGX_XML_OK;
}

void WGX_XMLCursor::clearArray() {
  array_.clear();
  arrayNext_ = 0;
  arrayParent_ = nullptr;
  // Set even though the array is empty, so that nextNode after a search without matches reports
  // the end, not missing storage.
  arrayMade_ = true;
}

int WGX_XMLCursor::getArray(const char* name, uint32_t* count) {
  WGX_TRACE_ENTRY;
  if (count != nullptr) *count = 0;
  clearArray();
  if (name == nullptr) return WGX_XML_NOTFOUND;
  // The first match fixes the parent, and only its children are collected: with three "row" under
  // one element and two under a later one, the count is 3.
  WGX_DOMNode* first = firstElementNamed(name, kAnyParent);
  if (first == nullptr) return WGX_XML_NOTFOUND;
  // If collecting then runs out of memory, nothing is left selected.
  selected_ = nullptr;
  arrayParent_ = first->getParent();
  try {
    // A node without a parent has no child list to scan, so it forms an array of one.
    if (arrayParent_ == nullptr) {
      array_.push_back(first);
    } else {
      for (WGX_DOMNode* child = arrayParent_->firstChildNode(); child != nullptr; child = child->nextSibling()) {
        if (std::strcmp(child->getName(), name) == 0) array_.push_back(child);
      }
    }
  } catch (const std::bad_alloc&) {
    clearArray();
    arrayMade_ = false;
    return WGX_XML_NOSTORAGE;
  }
  selected_ = array_.front();
  arrayNext_ = 1;  // the cursor stands on the first node, which is selected
  if (count != nullptr) *count = static_cast<uint32_t>(array_.size());
  WGX_TRACE(TRC_DETAIL, "array of \"%s\": %zu nodes", name, array_.size());
  return WGX_XML_OK;
}

int WGX_XMLCursor::getArrayImmediate(const char* name, uint32_t* count, WGX_DOMNode* parent) {
  if (count != nullptr) *count = 0;
  clearArray();
  WGX_DOMNode* owner = parent != nullptr ? parent : selected_;
  if (owner == nullptr || name == nullptr) return WGX_XML_NOTFOUND;
  arrayParent_ = owner;
  try {
    for (WGX_DOMNode* child = owner->firstChildNode(); child != nullptr; child = child->nextSibling()) {
      if (std::strcmp(child->getName(), name) == 0) array_.push_back(child);
    }
  } catch (const std::bad_alloc&) {
    clearArray();
    return WGX_XML_NOTFOUND;
  }
  if (array_.empty()) return WGX_XML_NOTFOUND;
  selected_ = array_.front();
  // Like getArray, the cursor stands on the selected first node, so that the usual
  // read-then-nextNode loop sees each node once.
  arrayNext_ = 1;
  if (count != nullptr) *count = static_cast<uint32_t>(array_.size());
  return WGX_XML_OK;
}

int WGX_XMLCursor::nextNode() {
  if (!arrayMade_) return WGX_XML_NOSTORAGE;
  // At the end the selection stays on the last node, and further calls give the same result.
  if (arrayNext_ >= array_.size()) return WGX_XML_NOTFOUND;
  selected_ = array_[arrayNext_++];
  return WGX_XML_OK;
}

WGX_DOMNode* WGX_XMLCursor::getFirstChild() {
  if (selected_ == nullptr) {
    // Without a parent to walk, a following getNextChild returns null and clears the selection.
    childParent_ = nullptr;
    selected_ = *root_;
    return selected_;
  }
  childParent_ = selected_;
  WGX_DOMNode* child = selected_->getFirstChild();
  if (child != nullptr) selected_ = child;
  return child;
}

WGX_DOMNode* WGX_XMLCursor::getNextChild() {
  // The end of the walk also clears the selection. Calling getFirstChild on a child replaces
  // childParent_, so the outer walk does not resume by itself.
  selected_ = childParent_ != nullptr ? childParent_->getNextChild() : nullptr;
  return selected_;
}
