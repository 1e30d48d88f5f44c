// XML document model: expat parses a text into a tree of WGX_DOMNode elements with
// WGX_XMLAttribute attributes; the document's cursor (WGX_XMLCursor, xmlxp_cursor.h)
// serves searches, array steps and child walks; subtrees are copied into fragments and
// written back out as XML text.
//
// Documents come from the network, so the model never recurses on the machine stack: walks,
// copies, writes and destruction are iterative. A document type declaration is refused
// (no document of this system carries one, and entity attacks start there), so no entity
// can be declared and no external entity is ever loaded. The storage a parse takes is
// bounded by the length of its text (see parseMessage), so that a flood of tiny elements
// is refused instead of taking dozens of times its size.
// A document is used by one thread at a time; its lists take no lock.
//
// Ownership: a document owns every node it created, every fragment made from it and its
// texts. A document's nodes stand in its store with their names and attribute lists (each
// kept once per document) and their texts; a node made by hand owns its name, value and
// attributes. No node owns its children. Texts handed out by queries are borrowed and
// stay valid until the document is destroyed (the text of extractMessage until the next
// extractMessage).
#ifndef WEBSQL_FOUNDATION_XMLXP_H
#define WEBSQL_FOUNDATION_XMLXP_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/lst.h"
#include "foundation/xmlxp_cursor.h"

// Results of the model.
enum : int {
  WGX_XML_OK = 0,
  WGX_XML_NOTFOUND = 5,   // not found / nothing there
  WGX_XML_PARSE = 6,      // parse failure
  WGX_XML_NOSTORAGE = 7,  // no array, no storage, no further child
  WGX_XML_NOPARENT = 8,   // no parent
};

// Storage of one document for what lives exactly as long as the document: its nodes with
// their names and attributes, and the texts of its nodes. Parsing makes a node for every
// start tag, so taking that storage in blocks, released all at once with the document,
// keeps the allocator out of the parse. Nothing taken is released before the store ends.
// Blocks grow from 8 KiB (or from the size expect() names) to 1 MiB; blocks of 1 MiB and
// more are mapped from the system and unmapped again, so that the storage of a large
// document returns to the system when the document ends, and trim() gives back the pages
// a mapped block left unused. Up to 8 MiB of them are kept for later documents in the
// process (a large document would otherwise fault in every page afresh). Names are kept
// once per store (intern). A store belongs to one thread; the cache it shares with other
// stores takes a lock.
class WGX_XMLStore {
 public:
  WGX_XMLStore() = default;
  ~WGX_XMLStore();  // releases every block
  WGX_XMLStore(const WGX_XMLStore&) = delete;
  WGX_XMLStore& operator=(const WGX_XMLStore&) = delete;

