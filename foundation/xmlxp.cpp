// The XML document: its life cycle, parsing with expat and the parse events that build
// the tree (also replayed by fragment copies).
#include <cassert>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <random>
#include <string>

#include <expat.h>

#include "foundation/xmlxp.h"
#include "platform/base.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("xmlxp");

WGX_DOMNode* const WGX_XML::WGX_ANY_PARENT = reinterpret_cast<WGX_DOMNode*>(~uintptr_t{0});

namespace {

// "line:column: text\n" at the parser's current position.
std::string positioned(XML_Parser parser, const char* text) {
  int line = static_cast<int>(XML_GetCurrentLineNumber(parser));
  int column = static_cast<int>(XML_GetCurrentColumnNumber(parser));
  int n = std::snprintf(nullptr, 0, "%d:%d: %s\n", line, column, text);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  std::snprintf(out.data(), out.size() + 1, "%d:%d: %s\n", line, column, text);
  return out;
}

}  // namespace

// The expat handlers. The parser is passed as the handler argument so that a failing
// event can stop it; the document is the parser's user data.
struct WGX_XMLParserEvents {
  static WGX_XML* document(void* arg) {
    return static_cast<WGX_XML*>(XML_GetUserData(static_cast<XML_Parser>(arg)));
  }
  static void stopOnFailure(void* arg) {
    if (document(arg)->failed_) XML_StopParser(static_cast<XML_Parser>(arg), XML_FALSE);
  }
  static void XMLCALL start(void* arg, const XML_Char* name, const XML_Char** attrs) {
    document(arg)->startElement(name, attrs);
    stopOnFailure(arg);
  }
  static void XMLCALL end(void* arg, const XML_Char*) { document(arg)->endElement(); }
  static void XMLCALL text(void* arg, const XML_Char* data, int length) {
    document(arg)->characterData(data, length);
    stopOnFailure(arg);
  }
  // No document of this system has a document type declaration; entity declarations
  // (expansion bombs, external entities) can only come with one.
  static void XMLCALL doctype(void* arg, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    document(arg)->refused_ = true;
    XML_StopParser(static_cast<XML_Parser>(arg), XML_FALSE);
  }
};

WGX_XML::WGX_XML() = default;

namespace {

WGX_DOMNode* firstLeaf(WGX_DOMNode* node) {
  while (node->firstChildNode() != nullptr) node = node->firstChildNode();
  return node;
}

// Ends every node of the tree under `top`, children before their parent, without
// recursion however deep the tree: a node's next sibling and parent are still alive when
// it ends. The storage goes with the document's store.
void endTree(WGX_DOMNode* top) {
  WGX_DOMNode* node = firstLeaf(top);
  while (node != nullptr) {
    WGX_DOMNode* next = nullptr;
    if (node != top) next = node->nextSibling() != nullptr ? firstLeaf(node->nextSibling()) : node->getParent();
    WGX_DOMNode::end(node);
    node = next;
  }
}

}  // namespace

WGX_XML::~WGX_XML() {
  if (root_ != nullptr) endTree(root_);
  for (WGX_DOMNode* top : tops_) endTree(top);
  if (fragments_ != nullptr) {
    fragments_->Clear();
    delete fragments_;
  }
  if (rootNameOwned_) std::free(const_cast<char*>(rootName_));
  std::free(extractText_);
  std::free(parseError_);
  std::free(pendingText_);
}

void WGX_XML::setParseError(const char* text) {
  std::free(parseError_);
  parseError_ = nullptr;
  if (text != nullptr) {
    size_t n = std::strlen(text);
    parseError_ = static_cast<char*>(std::malloc(n + 1));
    if (parseError_ != nullptr) std::memcpy(parseError_, text, n + 1);
  }
}

