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
  // Depth first in document order without recursion: one cursor per open level.
  std::vector<std::unique_ptr<LinkedListIter>> open;
  try {
    open.push_back(std::make_unique<LinkedListIter>(top->children()));
    while (!open.empty()) {
      auto* child = static_cast<WGX_DOMNode*>(open.back()->Next());
      if (child == nullptr) {
        open.pop_back();
        continue;
      }
      entries_.push_back(Entry{child, WSQL_LocalName(child->getName())});
      if (child->getChildCount() != 0) open.push_back(std::make_unique<LinkedListIter>(child->children()));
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
    : name_(name),
      first_(index.first(name)),
      iter_(first_ != nullptr && first_->getParent() != nullptr ? first_->getParent()->children() : &none_) {}

WGX_DOMNode* WSQL_NamedList::next() {
  if (first_ == nullptr) return nullptr;
  while (auto* child = static_cast<WGX_DOMNode*>(iter_.Next())) {
    if (std::strcmp(WSQL_LocalName(child->getName()), name_) == 0) return child;
  }
  return nullptr;
}