  // `bytes` of storage aligned for any object, or to `align` (a power of two no larger);
  // null when no block can be had.
  void* take(size_t bytes, size_t align = alignof(std::max_align_t));
  // `bytes` of storage for characters (no alignment); null when no block can be had.
  void* takeText(size_t bytes);
  // A terminated copy of `length` bytes of `name` in the store, the same copy for every
  // equal name (up to kKeptPerTable different names; later ones are copied each time);
  // null when storage fails.
  const char* intern(const char* name, size_t length);
  // What stands right before an object kept in a table: its length (in its own terms)
  // and hash. find() and keep() read it there.
  struct KeptTag {
    uint32_t length;
    uint32_t hash;
  };
  // Before each name intern() gives stand what its elements were followed by last time:
  // the name of their next sibling (a parse's guess for the names to come, which the rows
  // of an answer repeat), and the name's length and hash.
  struct NameLinks {
    const char* next;
    KeptTag tag;
  };
  static NameLinks* linksOf(const char* internedName) {
    return reinterpret_cast<NameLinks*>(const_cast<char*>(internedName)) - 1;
  }
  // Equal bytes, eight at a time (names are short; a call to memcmp would cost more).
  static bool SameBytes(const char* a, const char* b, size_t length) {
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return false;
    }
    for (; i < length; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  // Things kept once per store (names, attribute lists), each table holding at most
  // kKeptPerTable of them, each object right behind its KeptTag: find() gives the object
  // kept under `hash` and `length` for which same(object, key) holds, or null; keep()
  // adds one (false when the table is full or storage fails: the caller then keeps its
  // object to itself).
  enum : unsigned { kNames = 0, kAttributeLists = 1 };
  static constexpr uint32_t kKeptPerTable = 4096;
  void* find(unsigned table, uint32_t hash, uint32_t length, bool (*same)(const void* object, const void* key),
             const void* key) const;
  bool keep(unsigned table, void* object);
  // The hash find() and keep() take: of `length` bytes of `text`, continuing `seed`.
  static uint32_t hashOf(const char* text, size_t length, uint32_t seed = 2166136261u);
  // About `bytes` will be taken next (a parse's estimate from its text): the next block is
  // sized for them (in steps of 256 bytes, within 1 KiB and 1 MiB) instead of by the
  // doubling; should they not suffice, the block after it has a third of that size, and
  // the doubling goes on from there (a wrong estimate costs little more than the storage
  // taken).
  void expect(size_t bytes);
  // Gives the unused whole pages of the newest mapped block back to the system (after a
  // parse: nothing more is taken from it in the usual case). Later pieces come from new
  // blocks.
  void trim();
  // Bytes the newest block still has free (0 without a block).
  size_t room() const {
    return blocks_ != nullptr && blocks_->mapped != kHoledBlock ? blocks_->top - blocks_->used : 0;
  }
  // Heap storage the document's nodes took beside the store (grown texts), counted in bytes().
  void note(size_t heapBytes) { heap_ += heapBytes; }
  // Every byte the document holds: its blocks with their headers, and what note() counted.
  size_t bytes() const { return blockBytes_ + heap_; }
  // The part of bytes() in blocks mapped from the system rather than taken from the heap.
  size_t mappedBytes() const { return mappedBytes_; }
  // Bytes of blocks kept in the process for later documents (at most 8 MiB).
  static size_t cachedBytes();

 private:
  // Objects are handed out from a block's start upwards, texts from its end downwards,
  // so that texts need no padding between them and the objects around them.
  // A block is smaller than 4 GiB (a piece is at most a parse's text, below 2 GiB).
  struct Block {
    Block* next;      // the block taken before this one
    uint32_t size;    // usable bytes after the header
    uint32_t used;    // bytes handed out for objects, from the start
    uint32_t top;     // start of the bytes handed out for texts, which end at `size`
    uint32_t mapped;  // kHeapBlock, kMappedBlock, or kHoledBlock (mapped, trim() unmapped its middle)
  };
  enum : uint32_t { kHeapBlock = 0, kMappedBlock = 1, kHoledBlock = 2 };
  struct Table {  // open addressing, its slots (the objects, null: free) in the store
    void** slots = nullptr;
    uint32_t size = 0;  // a power of two, or 0 before the first
    uint32_t count = 0;
  };
  void* piece(size_t bytes, size_t align);
  bool grow(Table* table);
  static Block* newBlock(size_t size);
  static void releaseBlock(Block* block);
  static void holeOf(const Block* block, size_t* from, size_t* to);

  Block* blocks_ = nullptr;  // newest first
  uint32_t nextSize_ = 8192;  // usable size of the next block (doubles up to a limit)
  uint32_t followSize_ = 0;   // when not 0, the size of the block after that (see expect())
  size_t blockBytes_ = 0;    // bytes of every block held, headers included
  size_t mappedBytes_ = 0;   // the mapped part of blockBytes_
  size_t heap_ = 0;          // see note()
  Table tables_[2];         // kNames, kAttributeLists
  char* empty_ = nullptr;    // the empty name
};

// One attribute: name and value. Made with the constructor it owns copies of both (malloc);
// made in a store (make) both stand in the store. The attributes of a node are chained in
// document order; a node's attributes stand side by side, and elements with the same
// attributes (a column's `dt="number"` on every row) share one list in their store.
class WGX_XMLAttribute {
 public:
  WGX_XMLAttribute(const char* name, const char* value);
  ~WGX_XMLAttribute();
  WGX_XMLAttribute(const WGX_XMLAttribute&) = delete;
  WGX_XMLAttribute& operator=(const WGX_XMLAttribute&) = delete;
  // An attribute in `store`, ended with end(), never deleted; null when storage fails.
  static WGX_XMLAttribute* make(WGX_XMLStore* store, const char* name, const char* value);
  static void end(WGX_XMLAttribute* attribute) { attribute->~WGX_XMLAttribute(); }

  bool valid() const { return name_ != nullptr && value_ != nullptr; }  // false: storage failed
  const char* getName() const { return name_; }
  const char* getValue() const { return value_; }
  // The node's next attribute, or null: a node's attributes stand side by side.
  WGX_XMLAttribute* next() const { return last_ ? nullptr : const_cast<WGX_XMLAttribute*>(this + 1); }

