// The hub's caches, filled on demand from its data server: situations -> their templates
// -> the managed objects of each template -> the managed systems (nodes) each runs on; and
// nodes and managed-system lists with their thrunode, online status and applications.
//
// Ownership: the hub's situation, template and node caches own their entries (and are
// deleted with the hub); a Situation's template list and a ManagedObj's managed-system
// list, and a list node's member list, only point at cached entries; a SitTemplate owns its
// managed objects, a Node its applications.
//
// Thread use: every cache operation of the hub takes the hub's cache lock (cacheLock(),
// recursive, through WSQL_Hub::enterCache). Cached objects are shared by all request
// threads: a caller that reads a Node (thrunode, online flag, member list, applications) or
// walks a template's lists holds the cache lock meanwhile (WSQL_CacheGuard), and keeps no
// pointer to a cached object (nor to its name) after letting the lock go: a stale or
// expired cache is dropped and reloaded when the lock is next taken afresh (see
// WSQL_Hub::markCachesStale). Names never change once an object is cached.
#ifndef WEBSQL_HUB_CACHE_H
#define WEBSQL_HUB_CACHE_H

#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/lst.h"
#include "hub/hub.h"
#include "platform/base.h"
#include "platform/thread_safety.h"

class Node;

// Holds a hub's cache lock for a scope.
class WSQL_SCOPED_CAPABILITY WSQL_CacheGuard {
 public:
  explicit WSQL_CacheGuard(WSQL_Hub* hub) WSQL_ACQUIRE(hub->cacheLock());
  ~WSQL_CacheGuard() WSQL_RELEASE();
  WSQL_CacheGuard(const WSQL_CacheGuard&) = delete;
  WSQL_CacheGuard& operator=(const WSQL_CacheGuard&) = delete;

 private:
  WSQL_Hub* hub_;
};

class Application {
 public:
  // Each text cut to its area; the name also at its first blank.
  Application(const char* name, const char* version, const char* level, const char* timestamp);
  virtual ~Application() = default;
  const char* getApplName() const { return name_; }
  const char* getVersion() const { return version_; }
  const char* getLevel() const { return level_; }
  const char* getTimestamp() const { return timestamp_; }

 private:
  char name_[9] = {};
  char version_[11] = {};
  char level_[3] = {};
  char timestamp_[17] = {};
};

class Node {
 public:
  explicit Node(const char* name);  // cut to 32 characters, trailing blanks removed
  virtual ~Node();                  // frees the member list (not its nodes) and applications
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  const char* getName() const { return name_; }
  const char* getThrunode() const { return thrunode_; }
  char* thrunodeArea() { return thrunode_; }  // 33 bytes
  void setThrunode(const char* name);         // cut to 32 characters
  LinkedList* getNodeList() const { return members_; }
  void addNodeList(LinkedList* members);      // takes the list
  char getOnline() const { return online_.load(); }
  void setOnline(const char* value) { online_.store(value ? value[0] : '\0'); }
  BaseTime getRefreshTime() const { return refresh_; }
  void setRefreshTime(BaseTime when) { refresh_ = when; }
  LinkedList* getApplList() const { return appls_; }
  // Loads the applications once over the hub's shared path: 0 or the query's status.
  [[nodiscard]] int getNodeAppls(WSQL_Hub* hub);
  // The first application of that exact name, or null (also before they were loaded).
  Application* lookupNodeAppl(const char* name);

  static void destroy(void* node);

 private:
  char name_[33] = {};
  char thrunode_[33] = {};
  std::atomic<char> online_{'\0'};
  BaseTime refresh_{0, 0};
  LinkedList* members_ = nullptr;  // not owning its nodes
  LinkedList* appls_ = nullptr;    // owns its applications
};

class ManagedObj {
 public:
  // The name cut to 55 characters without trailing blanks; the node text copied whole.
  ManagedObj(const char* name, int nameLength, const char* node, int nodeLength);
  virtual ~ManagedObj();
  ManagedObj(const ManagedObj&) = delete;
  ManagedObj& operator=(const ManagedObj&) = delete;
  const char* getName() const { return name_; }
  const char* getNode() const { return node_; }
  LinkedList* getMSList() const { return msList_; }
  // Adds the node's members (or the node itself) that are not yet in the list.
  void addMS(Node* node);
  static void destroy(void* object);

 private:
  char name_[56] = {};
  char* node_ = nullptr;           // owned
  LinkedList* msList_ = nullptr;   // not owning
};

class SitTemplate {
 public:
  // Texts cut to their areas (32 and 38 characters), trailing blanks removed.
  SitTemplate(const char* name, int nameLength, const char* state, int stateLength);
  virtual ~SitTemplate();  // destroys the managed objects
  SitTemplate(const SitTemplate&) = delete;
  SitTemplate& operator=(const SitTemplate&) = delete;
  const char* getTemplate() const { return name_; }
  const char* getState() const { return state_; }
  LinkedList* getMOList() const { return moList_; }
  void setMOList(LinkedList* list);  // takes the list (its objects are destroyed with it)
  // The managed-system lists of every managed object, from the node cache (defined with the
  // cache queries, requests/cache_situation.cpp).
  void buildMSLists(WSQL_Hub* hub);
  static void destroy(void* object);

 private:
  char name_[33] = {};
  char state_[39] = {};
  LinkedList* moList_ = nullptr;
};

class Situation {
 public:
  Situation(const char* name, LinkedList* templates);  // name cut to 39 characters
  virtual ~Situation();  // frees the list, not its templates
  Situation(const Situation&) = delete;
  Situation& operator=(const Situation&) = delete;
  const char* getSitName() const { return name_; }
  LinkedList* getTemplates() const { return templates_; }
  static void destroy(void* object);

 private:
  char name_[40] = {};
  LinkedList* templates_ = nullptr;
};

// Copies `length` characters (all when negative) of `source`, cut to `size` characters,
// without trailing blanks (at least one character stays), into `dest` (size + 1 bytes).
void WSQL_CacheText(char* dest, size_t size, const char* source, long length);

#endif