void WGX_XML::recordParseError(void* parserArg) {
  WGX_TRACE_ENTRY;
  auto parser = static_cast<XML_Parser>(parserArg);
  enum XML_Error code = XML_GetErrorCode(parser);
  const XML_LChar* message = XML_ErrorString(code);
  if (message != nullptr) {
    std::string error = positioned(parser, message);
    setParseError(error.c_str());
    WGX_TRACE(TRC_ERROR, "%s", error.c_str());
  } else {
    setParseError(nullptr);
    WGX_TRACE(TRC_ERROR, "(unknown message %d)\n", static_cast<int>(code));
  }
}

void WGX_XML::recordOwnError(void* parserArg, const char* text) {
  WGX_TRACE_ENTRY;
  std::string error = parserArg != nullptr ? positioned(static_cast<XML_Parser>(parserArg), text)
                                           : std::string("0:0: ") + text + "\n";
  setParseError(error.c_str());
  WGX_TRACE(TRC_ERROR, "%s", error.c_str());
}

namespace {

// Each thread keeps the expat parser of its last parse and resets it for the next one:
// a parser's creation (its structures, tables and pools) costs more than a small
// document's parse. The parser is out of the slot while a parse uses it. A reset parser
// keeps what the parse grew (a tag for each level of nesting, room for the attributes of
// the widest element, pools as large as its longest texts), so one that parsed a long,
// deep or wide document is freed instead of kept: no thread holds on to that storage.
constexpr uint32_t kLargestKeptParse = 256u * 1024;
constexpr uint32_t kDeepestKeptParse = 256;  // levels of nesting
constexpr uint32_t kWidestKeptParse = 256;   // attributes of one element

struct KeptParser {
  XML_Parser parser = nullptr;
  ~KeptParser() {
    if (parser != nullptr) XML_ParserFree(parser);
  }
};
thread_local KeptParser tKeptParser;

// The salt of expat's name hashes, drawn once per thread: without one, expat draws a new
// salt from the system's random source at every parse (a system call per request). Hash
// floods need a salt one can guess; a thread's secret salt serves as well as one a parse.
unsigned long ThreadHashSalt() {
  thread_local unsigned long salt = [] {
    unsigned long drawn = 0;
    try {
      std::random_device source;
      drawn = static_cast<unsigned long>((static_cast<uint64_t>(source()) << 32) ^ source());
    } catch (const std::exception&) {
      drawn = 0;  // expat then draws its own at each parse
    }
    return drawn;
  }();
  return salt;
}

XML_Parser TakeParser() {
  XML_Parser parser = tKeptParser.parser;
  tKeptParser.parser = nullptr;
  if (parser != nullptr && XML_ParserReset(parser, nullptr) != XML_TRUE) {
    XML_ParserFree(parser);
    parser = nullptr;
  }
  if (parser == nullptr) parser = XML_ParserCreate(nullptr);
  unsigned long salt = ThreadHashSalt();
  if (parser != nullptr && salt != 0) XML_SetHashSalt(parser, salt);
  return parser;
}

void GiveBackParser(XML_Parser parser, bool small) {
  if (small && tKeptParser.parser == nullptr) {
    tKeptParser.parser = parser;
  } else {
    XML_ParserFree(parser);
  }
}

}  // namespace