 private:
  friend class WGX_DOMNode;
  struct InStore {};
  WGX_XMLAttribute(InStore, const char* name, const char* value) : name_(name), value_(value), owned_(false) {}
  // Attributes made side by side are not last but the final one.
  WGX_XMLAttribute(InStore, const char* name, const char* value, bool last)
      : name_(name), value_(value), owned_(false), last_(last) {}

  const char* name_;                  // owned (malloc) when owned_
  const char* value_;                 // owned (malloc) when owned_
  bool owned_ = true;
  bool last_ = true;                  // no attribute of the node follows
};

// One element. Its children are chained in document order (first child, next sibling);
// the node does not own them. A parse makes one node per start tag, and most of them are
// leaves (a column of a row: a name and a short text), so a node holds only what every
// element needs: its name (kept once per store), its parent and next sibling, its text and
// the text's length (40 bytes). What only some elements need stands in a record of its
// own: attributes and their cursor (Extra, 24 bytes), and for an element with children
// or a text grown in pieces also the children, their cursor and the text's room
// (Family, 56 bytes).
class WGX_DOMNode {
 public:
  // `attrs` is expat's null-terminated name/value array (may be null). Check valid():
  // false when storage for the name or an attribute could not be had.
  WGX_DOMNode(const char* name, const char** attrs);
  ~WGX_DOMNode();  // frees what it owns (name, value, attributes, record); never the children
  // A node made in `store` with its name and attributes there; null when storage fails.
  // Such a node is ended with end(), never deleted: its storage goes with the store.
  static WGX_DOMNode* make(WGX_XMLStore* store, const char* name, const char** attrs);
  static void end(WGX_DOMNode* node) { node->~WGX_DOMNode(); }
  WGX_DOMNode(const WGX_DOMNode&) = delete;
  WGX_DOMNode& operator=(const WGX_DOMNode&) = delete;

  bool valid() const { return (flags_ & kValid) != 0; }
  const char* getName() const { return name_; }
  // Length of the name, held at 65535 for longer names: never size anything with it.
  uint16_t getNameLength() const { return nameLength_; }
  const char* getValue() const { return extra() != nullptr ? extra_->value : value_; }  // null while no text
  uint32_t getValueLength() const { return valueLength_; }
  WGX_DOMNode* getParent() const { return parent_; }
  void setParent(WGX_DOMNode* parent) { parent_ = parent; }
  // Number of children, held at 65535 for more: never size anything with it.
  uint16_t getNumChildren() const {
    uint32_t count = getChildCount();
    return static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count);
  }
  uint32_t getChildCount() const { return family() != nullptr ? family()->childCount : 0; }  // the full count
  // Appends `child` (not yet a child of any node) to the children: 0, or 7 when the node
  // had no children yet and no storage for their record could be had.
  [[nodiscard]] int addChild(WGX_DOMNode* child);
  // The children in order without touching the cursor: firstChildNode(), then nextSibling().
  WGX_DOMNode* firstChildNode() const { return family() != nullptr ? family()->firstChild : nullptr; }
  WGX_DOMNode* nextSibling() const { return nextSibling_; }

  WGX_DOMNode* getFirstChild();  // rewinds the child cursor; null without children
  WGX_DOMNode* getNextChild();   // null at the end; the call after that starts over
  void resetChildIter() {
    if (family() != nullptr) family()->childCursor = nullptr;
  }

  [[nodiscard]] int getAttribute(const char* name, const char** value) const;  // 0 or 5
  [[nodiscard]] int getNextAttribute(const char** name, const char** value);   // 0, or 5 at the end
  void resetAttributeListIter() {
    if (extra() != nullptr) extra_->attributeCursor = 0;
  }
  uint32_t getAttributeCount() const { return extra() != nullptr ? extra_->attributeCount : 0; }
  WGX_XMLAttribute* firstAttribute() const { return extra() != nullptr ? extra_->firstAttribute : nullptr; }

