// Elements and attributes of the XML document model: names and values (owned or in the
// document's store), the chained children and attributes with their cursors, and the
// amortised growth of element text.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/xmlxp.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("xmlxp_node");

namespace {

// Heap copy of a terminated text (release with free); null when storage fails.
char* copyText(const char* text, size_t* lengthOut) {
  size_t n = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (copy != nullptr) std::memcpy(copy, text, n + 1);
  if (lengthOut != nullptr) *lengthOut = n;
  return copy;
}

}  // namespace

WGX_XMLAttribute::WGX_XMLAttribute(const char* name, const char* value)
    : name_(copyText(name != nullptr ? name : "", nullptr)),
      value_(copyText(value != nullptr ? value : "", nullptr)) {}

WGX_XMLAttribute::~WGX_XMLAttribute() {
  if (owned_) {
    std::free(name_);
    std::free(value_);
  }
}

WGX_XMLAttribute* WGX_XMLAttribute::make(WGX_XMLStore* store, const char* name, const char* value) {
  if (name == nullptr) name = "";
  if (value == nullptr) value = "";
  size_t nameLength = std::strlen(name);
  size_t valueLength = std::strlen(value);
  void* storage = store->take(sizeof(WGX_XMLAttribute) + nameLength + valueLength + 2, alignof(WGX_XMLAttribute));
  if (storage == nullptr) return nullptr;
  char* nameCopy = static_cast<char*>(storage) + sizeof(WGX_XMLAttribute);
  char* valueCopy = nameCopy + nameLength + 1;
  std::memcpy(nameCopy, name, nameLength + 1);
  std::memcpy(valueCopy, value, valueLength + 1);
  return new (storage) WGX_XMLAttribute(InStore{}, nameCopy, valueCopy);
}

WGX_DOMNode::WGX_DOMNode(const char* name, const char** attrs) {
  size_t length = 0;
  name_ = copyText(name != nullptr ? name : "", &length);
  nameLength_ = static_cast<uint16_t>(length > 0xFFFF ? 0xFFFF : length);
  valid_ = name_ != nullptr;
  copyAttributes(attrs, nullptr);
}

WGX_DOMNode::WGX_DOMNode(InStore, char* name, size_t length)
    : name_(name),
      nameLength_(static_cast<uint16_t>(length > 0xFFFF ? 0xFFFF : length)),
      valid_(true),
      nameOwned_(false),
      attributesOwned_(false) {}

WGX_DOMNode* WGX_DOMNode::make(WGX_XMLStore* store, const char* name, const char** attrs) {
  if (name == nullptr) name = "";
  size_t length = std::strlen(name);
  // The name right behind the node: characters need no alignment.
  void* storage = store->take(sizeof(WGX_DOMNode) + length + 1, alignof(WGX_DOMNode));
  if (storage == nullptr) return nullptr;
  char* copy = static_cast<char*>(storage) + sizeof(WGX_DOMNode);
  std::memcpy(copy, name, length + 1);
  auto* node = new (storage) WGX_DOMNode(InStore{}, copy, length);
  node->copyAttributes(attrs, store);
  return node;
}

void WGX_DOMNode::copyAttributes(const char** attrs, WGX_XMLStore* store) {
  WGX_XMLAttribute* last = nullptr;
  for (int i = 0; valid_ && attrs != nullptr && attrs[i] != nullptr; i += 2) {
    WGX_XMLAttribute* attribute = nullptr;
    if (store != nullptr) {
      attribute = WGX_XMLAttribute::make(store, attrs[i], attrs[i + 1]);
    } else {
      attribute = new (std::nothrow) WGX_XMLAttribute(attrs[i], attrs[i + 1]);
      if (attribute != nullptr && !attribute->valid()) {
        delete attribute;
        attribute = nullptr;
      }
    }
    if (attribute == nullptr) {
      valid_ = false;
      break;
    }
    if (last != nullptr) {
      last->next_ = attribute;
    } else {
      firstAttribute_ = attribute;
    }
    last = attribute;
    ++attributeCount_;
  }
}

WGX_DOMNode::~WGX_DOMNode() {
  WGX_XMLAttribute* attribute = firstAttribute_;
  while (attribute != nullptr) {
    WGX_XMLAttribute* next = attribute->next_;
    if (attributesOwned_) {
      delete attribute;
    } else {
      WGX_XMLAttribute::end(attribute);
    }
    attribute = next;
  }
  if (nameOwned_) std::free(name_);
  if (valueOwned_) std::free(value_);
}

