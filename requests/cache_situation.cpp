// The hub's situation and template caches: a situation's templates, each with its managed
// objects and their managed systems, queried once and kept until the hub ends.
#include <cstdio>
#include <cstring>
#include <string>

#include "hub/cache.h"
#include "hub/hub.h"
#include "requests/hub_caches.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "requests/req.h"
#include "requests/cache_query.h"

// Finds a situation's templates, querying on a miss and caching the answer. getTempsForSit reads
// the template rows, getCachedTemplates swaps them for cached templates or completes new ones
// through getMOsForTemp, and buildMSLists links the managed objects to nodes of the node cache.
// The template cache owns the templates; a situation's list merely points to them, so two
// situations can share one.
WGX_TRACE_UNIT("cache_situation");

LinkedList* WSQL_HubCaches::getCachedTempsForSit(const char* name) {
  WGX_TRACE_ENTRY;
  WSQL_CacheGuard hold(hub_);
  if (hub_->situationCache() != nullptr) {
    LinkedListIter walk(hub_->situationCache());
    while (auto* sit = static_cast<Situation*>(walk.Next())) {
      // A situation cached without templates answers null here, with no new query.
      if (std::strcmp(sit->getSitName(), name) == 0) return sit->getTemplates();
    }
  } else {
    hub_->situationCache() = new LinkedList(Situation::destroy);
  }
  LinkedList* templates = getTempsForSit(name);
  auto* sit = new Situation(name, templates);
  // The situation owns its template list: one the cache cannot hold takes it along.
  if (hub_->situationCache()->AppendEntry(sit) != 0) {
    WGX_TRACE(TRC_ERROR, "No storage to cache situation %s", name);
    delete sit;
    return nullptr;
  }
  return templates;
}

LinkedList* WSQL_HubCaches::getTempsForSit(const char* name) {
  WGX_TRACE_ENTRY;
  WSQL_CacheGuard hold(hub_);
  std::string sql = "SELECT TEMPLATE, STATE FROM Q7SRV.TTMPLSIT WHERE NAME = " + SqlLiteral(name, '"');
  LinkedList* list = WSQL_CacheQuery(hub_, sql, WSQL_Request::RESULTS_TEMPLATES, nullptr, 0, nullptr);
  return list ? getCachedTemplates(list) : nullptr;
}

// Takes over `templates`, which is emptied and deleted. The result is a new list, or null instead
// of an empty one.
LinkedList* WSQL_HubCaches::getCachedTemplates(LinkedList* templates) {
  WGX_TRACE_ENTRY;
  WSQL_CacheGuard hold(hub_);
  auto* result = new LinkedList(static_cast<WSQL_Lock*>(nullptr), nullptr);
  while (auto* temp = static_cast<SitTemplate*>(templates->RemoveFirst())) {
    SitTemplate* cached = nullptr;
    if (hub_->templateCache() != nullptr) {
      LinkedListIter walk(hub_->templateCache());
      while (auto* t = static_cast<SitTemplate*>(walk.Next())) {
        if (std::strcmp(t->getTemplate(), temp->getTemplate()) == 0) {
          cached = t;
          break;
        }
      }
    } else {
      hub_->templateCache() = new LinkedList(SitTemplate::destroy);
    }
    if (cached != nullptr) {
      delete temp;
      // Templates without managed objects are left out. With rows T1 and T1, the first is cached
      // and listed, and the second finds it on the list and is skipped.
      if (cached->getMOList() != nullptr && !result->OnList(cached) && result->AppendEntry(cached) != 0) {
        WGX_TRACE(TRC_ERROR, "No storage to list template %s", cached->getTemplate());
      }
    } else {
      // Queried once per template: one with no managed objects is cached too, but not listed.
      int n = getMOsForTemp(temp);
      // The cache owns its templates: one it cannot hold is not listed either.
      if (hub_->templateCache()->AppendEntry(temp) != 0) {
        WGX_TRACE(TRC_ERROR, "No storage to cache template %s", temp->getTemplate());
        delete temp;
      } else if (n >= 1 && result->AppendEntry(temp) != 0) {
        WGX_TRACE(TRC_ERROR, "No storage to list template %s", temp->getTemplate());
      }
    }
  }
  delete templates;
  if (result->NumEntries() == 0) {
    delete result;
    return nullptr;
  }
  return result;
}

int WSQL_HubCaches::getMOsForTemp(SitTemplate* temp) {
  WGX_TRACE_ENTRY;
  WSQL_CacheGuard hold(hub_);
  std::string sql = "SELECT NAME,NODE FROM Q7SRV.TMANOBJS WHERE TEMPLATE = " + SqlLiteral(temp->getTemplate(), '"');
  LinkedList* list = WSQL_CacheQuery(hub_, sql, WSQL_Request::RESULTS_MANAGED_OBJECTS, nullptr, 0, nullptr);
  int n = list ? static_cast<int>(list->NumEntries()) : 0;
  if (n > 0) {
    // Set first, because buildMSLists walks the template's own list.
    temp->setMOList(list);
    temp->buildMSLists(hub_);
  } else {
    // The template's list stays unset, which getCachedTemplates later reads as nothing to list.
    delete list;
  }
  return n;
}

// Resolves the node names of each managed object through the node cache (which queries a
// node it does not hold yet), so it lives with the caches' queries.
void SitTemplate::buildMSLists(WSQL_Hub* hub) {
  WGX_TRACE_ENTRY;
  if (moList_ == nullptr) return;
  LinkedListIter walk(moList_);
  while (auto* object = static_cast<ManagedObj*>(walk.Next())) {
    std::string nodes = object->getNode() ? object->getNode() : "";
    size_t from = 0;
    // The node field may hold several names split by commas. For "N1 ,N2" the comma is at 3, "N1 "
    // is trimmed to "N1", and the search goes on from 4 with "N2", the last part.
    while (from <= nodes.size()) {
      size_t comma = nodes.find(',', from);
      std::string part = nodes.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
      size_t end = part.find_last_not_of(' ');
      // A part of blanks alone becomes empty and is skipped.
      part.erase(end == std::string::npos ? 0 : end + 1);
      if (!part.empty()) {
        Node* node = WSQL_HubCaches(hub).lookupCachedNode(part.c_str());
        // A node that could not be looked up is left out; the remaining names are still resolved.
        if (node != nullptr) object->addMS(node);
      }
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
}
