// The operations on a hub's caches (the entry classes and the cache lock are hub/cache.h's):
// a situation's templates with their managed objects, and nodes and managed-system lists
// with their thrunode, online status and applications, each queried from the hub's data
// server on first use and kept in the hub until it ends or a reload drops it.
//
// Each operation takes the hub's cache lock; callers that read cached objects afterwards
// hold it too (WSQL_CacheGuard). A WSQL_HubCaches is a view of one hub (borrowed): made
// where it is used, it holds nothing of its own.
#ifndef WEBSQL_REQUESTS_HUB_CACHES_H
#define WEBSQL_REQUESTS_HUB_CACHES_H

#include "foundation/lst.h"

class WSQL_Hub;
class Node;
class SitTemplate;

class WSQL_HubCaches {
 public:
  explicit WSQL_HubCaches(WSQL_Hub* hub) : hub_(hub) {}
  virtual ~WSQL_HubCaches() = default;

  // Templates (with managed objects) of a situation, cached; null when it has none.
  LinkedList* getCachedTempsForSit(const char* name);
  // The same, always queried.
  LinkedList* getTempsForSit(const char* name);
  // Takes a list of new templates; the cached ones that have managed objects, or null.
  LinkedList* getCachedTemplates(LinkedList* templates);
  // Queries the managed objects of a template; their number.
  int getMOsForTemp(SitTemplate* temp);
  // A node or list by exact name from the node cache, queried when missing; null when the
  // query fails or the node cannot be cached.
  Node* lookupCachedNode(const char* name);
  // Queries a node or list and caches it; null when the query fails or it cannot be cached.
  Node* lookupNode(const char* name);
  // Online status of a list's members, at most every 120 seconds: 0, 5, or a data-server
  // status.
  [[nodiscard]] int refreshCachedNodeStatus(const char* listName);

 private:
  WSQL_Hub* hub_;
};

#endif
