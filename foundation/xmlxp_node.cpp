// Elements and attributes of the XML document model: names and values (owned or in the
// document's store), the records of what only some elements need, the chained children
// and attributes with their cursors, attribute lists shared within a store, and the
// amortised growth of element text.
#include <cassert>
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

// Attribute lists longer than this (names and values) are not looked for among the
// shared ones: long values seldom repeat, and a hostile document's would fill the table.
constexpr size_t kLongestSharedList = 512;

// An element's attributes as expat gives them, measured.
struct AttributeList {
  const char** attrs;
  uint32_t count = 0;  // pairs
  size_t textBytes = 0;  // names and values with their terminators
  uint32_t hash = 0;
};

AttributeList measure(const char** attrs) {
  AttributeList list{attrs};
  list.hash = WGX_XMLStore::hashOf(nullptr, 0);
  for (int i = 0; attrs[i] != nullptr; i += 2) {
    size_t name = std::strlen(attrs[i]) + 1;
    size_t value = std::strlen(attrs[i + 1] != nullptr ? attrs[i + 1] : "") + 1;
    if (list.textBytes <= kLongestSharedList) {
      list.hash = WGX_XMLStore::hashOf(attrs[i], name, list.hash);
      list.hash = WGX_XMLStore::hashOf(attrs[i + 1] != nullptr ? attrs[i + 1] : "", value, list.hash);
    }
    list.textBytes += name + value;
    ++list.count;
  }
  return list;
}

// A kept list (its first attribute) holds the same names and values as the key.
bool sameList(const void* object, const void* key) {
  const auto* attribute = static_cast<const WGX_XMLAttribute*>(object);
  const char** attrs = static_cast<const AttributeList*>(key)->attrs;
  for (int i = 0; attribute != nullptr; attribute = attribute->next(), i += 2) {
    const char* value = attrs[i + 1] != nullptr ? attrs[i + 1] : "";
    if (std::strcmp(attribute->getName(), attrs[i]) != 0 || std::strcmp(attribute->getValue(), value) != 0) {
      return false;
    }
  }
  return true;  // the counts are equal already
}

}  // namespace

WGX_XMLAttribute::WGX_XMLAttribute(const char* name, const char* value)
    : name_(copyText(name != nullptr ? name : "", nullptr)),
      value_(copyText(value != nullptr ? value : "", nullptr)) {}