int WGX_DOMNode::addChild(WGX_DOMNode* child) {
  child->nextSibling_ = nullptr;
  if (lastChild_ != nullptr) {
    lastChild_->nextSibling_ = child;
  } else {
    firstChild_ = child;
  }
  lastChild_ = child;
  ++childCount_;
  return WGX_XML_OK;
}

WGX_DOMNode* WGX_DOMNode::getFirstChild() {
  resetChildIter();
  return getNextChild();
}

WGX_DOMNode* WGX_DOMNode::getNextChild() {
  childCursor_ = childCursor_ != nullptr ? childCursor_->nextSibling_ : firstChild_;
  return childCursor_;  // null at the end, which is where the next walk starts over
}

int WGX_DOMNode::getAttribute(const char* name, const char** value) const {
  for (WGX_XMLAttribute* attribute = firstAttribute_; attribute != nullptr; attribute = attribute->next_) {
    if (std::strcmp(attribute->getName(), name) == 0) {
      if (value != nullptr) *value = attribute->getValue();
      return WGX_XML_OK;
    }
  }
  return WGX_XML_NOTFOUND;
}

int WGX_DOMNode::getNextAttribute(const char** name, const char** value) {
  if (attributesWalked_) return WGX_XML_NOTFOUND;
  attributeCursor_ = attributeCursor_ != nullptr ? attributeCursor_->next_ : firstAttribute_;
  if (attributeCursor_ == nullptr) {
    attributesWalked_ = true;  // stays at the end until rewound
    return WGX_XML_NOTFOUND;
  }
  if (name != nullptr) *name = attributeCursor_->getName();
  if (value != nullptr) *value = attributeCursor_->getValue();
  return WGX_XML_OK;
}

int WGX_DOMNode::appendValue(const char* data, uint32_t length, WGX_XMLStore* store) {
  WGX_TRACE_ENTRY;
  uint64_t needed = static_cast<uint64_t>(valueLength_) + length + 1;
  if (needed > UINT32_MAX) {
    WGX_TRACE(TRC_ERROR, "value of \"%s\" would pass 4 GiB", name_);
    return WGX_XML_NOSTORAGE;
  }
  if (value_ == nullptr && store != nullptr) {
    // The first text, usually the whole text, in exactly its size.
    value_ = static_cast<char*>(store->takeText(needed));
    if (value_ == nullptr) return WGX_XML_NOSTORAGE;
    valueOwned_ = false;
    valueCapacity_ = static_cast<uint32_t>(needed);
  } else if (needed > valueCapacity_) {
    // Doubling keeps a text that arrives in many chunks linear in its length.
    uint64_t capacity = static_cast<uint64_t>(valueCapacity_) * 2;
    if (capacity < needed) capacity = needed;
    if (capacity > UINT32_MAX) capacity = UINT32_MAX;
    char* grown = nullptr;
    if (valueOwned_) {
      grown = static_cast<char*>(std::realloc(value_, capacity));
    } else {
      grown = static_cast<char*>(std::malloc(capacity));  // leaves the store's copy behind
      if (grown != nullptr && valueLength_ != 0) std::memcpy(grown, value_, valueLength_);
    }
    if (grown == nullptr) {
      WGX_TRACE(TRC_ERROR, "no storage for %llu bytes of \"%s\"",
                static_cast<unsigned long long>(capacity), name_);
      return WGX_XML_NOSTORAGE;
    }
    if (store != nullptr) store->note(valueOwned_ ? capacity - valueCapacity_ : capacity);
    value_ = grown;
    valueOwned_ = true;
    valueCapacity_ = static_cast<uint32_t>(capacity);
  }
  std::memcpy(value_ + valueLength_, data, length);
  valueLength_ += length;
  value_[valueLength_] = '\0';
  return WGX_XML_OK;
}

void WGX_DOMNode::keepValue(uint32_t from, uint32_t length) {
  if (value_ == nullptr || from > valueLength_ || length > valueLength_ - from) return;
  if (from != 0 && length != 0) std::memmove(value_, value_ + from, length);
  valueLength_ = length;
  value_[valueLength_] = '\0';
}
