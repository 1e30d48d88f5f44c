// Elements and attributes of the XML document model: owned names and values, the child
// and attribute lists with their cursors, and the amortised growth of element text.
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

void destroyAttribute(void* value) { delete static_cast<WGX_XMLAttribute*>(value); }

}  // namespace

WGX_XMLAttribute::WGX_XMLAttribute(const char* name, const char* value)
    : name_(copyText(name != nullptr ? name : "", nullptr)),
      value_(copyText(value != nullptr ? value : "", nullptr)) {}

WGX_XMLAttribute::~WGX_XMLAttribute() {
  std::free(name_);
  std::free(value_);
}

// The lists take no lock: a document belongs to one thread at a time.
WGX_DOMNode::WGX_DOMNode(const char* name, const char** attrs)
    : children_(nullptr, nullptr),
      attributes_(nullptr, destroyAttribute) {
  size_t length = 0;
  name_ = copyText(name != nullptr ? name : "", &length);
  nameLength_ = static_cast<uint16_t>(length > 0xFFFF ? 0xFFFF : length);
  valid_ = name_ != nullptr;
  copyAttributes(attrs);
}

WGX_DOMNode::WGX_DOMNode(InStore, char* name, size_t length, const char** attrs)
    : name_(name),
      nameLength_(static_cast<uint16_t>(length > 0xFFFF ? 0xFFFF : length)),
      valid_(true),
      nameOwned_(false),
      children_(nullptr, nullptr),
      attributes_(nullptr, destroyAttribute) {
  copyAttributes(attrs);
}

WGX_DOMNode* WGX_DOMNode::make(WGX_XMLStore* store, const char* name, const char** attrs) {
  if (name == nullptr) name = "";
  size_t length = std::strlen(name);
  size_t head = (sizeof(WGX_DOMNode) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  void* storage = store->take(head + length + 1);
  if (storage == nullptr) return nullptr;
  char* copy = static_cast<char*>(storage) + head;
  std::memcpy(copy, name, length + 1);
  return new (storage) WGX_DOMNode(InStore{}, copy, length, attrs);
}

void WGX_DOMNode::copyAttributes(const char** attrs) {
  for (int i = 0; valid_ && attrs != nullptr && attrs[i] != nullptr; i += 2) {
    auto* attribute = new (std::nothrow) WGX_XMLAttribute(attrs[i], attrs[i + 1]);
    if (attribute == nullptr) {
      valid_ = false;
    } else if (!attribute->valid() || attributes_.AppendEntry(attribute) != 0) {
      delete attribute;
      valid_ = false;
    }
  }
}

WGX_DOMNode::~WGX_DOMNode() {
  delete childIter_;  // before the lists they walk
  delete attributeIter_;
  if (nameOwned_) std::free(name_);
  if (valueOwned_) std::free(value_);
}

uint16_t WGX_DOMNode::getNumChildren() {
  uint32_t n = children_.NumEntries();
  return static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n);
}

int WGX_DOMNode::addChild(WGX_DOMNode* child) {
  return children_.AppendEntry(child) == 0 ? WGX_XML_OK : WGX_XML_NOSTORAGE;
}

WGX_DOMNode* WGX_DOMNode::getFirstChild() {
  resetChildIter();
  return getNextChild();
}

WGX_DOMNode* WGX_DOMNode::getNextChild() {
  if (childIter_ == nullptr) childIter_ = new (std::nothrow) LinkedListIter(&children_);
  if (childIter_ == nullptr) return nullptr;
  auto* child = static_cast<WGX_DOMNode*>(childIter_->Next());
  if (child == nullptr) childIter_->Reset();  // the next walk starts at the first child again
  return child;
}

void WGX_DOMNode::resetChildIter() {
  if (childIter_ != nullptr) childIter_->Reset();
}

int WGX_DOMNode::getAttribute(const char* name, const char** value) {
  LinkedListIter iter(&attributes_);
  while (auto* attribute = static_cast<WGX_XMLAttribute*>(iter.Next())) {
    if (std::strcmp(attribute->getName(), name) == 0) {
      if (value != nullptr) *value = attribute->getValue();
      return WGX_XML_OK;
    }
  }
  return WGX_XML_NOTFOUND;
}

int WGX_DOMNode::getNextAttribute(const char** name, const char** value) {
  if (attributeIter_ == nullptr) attributeIter_ = new (std::nothrow) LinkedListIter(&attributes_);
  if (attributeIter_ == nullptr) return WGX_XML_NOSTORAGE;
  auto* attribute = static_cast<WGX_XMLAttribute*>(attributeIter_->Next());
  if (attribute == nullptr) return WGX_XML_NOTFOUND;
  if (name != nullptr) *name = attribute->getName();
  if (value != nullptr) *value = attribute->getValue();
  return WGX_XML_OK;
}

void WGX_DOMNode::resetAttributeListIter() {
  if (attributeIter_ != nullptr) attributeIter_->Reset();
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
    value_ = static_cast<char*>(store->take(needed));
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