int WGX_XML::parseMessage(const char* text, uint32_t length) {
  WGX_TRACE_ENTRY;
  if (WGX_TRACING(TRC_FLOW)) TraceEvent(&sTraceUnit, __LINE__, "parseMessage", false, 0);
  xmlLength_ = length;
  failed_ = false;
  refused_ = false;
  tooLarge_ = false;
  openNode_ = nullptr;
  depth_ = deepest_ = widest_ = 0;
  // The bound counts what this document holds already (an earlier parse into it).
  storageLimit_ = getStorageBytes() + kStorageAllowance +
                  (length <= SIZE_MAX / kStorageFactor ? length * kStorageFactor : SIZE_MAX / 2);
  // Answers of rows take two to three times their text: a first block of two and a half
  // times leaves little of it unused, and should it not suffice, forecast() sizes the
  // next one by what the parse took so far (a larger document goes on in blocks of 1 MiB).
  store_.expect(static_cast<size_t>(length) * kExpectedStorageFactor / 2 + kExpectedStorageBase);
  int rc = WGX_XML_OK;
  XML_Parser parser = nullptr;
  if (length >= static_cast<uint32_t>(INT_MAX)) {
    recordOwnError(nullptr, "document too large");
    rc = WGX_XML_PARSE;
  } else if ((parser = TakeParser()) == nullptr) {
    recordOwnError(nullptr, XML_ErrorString(XML_ERROR_NO_MEMORY));
    rc = WGX_XML_PARSE;
  }
  if (rc == WGX_XML_OK) {
    XML_SetUserData(parser, this);
    XML_UseParserAsHandlerArg(parser);
    XML_SetElementHandler(parser, WGX_XMLParserEvents::start, WGX_XMLParserEvents::end);
    XML_SetCharacterDataHandler(parser, WGX_XMLParserEvents::text);
    XML_SetStartDoctypeDeclHandler(parser, WGX_XMLParserEvents::doctype);
    parser_ = parser;
    parseStartBytes_ = static_cast<uint32_t>(store_.bytes() < UINT32_MAX ? store_.bytes() : UINT32_MAX);
    {
      // The whole text is parsed in one call, in place: expat copies only what a
      // non-final call leaves unparsed at its end.
      // Final only for an empty text: end-of-input errors are replaced by the checks below.
      if (XML_Parse(parser, length != 0 ? text : "", static_cast<int>(length), length == 0) != XML_STATUS_OK) {
        if (refused_) {
          recordOwnError(parser, "document type declaration not allowed");
        } else if (tooLarge_) {
          recordOwnError(parser, "document too large: its elements need more storage than 4 times its length");
        } else if (failed_) {
          recordOwnError(parser, XML_ErrorString(XML_ERROR_NO_MEMORY));
        } else {
          recordParseError(parser);
        }
        rc = WGX_XML_PARSE;
      } else if (openNode_ != nullptr) {
        const char* name = openNode_->getName();
        std::string error = "no ending tag for tag name \"";
        error += name;
        error += "\"";
        setParseError(error.c_str());
        WGX_TRACE(TRC_ERROR, "%s", error.c_str());
        rc = WGX_XML_PARSE;
      } else if (root_ == nullptr) {
        // A text cut before its first element would otherwise pass as an empty document.
        recordOwnError(parser, XML_ErrorString(XML_ERROR_NO_ELEMENTS));
        rc = WGX_XML_PARSE;
      }
    }
    parser_ = nullptr;
    GiveBackParser(parser, length <= kLargestKeptParse && deepest_ <= kDeepestKeptParse &&
                               widest_ <= kWidestKeptParse);
  }
  endParse();
  storageLimit_ = SIZE_MAX;  // events replayed later (fragments) are not a parse
  if (WGX_TRACING(TRC_FLOW)) TraceEvent(&sTraceUnit, __LINE__, "parseMessage", true, rc);
  return rc;
}

void WGX_XML::endParse() {
  // A stopped parse leaves the innermost open element's text as it came (the tree built
  // so far stays).
  if (openNode_ != nullptr && pendingLength_ != 0) placeText(openNode_, TextAt::kStop);
  // The pending text is the parse's alone: the document holds none of it afterwards.
  std::free(pendingText_);
  pendingText_ = nullptr;
  pendingLength_ = 0;
  pendingCapacity_ = 0;
  store_.trim();
}

void WGX_XML::setRootName(const char* name) {
  if (rootName_ != nullptr || name == nullptr) return;
  size_t n = std::strlen(name);
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (copy != nullptr) std::memcpy(copy, name, n + 1);
  rootName_ = copy;
  rootNameOwned_ = copy != nullptr;
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

bool allBlank(const char* text, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    if (!isBlank(text[i])) return false;
  }
  return true;
}

}  // namespace

