// Element names as SOAP clients write them. Client libraries put the envelope under a
// prefix of their choice (or make its namespace the default one) and the method element and
// its elements under a namespace of their own; the XML model keeps names as written, so
// the SOAP parser resolves prefixes through the xmlns attributes here and finds a method's
// elements by their local names, within the method element only.
#ifndef WEBSQL_REQUESTS_PRS_NAMES_H
#define WEBSQL_REQUESTS_PRS_NAMES_H

#include <vector>

#include "foundation/lst.h"

class WGX_DOMNode;

// The SOAP 1.1 envelope namespace.
extern const char* const WSQL_SOAP_ENVELOPE_NS;

// The local part of an element or attribute name: the text after its prefix
// ("ns0:QW_Get" gives "QW_Get"), the name itself when it has none. Points into `name`.
const char* WSQL_LocalName(const char* name);

// The namespace that the name of `node` is in: the value of the nearest xmlns:PREFIX
// attribute on the node or an ancestor (xmlns for a name without prefix). Null when the
// prefix is bound nowhere, or bound to the empty text. The text belongs to the node.
const char* WSQL_NamespaceOf(WGX_DOMNode* node);

// The elements inside one element (the method element), in document order, looked up by
// their local names. Texts and nodes are borrowed from the document, which must outlive
// the index. An index that could not get its storage is empty and says so in ok().
class WSQL_LocalNameIndex {
 public:
  explicit WSQL_LocalNameIndex(WGX_DOMNode* top);  // indexes every descendant of top
  virtual ~WSQL_LocalNameIndex() = default;
  WSQL_LocalNameIndex(const WSQL_LocalNameIndex&) = delete;
  WSQL_LocalNameIndex& operator=(const WSQL_LocalNameIndex&) = delete;

  bool ok() const { return ok_; }
  // The first element whose local name is `name`, null when there is none.
  WGX_DOMNode* first(const char* name) const;

 private:
  struct Entry {
    WGX_DOMNode* node;
    const char* local;  // into the node's name
  };
  static constexpr size_t kUsualElements = 16;  // a usual request's descendants, reserved at once
  std::vector<Entry> entries_;
  bool ok_ = true;
};

// The list of a repeated element: the first element of that local name (first()) and
// every element of the name beside it (its parent's children), in order. An indexed
// element always has a parent (the index holds descendants only).
class WSQL_NamedList {
 public:
  WSQL_NamedList(const WSQL_LocalNameIndex& index, const char* name);
  virtual ~WSQL_NamedList() = default;
  WSQL_NamedList(const WSQL_NamedList&) = delete;
  WSQL_NamedList& operator=(const WSQL_NamedList&) = delete;

  bool empty() const { return first_ == nullptr; }
  WGX_DOMNode* next();  // the next element of the list; null after the last

 private:
  const char* name_;
  WGX_DOMNode* first_;  // the first element of that name, or null
  WGX_DOMNode* next_;   // where the walk over first_ and its later siblings goes on
};

#endif