  // Appends character data to the value (amortised growth, always terminated):
  // 0, or 7 when storage fails or the value would pass 4 GiB (the value is unchanged).
  // With a store, the first text (and a text that follows an empty one) is kept there in
  // exactly its size; growth beyond it always moves to storage of the node's own, which
  // the store counts (note()).
  [[nodiscard]] int appendValue(const char* data, uint32_t length, WGX_XMLStore* store = nullptr);
  // Keeps `length` bytes of the value from byte `from` on (within the value; terminated).
  void keepValue(uint32_t from, uint32_t length);
  // Set while parsing once text other than blanks and line ends came before a child.
  bool hasTextBeforeChild() const { return (flags_ & kTextBeforeChild) != 0; }
  // Marks that: 0 (`store` is not needed).
  int markTextBeforeChild(WGX_XMLStore* store = nullptr);

 private:
  friend class WGX_XML;
  // What only some elements need. It is in the node's store, or owned by the node
  // (kExtraOwned) for a node made by hand or a record made without a store.
  struct Extra {
    char* value;                       // the text (null while none), see kValueOwned
    WGX_XMLAttribute* firstAttribute;  // attributeCount side by side; see kAttributesOwned
    uint32_t attributeCount;
    uint32_t attributeCursor;          // attributes getNextAttribute gave since the rewind
  };
  struct Family : Extra {              // an element with children, or with a text grown in pieces
    WGX_DOMNode* firstChild;           // not owned, nor the others
    WGX_DOMNode* lastChild;
    WGX_DOMNode* childCursor;          // the child getNextChild gave last, null before the first
    uint32_t childCount;
    uint32_t valueCapacity;            // bytes allocated for value (0: its text and terminator)
  };
  enum : uint8_t {
    kValid = 1,        // name and every attribute were stored
    kExtra = 2,        // extra_ stands in the slot, the value in it
    kFamily = 4,       // extra_ is a Family
    kNameOwned = 8,    // name_ is freed with the node
    kValueOwned = 16,  // the value is freed with the node (else it is in a store)
    kExtraOwned = 32,  // extra_ is freed with the node (else it is in a store)
    kAttributesOwned = 64,  // the attributes are one heap piece, freed with the node
    kTextBeforeChild = 128,  // see hasTextBeforeChild()
  };
  struct InStore {};  // selects the constructor of make()
  WGX_DOMNode(InStore, const char* name, size_t length);
  // make() with the name interned in `store` already.
  static WGX_DOMNode* makeNamed(WGX_XMLStore* store, const char* internedName, size_t length, const char** attrs);
  Extra* extra() const { return (flags_ & kExtra) != 0 ? extra_ : nullptr; }
  Family* family() const { return (flags_ & kFamily) != 0 ? static_cast<Family*>(extra_) : nullptr; }
  // The node's record (with room for children when `withChildren`), made in `store`, or
  // on the heap without one, when it has none of that kind yet; null when storage fails.
  Extra* ensureExtra(WGX_XMLStore* store, bool withChildren);
  void copyAttributes(const char** attrs, WGX_XMLStore* store);
  void setValuePointer(char* value);
  // The text of every empty value: nothing is ever written to it (its terminator is there).
  static char* emptyValue();

  const char* name_ = nullptr;          // interned in a store, or owned (kNameOwned)
  WGX_DOMNode* parent_ = nullptr;
  WGX_DOMNode* nextSibling_ = nullptr;  // not owned
  union {
    char* value_ = nullptr;             // without a record: the text, terminated; may be null
    Extra* extra_;                      // with one (kExtra)
  };
  uint32_t valueLength_ = 0;            // bytes of the value before the terminator
  uint16_t nameLength_ = 0;             // strlen(name_), held at 65535
  uint8_t flags_ = 0;                   // k... above
};

struct WGX_XMLParserEvents;  // the expat handlers (xmlxp.cpp)

// A parsed document with its cursors (see the class comment at the top of this file).
class WGX_XML {
 public:
  WGX_XML();
  virtual ~WGX_XML();
  WGX_XML(const WGX_XML&) = delete;
  WGX_XML& operator=(const WGX_XML&) = delete;