// Near the end of the store's newest block, its next block is sized for the rest of the
// text at the rate the parse took storage so far (a sixteenth more, and 256 bytes), so
// that a document's last block is about as large as what it holds.
void WGX_XML::forecastNext() {
  // Before this parse's first block the estimate of parseMessage stands.
  if (store_.bytes() <= parseStartBytes_) return;
  XML_Index at = XML_GetCurrentByteIndex(static_cast<XML_Parser>(parser_));
  if (at <= 0 || static_cast<uint64_t>(at) >= xmlLength_) return;
  double rate = static_cast<double>(store_.bytes() - store_.room() - parseStartBytes_) / static_cast<double>(at);
  double rest = rate * static_cast<double>(xmlLength_ - static_cast<uint64_t>(at));
  store_.expect(static_cast<size_t>(rest * 1.0625) + 256);
}

// The start tag's name as the store keeps it. The rows of an answer repeat their names in
// the same order, so the name that followed the previous sibling's name last time (or,
// for a first child, the first child of the last element of the parent's name that got
// one) is looked at before the store's table; the guesses are then brought up to date.
// Null when storage fails.
const char* WGX_XML::internedName(const char* name, size_t length) {
  if (name == nullptr || openNode_ == nullptr) return store_.intern(name != nullptr ? name : "", length);
  WGX_DOMNode* previous = openNode_->family()->lastChild;
  // Only names interned in this store have guesses beside them (a node made by hand and
  // linked in has its own copy).
  if ((openNode_->flags_ & WGX_DOMNode::kNameOwned) != 0 ||
      (previous != nullptr && (previous->flags_ & WGX_DOMNode::kNameOwned) != 0)) {
    return store_.intern(name, length);
  }
  const char* kept = nullptr;
  if (previous != nullptr) {
    kept = WGX_XMLStore::linksOf(previous->getName())->next;
  } else if (firstChildOf_ == openNode_->getName()) {
    kept = firstChild_;
  }
  if (kept == nullptr || WGX_XMLStore::linksOf(kept)->tag.length != length || !WGX_XMLStore::SameBytes(kept, name, length)) {
    kept = store_.intern(name, length);
    if (kept == nullptr) return nullptr;
    if (previous != nullptr) WGX_XMLStore::linksOf(previous->getName())->next = kept;
  }
  if (previous == nullptr) {
    firstChildOf_ = openNode_->getName();
    firstChild_ = kept;
  }
  return kept;
}

void WGX_XML::startElement(const char* name, const char** attrs) {
  if (failed_) return;
  forecast();
  size_t length = name != nullptr ? std::strlen(name) : 0;
  if (openNode_ != nullptr) {
    // The parent gets the record of its children before its text is placed, so that the
    // text's mark goes into that record.
    if (openNode_->family() == nullptr && openNode_->ensureExtra(&store_, true) == nullptr) {
      failed_ = true;
      return;
    }
    placeText(openNode_, TextAt::kChild);
    if (failed_) return;
  }
  WGX_DOMNode* node = WGX_DOMNode::makeNamed(&store_, internedName(name, length), length, attrs);
  if (node == nullptr) {
    failed_ = true;
    return;
  }
  if (openNode_ == nullptr && root_ != nullptr) {
    try {
      tops_.push_back(node);
    } catch (const std::bad_alloc&) {
      WGX_DOMNode::end(node);
      failed_ = true;
      return;
    }
  }
  ++elementCount_;
  if (rootName_ == nullptr) rootName_ = node->getName();  // in the store, as long as the document
  if (root_ == nullptr) root_ = node;
  if (openNode_ != nullptr) {
    // The open element got its record above, so adding a child cannot fail.
    [[maybe_unused]] int added = openNode_->addChild(node);
    assert(added == WGX_XML_OK);
    node->setParent(openNode_);
  }
  openNode_ = node;
  if (++depth_ > deepest_) deepest_ = depth_;
  if (node->getAttributeCount() > widest_) widest_ = node->getAttributeCount();
  checkStorage();
}