WGX_XMLAttribute::~WGX_XMLAttribute() {
  if (owned_) {
    std::free(const_cast<char*>(name_));
    std::free(const_cast<char*>(value_));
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
  char* copy = copyText(name != nullptr ? name : "", &length);
  name_ = copy;
  nameLength_ = static_cast<uint16_t>(length > 0xFFFF ? 0xFFFF : length);
  flags_ = kNameOwned;
  // A node made by hand takes its record at once: it may get children and attributes.
  if (copy != nullptr && ensureExtra(nullptr, true) != nullptr) flags_ |= kValid;
  copyAttributes(attrs, nullptr);
}

WGX_DOMNode::WGX_DOMNode(InStore, const char* name, size_t length)
    : name_(name), nameLength_(static_cast<uint16_t>(length > 0xFFFF ? 0xFFFF : length)), flags_(kValid) {}

WGX_DOMNode* WGX_DOMNode::make(WGX_XMLStore* store, const char* name, const char** attrs) {
  if (name == nullptr) name = "";
  size_t length = std::strlen(name);
  const char* kept = store->intern(name, length);
  return kept != nullptr ? makeNamed(store, kept, length, attrs) : nullptr;
}

WGX_DOMNode* WGX_DOMNode::makeNamed(WGX_XMLStore* store, const char* internedName, size_t length, const char** attrs) {
  void* storage = store->take(sizeof(WGX_DOMNode), alignof(WGX_DOMNode));
  if (storage == nullptr) return nullptr;
  auto* node = new (storage) WGX_DOMNode(InStore{}, internedName, length);
  if (attrs != nullptr && attrs[0] != nullptr) node->copyAttributes(attrs, store);
  if (!node->valid()) {
    end(node);
    return nullptr;
  }
  return node;
}

WGX_DOMNode::Extra* WGX_DOMNode::ensureExtra(WGX_XMLStore* store, bool withChildren) {
  Extra* old = extra();
  if (old != nullptr && (!withChildren || family() != nullptr)) return old;
  size_t size = withChildren ? sizeof(Family) : sizeof(Extra);
  void* storage = store != nullptr ? store->take(size, alignof(Family)) : std::malloc(size);
  if (storage == nullptr) return nullptr;
  Extra* record = withChildren ? new (storage) Family() : new (storage) Extra();
  if (old != nullptr) {
    *record = *old;  // the Extra part; an old record in a store stays there unused
    if ((flags_ & kExtraOwned) != 0) std::free(old);
  } else {
    record->value = value_;
  }
  extra_ = record;
  flags_ = static_cast<uint8_t>((flags_ & ~kExtraOwned) | kExtra | (withChildren ? kFamily : 0) |
                                (store == nullptr ? kExtraOwned : 0));
  return record;
}

void WGX_DOMNode::copyAttributes(const char** attrs, WGX_XMLStore* store) {
  if (!valid() || attrs == nullptr || attrs[0] == nullptr) return;
  AttributeList list = measure(attrs);
  bool shareable = store != nullptr && list.textBytes <= kLongestSharedList;
  WGX_XMLAttribute* first = nullptr;
  if (shareable) {
    first = static_cast<WGX_XMLAttribute*>(
        store->find(WGX_XMLStore::kAttributeLists, list.hash, list.count, sameList, &list));
  }
  bool made = first == nullptr;
  if (made) {
    // The attributes side by side, their names and values behind them, in one piece;
    // a list to be shared has the tag of its table before it.
    size_t tag = shareable ? sizeof(WGX_XMLStore::KeptTag) : 0;
    static_assert(sizeof(WGX_XMLStore::KeptTag) % alignof(WGX_XMLAttribute) == 0, "attributes stay aligned");
    size_t bytes = tag + sizeof(WGX_XMLAttribute) * list.count + list.textBytes;
    void* storage = store != nullptr ? store->take(bytes, alignof(WGX_XMLAttribute)) : std::malloc(bytes);
    if (storage == nullptr) {
      flags_ = static_cast<uint8_t>(flags_ & ~kValid);
      return;
    }
    if (shareable) *static_cast<WGX_XMLStore::KeptTag*>(storage) = WGX_XMLStore::KeptTag{list.count, list.hash};
    first = reinterpret_cast<WGX_XMLAttribute*>(static_cast<char*>(storage) + tag);
    char* text = reinterpret_cast<char*>(first + list.count);
    for (uint32_t i = 0; i < list.count; ++i) {
      const char* name = attrs[size_t{2} * i];
      const char* value = attrs[2 * i + 1] != nullptr ? attrs[2 * i + 1] : "";
      size_t nameBytes = std::strlen(name) + 1;
      size_t valueBytes = std::strlen(value) + 1;
      std::memcpy(text, name, nameBytes);
      std::memcpy(text + nameBytes, value, valueBytes);
      new (first + i) WGX_XMLAttribute(WGX_XMLAttribute::InStore{}, text, text + nameBytes, i + 1 == list.count);
      text += nameBytes + valueBytes;
    }
    if (shareable) store->keep(WGX_XMLStore::kAttributeLists, first);
  }
  Extra* record = ensureExtra(store, (flags_ & kFamily) != 0);
  if (record == nullptr) {
    if (made && store == nullptr) std::free(first);
    flags_ = static_cast<uint8_t>(flags_ & ~kValid);
    return;
  }
  record->firstAttribute = first;
  record->attributeCount = list.count;
  record->attributeCursor = 0;
  if (made && store == nullptr) flags_ |= kAttributesOwned;
}

WGX_DOMNode::~WGX_DOMNode() {
  // Attributes made side by side own nothing of their own: their piece goes at once.
  if (Extra* record = extra()) {
    if ((flags_ & kAttributesOwned) != 0) std::free(record->firstAttribute);
    if ((flags_ & kValueOwned) != 0) std::free(record->value);
    if ((flags_ & kExtraOwned) != 0) std::free(record);
  } else if ((flags_ & kValueOwned) != 0) {
    std::free(value_);
  }
  if ((flags_ & kNameOwned) != 0) std::free(const_cast<char*>(name_));
}

int WGX_DOMNode::addChild(WGX_DOMNode* child) {
  Family* children = family();
  if (children == nullptr) {
    if (ensureExtra(nullptr, true) == nullptr) return WGX_XML_NOSTORAGE;
    children = family();
  }
  assert((children->firstChild == nullptr) == (children->lastChild == nullptr));
  assert(children->firstChild != nullptr || children->childCount == 0);
  child->nextSibling_ = nullptr;
  if (children->lastChild != nullptr) {
    children->lastChild->nextSibling_ = child;
  } else {
    children->firstChild = child;
  }
  children->lastChild = child;
  ++children->childCount;
  return WGX_XML_OK;
}

WGX_DOMNode* WGX_DOMNode::getFirstChild() {
  resetChildIter();
  return getNextChild();
}

WGX_DOMNode* WGX_DOMNode::getNextChild() {
  Family* children = family();
  if (children == nullptr) return nullptr;
  children->childCursor = children->childCursor != nullptr ? children->childCursor->nextSibling_ : children->firstChild;
  return children->childCursor;  // null at the end, which is where the next walk starts over
}

int WGX_DOMNode::getAttribute(const char* name, const char** value) const {
  for (WGX_XMLAttribute* attribute = firstAttribute(); attribute != nullptr; attribute = attribute->next()) {
    if (std::strcmp(attribute->getName(), name) == 0) {
      if (value != nullptr) *value = attribute->getValue();
      return WGX_XML_OK;
    }
  }
  return WGX_XML_NOTFOUND;
}

int WGX_DOMNode::getNextAttribute(const char** name, const char** value) {
  Extra* record = extra();
  // At the end the cursor stays there until rewound.
  if (record == nullptr || record->attributeCursor >= record->attributeCount) return WGX_XML_NOTFOUND;
  const WGX_XMLAttribute& attribute = record->firstAttribute[record->attributeCursor++];
  if (name != nullptr) *name = attribute.getName();
  if (value != nullptr) *value = attribute.getValue();
  return WGX_XML_OK;
}

int WGX_DOMNode::markTextBeforeChild(WGX_XMLStore* store) {
  (void)store;
  flags_ |= kTextBeforeChild;
  return WGX_XML_OK;
}

void WGX_DOMNode::setValuePointer(char* value) {
  if (extra() != nullptr) {
    extra_->value = value;
  } else {
    value_ = value;
  }
}

char* WGX_DOMNode::emptyValue() {
  static char empty[1] = {'\0'};  // shared by every document, read only in effect
  return empty;
}

int WGX_DOMNode::appendValue(const char* data, uint32_t length, WGX_XMLStore* store) {
  WGX_TRACE_ENTRY;
  uint64_t needed = static_cast<uint64_t>(valueLength_) + length + 1;
  if (needed > UINT32_MAX) {
    WGX_TRACE(TRC_ERROR, "value of \"%s\" would pass 4 GiB", name_);
    return WGX_XML_NOSTORAGE;
  }
  char* value = const_cast<char*>(getValue());
  bool owned = (flags_ & kValueOwned) != 0;
  Family* room = family();
  uint64_t capacity = room != nullptr && room->valueCapacity != 0 ? room->valueCapacity : valueLength_ + 1u;
  if (value == nullptr) capacity = 0;
  if (store != nullptr && !owned && valueLength_ == 0 && needed > capacity) {
    // The first text, usually the whole text, in exactly its size: a text that follows
    // an empty one (blanks dropped before a child) takes new storage of its own size too.
    value = length == 0 ? emptyValue() : static_cast<char*>(store->takeText(needed));
    if (value == nullptr) return WGX_XML_NOSTORAGE;
    setValuePointer(value);
    if (room != nullptr) room->valueCapacity = 0;
  } else if (needed > capacity) {
    // Doubling keeps a text that arrives in many chunks linear in its length; the
    // capacity needs the larger record.
    if (ensureExtra(store, true) == nullptr) return WGX_XML_NOSTORAGE;
    room = family();
    uint64_t grownCapacity = capacity * 2;
    if (grownCapacity < needed) grownCapacity = needed;
    if (grownCapacity > UINT32_MAX) grownCapacity = UINT32_MAX;
    char* grown = nullptr;
    if (owned) {
      grown = static_cast<char*>(std::realloc(value, grownCapacity));
    } else {
      grown = static_cast<char*>(std::malloc(grownCapacity));  // leaves the store's copy behind
      // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker): a value of nonzero length is never null
      if (grown != nullptr && valueLength_ != 0) std::memcpy(grown, value, valueLength_);
    }
    if (grown == nullptr) {
      WGX_TRACE(TRC_ERROR, "no storage for %llu bytes of \"%s\"",
                static_cast<unsigned long long>(grownCapacity), name_);
      return WGX_XML_NOSTORAGE;
    }
    if (store != nullptr) store->note(owned ? grownCapacity - capacity : grownCapacity);
    value = grown;
    room->value = grown;
    room->valueCapacity = static_cast<uint32_t>(grownCapacity);
    flags_ |= kValueOwned;
  }
  if (length == 0) return WGX_XML_OK;  // terminated already (and the empty value is never written)
  std::memcpy(value + valueLength_, data, length);  // NOLINT(clang-analyzer-core.NonNullParamChecker): set on every path
  valueLength_ += length;
  value[valueLength_] = '\0';
  return WGX_XML_OK;
}

void WGX_DOMNode::keepValue(uint32_t from, uint32_t length) {
  char* value = const_cast<char*>(getValue());
  if (value == nullptr || from > valueLength_ || length > valueLength_ - from) return;
  if (from != 0 && length != 0) std::memmove(value, value + from, length);
  // The capacity stays what it was: recorded in the record, or taken as the old length.
  Family* room = family();
  if (room != nullptr && room->valueCapacity == 0 && length < valueLength_) room->valueCapacity = valueLength_ + 1;
  if (length == valueLength_) return;  // terminated already (and the empty value is never written)
  valueLength_ = length;
  value[valueLength_] = '\0';
}