  // Parses `length` bytes of `text` (no terminator needed) into this document.
  // 0, or 6 with the error text in getParseError(): malformed text, an element never
  // closed ("no ending tag for tag name \"a\""), a text without any element, a document
  // type declaration, no storage, or a document whose elements would take more storage
  // than kStorageFactor times its length plus kStorageAllowance ("document too large";
  // isTooLarge() then tells). The tree built so far stays in every case.
  [[nodiscard]] int parseMessage(const char* text, uint32_t length);
  bool isTooLarge() const { return tooLarge_; }  // the last parse was refused for its storage
  // The bound of a parse's storage: a text of n bytes may take kStorageFactor * n +
  // kStorageAllowance bytes (its nodes, names, attributes and texts). An element costs
  // 40 bytes and its text (56 more with children, 24 more with attributes), so this
  // refuses floods of tiny elements while documents of real content, and any small
  // document, pass.
  static constexpr size_t kStorageFactor = 4;
  static constexpr size_t kStorageAllowance = size_t{16} * 1024 * 1024;
  // What the document holds now: its store (blocks and grown texts) and the text of the
  // open element a parse holds until that element's next tag.
  size_t getStorageBytes() const { return store_.bytes() + pendingCapacity_; }
  // The part of getStorageBytes() in storage mapped from the system instead of the heap.
  size_t getMappedStorageBytes() const { return store_.mappedBytes(); }
  // True when this thread keeps an expat parser for its next parse: only one that parsed
  // a short, shallow and narrow document is kept (a reset parser keeps what it grew).
  static bool threadKeepsParser();
  const char* getParseError() const { return parseError_; }  // "line:column: text\n" or null
  int initializeXML() { return 0; }
  int terminateXML() { return 0; }

  // Queries through the document's cursor (foundation/xmlxp_cursor.h, where each is
  // described); WGX_ANY_PARENT is the cursor's kAnyParent.
  [[nodiscard]] int getElementValue(const char* name, const char** value, uint32_t* length,
                                    const char** tagName, WGX_DOMNode* parent) {
    return cursor_.getElementValue(name, value, length, tagName, parent);
  }
  [[nodiscard]] int testElement(const char* name) { return cursor_.testElement(name); }
  [[nodiscard]] int testElementImmediate(const char* name) { return cursor_.testElementImmediate(name); }
  [[nodiscard]] int getAttribute(const char* name, const char** value) { return cursor_.getAttribute(name, value); }
  [[nodiscard]] int getAttributeList() { return cursor_.getAttributeList(); }
  [[nodiscard]] int getNextAttribute(const char** name, const char** value) {
    return cursor_.getNextAttribute(name, value);
  }
  [[nodiscard]] int getNodeValue(const char** value, uint32_t* length) { return cursor_.getNodeValue(value, length); }
  [[nodiscard]] int getNodeValue(WGX_DOMNode* node, const char** value, uint32_t* length) {
    return WGX_XMLCursor::getNodeValue(node, value, length);
  }
  [[nodiscard]] int getNodeTagname(const char** name) { return cursor_.getNodeTagname(name); }
  [[nodiscard]] int getArray(const char* name, uint32_t* count) { return cursor_.getArray(name, count); }
  [[nodiscard]] int getArrayImmediate(const char* name, uint32_t* count = nullptr, WGX_DOMNode* parent = nullptr) {
    return cursor_.getArrayImmediate(name, count, parent);
  }
  [[nodiscard]] int nextNode() { return cursor_.nextNode(); }
  WGX_DOMNode* getFirstChild() { return cursor_.getFirstChild(); }
  WGX_DOMNode* getNextChild() { return cursor_.getNextChild(); }

  // Moving the open node (see openNode_), apart from the cursor.
  [[nodiscard]] int getChild();                // open node moves to its next child: 0, or 7 when none
  [[nodiscard]] int getParent();               // open node moves to its parent: 0, or 8 when none
  void resetCurrentNode() { cursor_.setSelected(nullptr); }
  const char* getRootName() const { return rootName_; }
  void setRootName(const char* name);  // stores a copy when no name is set yet

  // Fragments and text.
  // A new document (owned by this one) holding a copy of node's subtree, the selected
  // node's when node is null; null when there is nothing to copy or storage fails.
  WGX_XML* createFragment(WGX_DOMNode* node);
  WGX_XML* createChildFragment();  // fragment of what getFirstChild returns
  // Writes node's subtree as XML text, nothing between elements. Names are written as
  // stored; in text &, <, > and carriage returns are escaped, in attribute values also
  // quotes, line feeds and tabs, so that parsing the text gives every value back. The
  // text is owned by this document until the next call. 0; 5 for a null node; 7 no storage.
  [[nodiscard]] int extractMessage(WGX_DOMNode* node, const char** text, uint32_t* length);
  [[nodiscard]] int extractChildNodeXML(const char** text, uint32_t* length);  // of getFirstChild's node
  [[nodiscard]] int extractDocumentXML(const char** text, uint32_t* length);   // of the document element

