// Element names as SOAP clients write them: local names, prefix bindings and the lookups
// by local name inside the method element.
#include "requests/prs_names.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "foundation/xmlxp.h"

const char* const WSQL_SOAP_ENVELOPE_NS = "http://schemas.xmlsoap.org/soap/envelope/";

const char* WSQL_LocalName(const char* name) {
  if (name == nullptr) return nullptr;
  const char* colon = std::strchr(name, ':');
  return colon != nullptr ? colon + 1 : name;
}

const char* WSQL_NamespaceOf(WGX_DOMNode* node) {
  if (node == nullptr || node->getName() == nullptr) return nullptr;
  const char* name = node->getName();
  const char* colon = std::strchr(name, ':');
  std::string attribute = colon != nullptr ? "xmlns:" + std::string(name, static_cast<size_t>(colon - name)) : "xmlns";
  for (WGX_DOMNode* at = node; at != nullptr; at = at->getParent()) {
    const char* value = nullptr;
    if (at->getAttribute(attribute.c_str(), &value) == 0) {
      return (value != nullptr && value[0] != '\0') ? value : nullptr;
    }
  }
  return nullptr;
}

WSQL_LocalNameIndex::WSQL_LocalNameIndex(WGX_DOMNode* top) {
  if (top == nullptr) return;
  // Depth first in document order without recursion, over the first-child and next-sibling
  // links: down to a child when there is one, else on to the next sibling of the nearest
  // open level.
  try {
    // Room for a usual request's elements at once, rather than growing one by one.
    entries_.reserve(kUsualElements);
    WGX_DOMNode* node = top->firstChildNode();
    while (node != nullptr) {
      entries_.push_back(Entry{node, WSQL_LocalName(node->getName())});
      if (node->firstChildNode() != nullptr) {
        node = node->firstChildNode();
        continue;
      }
      while (node != nullptr && node != top && node->nextSibling() == nullptr) node = node->getParent();
      node = (node == nullptr || node == top) ? nullptr : node->nextSibling();
    }
  } catch (const std::bad_alloc&) {
    entries_.clear();
    ok_ = false;
  }
}

WGX_DOMNode* WSQL_LocalNameIndex::first(const char* name) const {
  if (name == nullptr) return nullptr;
  for (const Entry& entry : entries_) {
    if (entry.local != nullptr && entry.local[0] == name[0] && std::strcmp(entry.local, name) == 0) return entry.node;
  }
  return nullptr;
}

WSQL_NamedList::WSQL_NamedList(const WSQL_LocalNameIndex& index, const char* name)
    : name_(name), first_(index.first(name)), next_(first_) {}

WGX_DOMNode* WSQL_NamedList::next() {
  while (next_ != nullptr) {
    WGX_DOMNode* child = next_;
    next_ = child->nextSibling();
    if (std::strcmp(WSQL_LocalName(child->getName()), name_) == 0) return child;
  }
  return nullptr;
}