bool WGX_XML::threadKeepsParser() { return tKeptParser.parser != nullptr; }

void WGX_XML::refuseStorage() {
  WGX_TRACE_ENTRY;
  WGX_TRACE(TRC_ERROR, "document of %u bytes refused: %zu bytes of storage after %u elements", xmlLength_,
            getStorageBytes(), elementCount_);
  tooLarge_ = true;
  failed_ = true;
}

void WGX_XML::endElement() {
  if (openNode_ == nullptr) return;
  assert(depth_ > 0);  // every open element was counted when it started
  --depth_;
  forecast();
  placeText(openNode_, TextAt::kEnd);
  openNode_ = openNode_->getParent();
}

namespace {

// The part [*from, *to) of an element's text that stays (see settleText). `dropBlank`:
// the element has children and no text came before them, so blanks alone are layout.
void keptPart(const char* value, uint32_t length, bool dropBlank, uint32_t* fromOut, uint32_t* toOut) {
  if (!isBlank(value[0]) && !isBlank(value[length - 1])) {  // the usual text: all of it
    *fromOut = 0;
    *toOut = length;
    return;
  }
  if (dropBlank && allBlank(value, length)) {
    *fromOut = *toOut = 0;
    return;
  }
  uint32_t from = 0;
  bool lineEnd = false;
  for (; from < length && isBlank(value[from]); ++from) lineEnd = lineEnd || isLineEnd(value[from]);
  if (!lineEnd) from = 0;
  uint32_t to = length;
  lineEnd = false;
  for (; to > from && isBlank(value[to - 1]); --to) lineEnd = lineEnd || isLineEnd(value[to - 1]);
  if (!lineEnd) to = length;
  if (to < from) to = from;  // only blanks: `from` took them all
  *fromOut = from;
  *toOut = to;
}

}  // namespace

// The text gathered since the element's last tag. Before a child: blanks and line ends
// alone are layout and go (the element still has a text, empty); real text stays (mixed
// content) and so does all that follows it. At the end tag the element's whole text is
// settled; the usual leaf's text goes to the store once, in exactly the size it keeps.
void WGX_XML::placeText(WGX_DOMNode* node, TextAt at) {
  WGX_TRACE_ENTRY;
  if (pendingLength_ == 0) {
    if (at == TextAt::kEnd && node->getValueLength() != 0) settleText(node);
    return;
  }
  const char* text = pendingText_;
  uint32_t length = pendingLength_;
  int rc = WGX_XML_OK;
  if (at == TextAt::kStop) {
    rc = node->appendValue(text, length, &store_);
  } else if (at == TextAt::kChild) {
    if (node->hasTextBeforeChild()) {
      rc = node->appendValue(text, length, &store_);
    } else if (!allBlank(text, length)) {
      rc = node->appendValue(text, length, &store_);
      if (rc == WGX_XML_OK) rc = node->markTextBeforeChild(&store_);
    } else if (node->getValue() == nullptr) {
      rc = node->appendValue("", 0, &store_);
    }
  } else if (node->getValueLength() != 0 || node->hasTextBeforeChild()) {
    rc = node->appendValue(text, length, &store_);
    if (rc == WGX_XML_OK) settleText(node);
  } else {
    uint32_t from = 0;
    uint32_t to = 0;
    keptPart(text, length, node->getChildCount() != 0, &from, &to);
    if (node->getValue() == nullptr) {
      // The usual leaf: its text goes to the store once, in its size (an empty one is
      // the shared empty value).
      uint32_t kept = to - from;
      char* value = kept == 0 ? WGX_DOMNode::emptyValue() : static_cast<char*>(store_.takeText(kept + 1));
      if (value == nullptr) {
        rc = WGX_XML_NOSTORAGE;
      } else {
        if (kept != 0) {
          std::memcpy(value, text + from, kept);
          value[kept] = '\0';
        }
        node->setValuePointer(value);
        node->valueLength_ = kept;
      }
    } else if (to != from) {
      rc = node->appendValue(text + from, to - from, &store_);
    }
    if (rc == WGX_XML_OK && WGX_TRACING(TRC_DETAIL)) traceText(node);
  }
  pendingLength_ = 0;
  if (rc != WGX_XML_OK) failed_ = true;
}