  // Accessors used by callers and tests.
  WGX_DOMNode* getRoot() const { return root_; }
  WGX_DOMNode* getSelected() const { return cursor_.getSelected(); }
  void setSelected(WGX_DOMNode* node) { cursor_.setSelected(node); }
  WGX_DOMNode* getOpenNode() const { return openNode_; }
  uint32_t getXmlLength() const { return xmlLength_; }
  uint32_t getElementCount() const { return elementCount_; }

  // Parse events (the expat handlers and the fragment replay call these). A failing event
  // (no storage) marks the document failed; parseMessage then reports it.
  void startElement(const char* name, const char** attrs);
  void endElement();
  void characterData(const char* data, int length);        // parsed text
  void nativeCharacterData(const char* data, int length);  // text already in native form

  static WGX_DOMNode* const WGX_ANY_PARENT;  // (WGX_DOMNode*)-1

 private:
  friend struct WGX_XMLParserEvents;
  void recordParseError(void* parser);
  void recordOwnError(void* parser, const char* text);
  void setParseError(const char* text);
  void storeValue(const char* data, int length);
  const char* internedName(const char* name, size_t length);
  bool growPending(uint32_t more);
  // The open element's text gathered since its last tag goes to it: before a child starts
  // (`child`), at its end tag, or as it stands when a parse stops.
  enum class TextAt { kChild, kEnd, kStop };
  void placeText(WGX_DOMNode* node, TextAt at);
  void settleText(WGX_DOMNode* node);
  void traceText(WGX_DOMNode* node);  // the text's trace line (the caller checks the level)
  void endParse();      // the stopped parse's text placed, its leftovers given back
  // Near the end of the store's newest block, sizes its next block for the rest of the
  // running parse.
  void forecast() {
    if (store_.room() < kForecastRoom && parser_ != nullptr) forecastNext();
  }
  void forecastNext();
  static constexpr size_t kExpectedStorageFactor = 5;  // halves, see parseMessage
  static constexpr size_t kExpectedStorageBase = 448;   // bytes, see parseMessage
  static constexpr size_t kForecastRoom = 512;  // forecast() looks ahead with less room than this
  // Marks the parse failed and too large past the bound.
  void checkStorage() {
    if (getStorageBytes() > storageLimit_ && !tooLarge_) refuseStorage();
  }
  void refuseStorage();

  WGX_DOMNode* root_ = nullptr;         // the document element
  WGX_DOMNode* openNode_ = nullptr;     // innermost open element, its text arrives; later getChild's cursor
  const char* rootName_ = nullptr;      // owned when rootNameOwned_, else the root's name in store_
  WGX_XMLStore store_;                  // the nodes' storage; ends after the nodes
  // The elements without a parent, in creation order: the document element (root_), and
  // in tops_ the document element of any later parse into this document. Every node of the
  // document is in the tree of one of them; creation order is their trees' document order,
  // one after the other. The document ends every node (they stand in store_).
  std::vector<WGX_DOMNode*> tops_;
  LinkedList* fragments_ = nullptr;     // owned, owns the fragments; made with the first
  WGX_XMLCursor cursor_{&root_, &tops_};  // the selection, arrays and child walks

  size_t storageLimit_ = SIZE_MAX;      // bound of the running parse
  // The open element's text since its last tag, placed by placeText: blanks between
  // children and layout around a text never reach the store. Counted in getStorageBytes.
  char* pendingText_ = nullptr;         // owned (malloc), pendingCapacity_ bytes
  char* extractText_ = nullptr;         // owned, sized to the text written
  char* parseError_ = nullptr;          // owned
  void* parser_ = nullptr;              // the running parse's expat parser, else null
  // The guess for the name of a first child: the name of the last element that got a
  // first child, and that child's (both in store_).
  const char* firstChildOf_ = nullptr;
  const char* firstChild_ = nullptr;
  uint32_t parseStartBytes_ = 0;        // store bytes when the running parse began (held at 4 GiB)
  uint32_t pendingLength_ = 0;
  uint32_t pendingCapacity_ = 0;
  uint32_t elementCount_ = 0;
  uint32_t xmlLength_ = 0;              // length of the text last parsed
  uint32_t depth_ = 0;                  // open elements of the running parse
  uint32_t deepest_ = 0;                // the most open at once
  uint32_t widest_ = 0;                 // the most attributes of one element
  bool failed_ = false;                 // an event ran out of storage
  bool refused_ = false;                // a document type declaration was met
  bool tooLarge_ = false;               // the storage passed storageLimit_
  bool rootNameOwned_ = false;          // see rootName_
};

#endif
