// Subtree copies and XML writing (text and attribute values escaped). Both walk the
// subtree depth first along its links, never on the machine stack, so any nesting depth a
// parse accepted can be copied and written.
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/xmlxp.h"
#include "platform/text.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("xmlxp_copy");

namespace {

void destroyDocument(void* value) { delete static_cast<WGX_XML*>(value); }

// Depth-first walk of a subtree: visitor.enter(node) before a node's children,
// visitor.leave(node) after them; each returns 0 to go on. The children are followed by
// their links, which leaves every child cursor of the tree as the caller set it, and the
// way back up by the parent links, so no stack is needed. Returns 0 or the visitor's
// first non-zero result.
template <class Visitor>
int walkSubtree(WGX_DOMNode* top, Visitor& visitor) {
  WGX_DOMNode* node = top;
  int rc = visitor.enter(node);
  while (rc == WGX_XML_OK) {
    if (node->firstChildNode() != nullptr) {
      node = node->firstChildNode();
      rc = visitor.enter(node);
      continue;
    }
    // A leaf: leave it and every ancestor whose last child it closes, up to the next sibling.
    for (;;) {
      rc = visitor.leave(node);
      if (rc != WGX_XML_OK || node == top) return rc;
      if (node->nextSibling() != nullptr) {
        node = node->nextSibling();
        rc = visitor.enter(node);
        break;
      }
      node = node->getParent();
    }
  }
  return rc;
}

// Replays a subtree into another document as parse events.
struct FragmentCopy {
  WGX_XML* target;
  const char** attrs = nullptr;  // name/value array handed to startElement, reused
  size_t attrsCapacity = 0;

  int enter(WGX_DOMNode* node) {
    size_t needed = static_cast<size_t>(node->getAttributeCount()) * 2 + 1;
    if (needed > attrsCapacity) {
      auto* grown = static_cast<const char**>(std::realloc(attrs, needed * sizeof(char*)));
      if (grown == nullptr) return WGX_XML_NOSTORAGE;
      attrs = grown;
      attrsCapacity = needed;
    }
    size_t i = 0;
    for (WGX_XMLAttribute* attribute = node->firstAttribute(); attribute != nullptr; attribute = attribute->next()) {
      // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): attrs was grown to needed >= 1 above
      attrs[i++] = attribute->getName();
      attrs[i++] = attribute->getValue();
    }
    attrs[i] = nullptr;  // NOLINT(clang-analyzer-core.NullDereference): as above
    target->startElement(node->getName(), attrs);
    if (node->getValue() != nullptr && node->getValueLength() != 0) {
      target->nativeCharacterData(node->getValue(), static_cast<int>(node->getValueLength()));
    }
    return target->getOpenNode() != nullptr ? WGX_XML_OK : WGX_XML_NOSTORAGE;
  }
  int leave(WGX_DOMNode*) {
    target->endElement();
    return WGX_XML_OK;
  }
};

// Writes a subtree as XML text: names as stored, text and attribute values escaped so that
// a parse of the text gives them back unchanged. With a null `out` it only counts, so that
// the text can be written into storage of exactly its size in a second walk.
struct TextWriter {
  char* out = nullptr;
  size_t length = 0;

  void put(const char* text, size_t n) {
    if (out != nullptr) std::memcpy(out + length, text, n);
    length += n;
  }
  void put(const char* text) { put(text, std::strlen(text)); }
  void putEscaped(const char* text, size_t n, bool attribute) {
    size_t plain = 0;  // start of the run of characters written as they are
    for (size_t i = 0; i < n; ++i) {
      const char* entity = XmlEntity(text[i], attribute);
      if (entity == nullptr) continue;
      put(text + plain, i - plain);
      put(entity);
      plain = i + 1;
    }
    put(text + plain, n - plain);
  }
  int enter(WGX_DOMNode* node) {
    put("<", 1);
    put(node->getName());
    for (WGX_XMLAttribute* attribute = node->firstAttribute(); attribute != nullptr; attribute = attribute->next()) {
      put(" ", 1);
      put(attribute->getName());
      put("=\"", 2);
      putEscaped(attribute->getValue(), std::strlen(attribute->getValue()), true);
      put("\"", 1);
    }
    put(">", 1);
    if (node->getValue() != nullptr) putEscaped(node->getValue(), node->getValueLength(), false);
    return WGX_XML_OK;
  }
  int leave(WGX_DOMNode* node) {
    put("</", 2);
    put(node->getName());
    put(">", 1);
    return WGX_XML_OK;
  }
};

}  // namespace

WGX_XML* WGX_XML::createFragment(WGX_DOMNode* node) {
  WGX_TRACE_ENTRY;
  if (node == nullptr) node = cursor_.getSelected();
  if (node == nullptr) return nullptr;
  auto* fragment = new (std::nothrow) WGX_XML();
  if (fragment == nullptr) return nullptr;
  fragment->xmlLength_ = xmlLength_;
  if (fragments_ == nullptr) fragments_ = new (std::nothrow) LinkedList(nullptr, destroyDocument);
  if (fragments_ == nullptr || fragments_->AppendEntry(fragment) != 0) {
    delete fragment;
    return nullptr;
  }
  FragmentCopy copy{fragment};
  int rc = walkSubtree(node, copy);
  std::free(copy.attrs);
  if (rc == WGX_XML_OK && fragment->failed_) rc = WGX_XML_NOSTORAGE;
  if (rc != WGX_XML_OK) {
    WGX_TRACE(TRC_ERROR, "no storage to copy \"%s\"", node->getName());
    (void)fragments_->RemoveEntry(fragment);  // on the list since just above; destroys it
    return nullptr;
  }
  return fragment;
}

WGX_XML* WGX_XML::createChildFragment() {
  WGX_DOMNode* child = getFirstChild();
  return child != nullptr ? createFragment(child) : nullptr;
}

int WGX_XML::extractMessage(WGX_DOMNode* node, const char** text, uint32_t* length) {
  WGX_TRACE_ENTRY;
  std::free(extractText_);
  extractText_ = nullptr;
  if (node == nullptr) return WGX_XML_NOTFOUND;
  TextWriter counter;
  int rc = walkSubtree(node, counter);
  if (rc == WGX_XML_OK && counter.length >= UINT32_MAX) rc = WGX_XML_NOSTORAGE;
  if (rc == WGX_XML_OK) {
    extractText_ = static_cast<char*>(std::malloc(counter.length + 1));
    if (extractText_ == nullptr) rc = WGX_XML_NOSTORAGE;
  }
  if (rc == WGX_XML_OK) {
    TextWriter writer;
    writer.out = extractText_;
    rc = walkSubtree(node, writer);
    if (rc == WGX_XML_OK) {
      extractText_[writer.length] = '\0';
      if (text != nullptr) *text = extractText_;
      if (length != nullptr) *length = static_cast<uint32_t>(writer.length);
    }
  }
  if (rc != WGX_XML_OK) {
    WGX_TRACE(TRC_ERROR, "no storage to write \"%s\"", node->getName());
    std::free(extractText_);
    extractText_ = nullptr;
  }
  return rc;
}

int WGX_XML::extractChildNodeXML(const char** text, uint32_t* length) {
  WGX_DOMNode* child = getFirstChild();
  return extractMessage(child, text, length);
}

int WGX_XML::extractDocumentXML(const char** text, uint32_t* length) {
  return extractMessage(root_, text, length);
}