// The element's own text, complete at its end tag. Blanks and line ends alone after its
// last child are layout and go. Of the rest, a run of blanks at the start or the end that
// holds a line end is layout too (the text written on lines of its own, indented) and
// goes; every other character stays as sent, plain blanks at either end included.
void WGX_XML::settleText(WGX_DOMNode* node) {
  WGX_TRACE_ENTRY;
  uint32_t length = node->getValueLength();
  if (length == 0) return;
  uint32_t from = 0;
  uint32_t to = 0;
  keptPart(node->getValue(), length, node->getChildCount() != 0 && !node->hasTextBeforeChild(), &from, &to);
  if (from != 0 || to != length) node->keepValue(from, to - from);
  if (WGX_TRACING(TRC_DETAIL)) traceText(node);
}

void WGX_XML::traceText(WGX_DOMNode* node) {
  if (node->getValueLength() != 0) {
    const char* name = node->getName();
    if (TraceIsSecretElement(name)) {
      TracePrintf(&sTraceUnit, __LINE__, "\"%s\" set to \"xxxxxxx\" ", name);
    } else {
      TracePrintf(&sTraceUnit, __LINE__, "\"%s\" set to \"%.*s\"", name, static_cast<int>(node->getValueLength()),
                  node->getValue());
    }
  }
}

// Text goes to the innermost open element: an element's text is what stands between its
// tags outside its children, in every chunk expat hands over (references split chunks).
void WGX_XML::storeValue(const char* data, int length) {
  if (failed_ || openNode_ == nullptr || length <= 0) return;
  auto n = static_cast<uint32_t>(length);
  if (n > pendingCapacity_ - pendingLength_ && !growPending(n)) {
    failed_ = true;
    return;
  }
  std::memcpy(pendingText_ + pendingLength_, data, n);
  pendingLength_ += n;
}

// Room for `more` bytes of pending text (doubling): false when there is none, or the text
// would pass 4 GiB.
bool WGX_XML::growPending(uint32_t more) {
  WGX_TRACE_ENTRY;
  uint64_t needed = static_cast<uint64_t>(pendingLength_) + more;
  if (needed >= UINT32_MAX) {
    WGX_TRACE(TRC_ERROR, "value of \"%s\" would pass 4 GiB", openNode_->getName());
    return false;
  }
  uint64_t capacity = pendingCapacity_ < 128 ? 128 : static_cast<uint64_t>(pendingCapacity_) * 2;
  if (capacity < needed) capacity = needed;
  if (capacity >= UINT32_MAX) capacity = UINT32_MAX - 1;
  auto* grown = static_cast<char*>(std::realloc(pendingText_, capacity));
  if (grown == nullptr) return false;
  pendingText_ = grown;
  pendingCapacity_ = static_cast<uint32_t>(capacity);
  checkStorage();  // the pending text counts against the bound
  return !failed_;
}

void WGX_XML::characterData(const char* data, int length) { storeValue(data, length); }

void WGX_XML::nativeCharacterData(const char* data, int length) { storeValue(data, length); }

int WGX_XML::getChild() {
  if (openNode_ == nullptr) return WGX_XML_NOSTORAGE;
  WGX_DOMNode* child = openNode_->getNextChild();
  if (child == nullptr) return WGX_XML_NOSTORAGE;
  openNode_ = child;
  return WGX_XML_OK;
}

int WGX_XML::getParent() {
  if (openNode_ == nullptr || openNode_->getParent() == nullptr) return WGX_XML_NOPARENT;
  openNode_ = openNode_->getParent();
  return WGX_XML_OK;
}
