// XML document model: expat parses a text into a tree of WGX_DOMNode elements with
// WGX_XMLAttribute attributes; cursors kept in the document serve searches, array steps and
// child walks; subtrees are copied into fragments and written back out as XML text.
//
// Documents come from the network, so the model never recurses on the machine stack: walks,
// copies, writes and destruction are iterative. A document type declaration is refused
// (no document of this system carries one) and external entities are never loaded.
// A document is used by one thread at a time.
#ifndef WEBSQL_FOUNDATION_XMLXP_H
#define WEBSQL_FOUNDATION_XMLXP_H

#include <cstdint>

#include "foundation/lst.h"

// Results of the model.
enum : int {
  WGX_XML_OK = 0,
  WGX_XML_NOTFOUND = 5,
  WGX_XML_PARSE = 6,
  WGX_XML_NOSTORAGE = 7,
  WGX_XML_NOPARENT = 8,
};

class WGX_XMLAttribute {
 public:
  WGX_XMLAttribute(const char* name, const char* value);
  virtual ~WGX_XMLAttribute();
  WGX_XMLAttribute(const WGX_XMLAttribute&) = delete;
  WGX_XMLAttribute& operator=(const WGX_XMLAttribute&) = delete;

  const char* getName() const { return name_; }
  const char* getValue() const { return value_; }

 private:
  char* name_;   // owned (malloc)
  char* value_;  // owned (malloc)
};

class WGX_DOMNode {
 public:
  // `attrs` is expat's null-terminated name/value array (may be null).
  WGX_DOMNode(const char* name, const char** attrs);
  virtual ~WGX_DOMNode();  // frees name, value and attributes; never the children
  WGX_DOMNode(const WGX_DOMNode&) = delete;
  WGX_DOMNode& operator=(const WGX_DOMNode&) = delete;

  const char* getName() const { return name_; }
  uint16_t getNameLength() const { return nameLength_; }
  const char* getValue() const { return value_; }
  uint32_t getValueLength() const { return valueLength_; }
  WGX_DOMNode* getParent() const { return parent_; }
  void setParent(WGX_DOMNode* parent) { parent_ = parent; }
  uint16_t getNumChildren();
  uint32_t getChildCount() { return children_.NumEntries(); }  // not cut to 16 bits
  int addChild(WGX_DOMNode* child);

  WGX_DOMNode* getFirstChild();  // rewinds the child cursor
  WGX_DOMNode* getNextChild();   // null at the end; the next call starts over
  void resetChildIter();

  int getAttribute(const char* name, const char** value);        // 0 or 5
  int getNextAttribute(const char** name, const char** value);   // 0 or 5 at the end
  void resetAttributeListIter();
  uint32_t getAttributeCount() { return attributes_.NumEntries(); }

  // Appends character data to the value: 0, or 7 when storage fails.
  int appendValue(const char* data, uint32_t length);
  LinkedList* children() { return &children_; }
  LinkedList* attributes() { return &attributes_; }

 private:
  char* name_ = nullptr;          // owned
  uint16_t nameLength_ = 0;
  char* value_ = nullptr;         // owned, may be null
  uint32_t valueLength_ = 0;
  uint32_t valueCapacity_ = 0;
  WGX_DOMNode* parent_ = nullptr;
  LinkedList children_;           // not owning
  LinkedList attributes_;         // owning (WGX_XMLAttribute)
  LinkedListIter childIter_;
  LinkedListIter attributeIter_;
};

class WGX_XML {
 public:
  WGX_XML();
  virtual ~WGX_XML();
  WGX_XML(const WGX_XML&) = delete;
  WGX_XML& operator=(const WGX_XML&) = delete;

  // Parsing and errors.
  int parseMessage(const char* text, uint32_t length);  // 0 or 6
  const char* getParseError() const { return parseError_; }
  int initializeXML() { return 0; }
  int terminateXML() { return 0; }

  // Searching (names compare exactly). parent (WGX_DOMNode*)-1 means any parent.
  int getElementValue(const char* name, const char** value, uint32_t* length,
                      const char** tagName, WGX_DOMNode* parent);
  int testElement(const char* name);
  int testElementImmediate(const char* name);
  int getAttribute(const char* name, const char** value);
  int getAttributeList();
  int getNextAttribute(const char** name, const char** value);
  int getNodeValue(const char** value, uint32_t* length);
  int getNodeValue(WGX_DOMNode* node, const char** value, uint32_t* length);
  int getNodeTagname(const char** name);

  // Arrays of repeated elements.
  int getArray(const char* name, uint32_t* count);
  int getArrayImmediate(const char* name, uint32_t* count, WGX_DOMNode* parent);
  int nextNode();

  // Walking.
  WGX_DOMNode* getFirstChild();
  WGX_DOMNode* getNextChild();
  int getChild();
  int getParent();
  void resetCurrentNode() { selected_ = nullptr; }
  const char* getRootName() const { return rootName_; }
  void setRootName(const char* name);

  // Fragments and text.
  WGX_XML* createFragment(WGX_DOMNode* node);
  WGX_XML* createChildFragment();
  int extractMessage(WGX_DOMNode* node, const char** text, uint32_t* length);
  int extractChildNodeXML(const char** text, uint32_t* length);
  int extractDocumentXML(const char** text, uint32_t* length);

  // Accessors used by callers and tests.
  WGX_DOMNode* getRoot() const { return root_; }
  WGX_DOMNode* getSelected() const { return selected_; }
  void setSelected(WGX_DOMNode* node) { selected_ = node; }
  WGX_DOMNode* getOpenNode() const { return openNode_; }
  uint32_t getXmlLength() const { return xmlLength_; }
  uint32_t getElementCount() { return elements_.NumEntries(); }

  // Parse events (expat handlers and fragment replay call these).
  void startElement(const char* name, const char** attrs);
  void endElement();
  void characterData(const char* data, int length);        // parsed text
  void nativeCharacterData(const char* data, int length);  // text already in native form

 private:
  void recordParseError(void* parser);
  void setParseError(const char* text);
  void clearArray();

  WGX_DOMNode* root_ = nullptr;
  WGX_DOMNode* lastNode_ = nullptr;
  WGX_DOMNode* openNode_ = nullptr;
  WGX_DOMNode* selected_ = nullptr;
  WGX_DOMNode* arrayParent_ = nullptr;
  WGX_DOMNode* childParent_ = nullptr;
  char* rootName_ = nullptr;     // owned
  LinkedList elements_;          // owns the nodes, creation order
  LinkedList fragments_;         // owns the fragments
  LinkedList array_;             // not owning
  LinkedListIter* arrayIter_ = nullptr;
  char* extractText_ = nullptr;  // owned
  char* parseError_ = nullptr;   // owned
  uint32_t xmlLength_ = 0;
  bool failed_ = false;          // a handler refused the document (DOCTYPE, storage)
};

#endif
