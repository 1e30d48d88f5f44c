// One hub server that the gateway fronts: its names, its HTTP service and service thread,
// its data-server path text and shared path with their state, its level and language
// support, and its access lists.
//
// Hubs are made by the hub list code, live in gHubList and are destroyed by the gateway's
// main thread once their service thread has ended. Names, user lists and the thread fields
// are written before the service thread starts and read without a lock afterwards; the hub
// lock (getLock) guards the server path, the shared path with its state, the validate
// level, version, build and flags. Accessors take no lock.
#ifndef WEBSQL_HUB_HUB_H
#define WEBSQL_HUB_HUB_H

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/lst.h"
#include "platform/base.h"
#include "platform/sqlclient.h"
#include "platform/thread_safety.h"

// State of a hub's shared data-server path.
enum : int32_t {
  HUB_SQLSTATE_NONE = 0,   // no shared path
  HUB_SQLSTATE_LOGON = 1,  // shared path created
};

// Access levels of verifyUser.
enum : int32_t {
  HUB_ACCESS_UPDATE = 2,  // may query and update
  HUB_ACCESS_QUERY = 1,   // may query only
  HUB_ACCESS_NONE = 3,    // no access
};

// Parts of a hub's caches that a change can make stale (markCachesStale).
enum : uint32_t {
  HUB_CACHE_OBJECTS = 0x1,      // situations and templates with their managed objects
  HUB_CACHE_NODES = 0x2,        // nodes and lists (and so the objects, which point at them)
  HUB_CACHE_NODE_STATUS = 0x4,  // the online status of list members: queried again at once
  HUB_CACHE_ALL = 0x7,
};

// The cache parts that a statement changes: 0 for a SELECT and for a statement that names
// none of the tables the caches are made from (Q7SRV.TTMPLSIT and Q7SRV.TMANOBJS: objects;
// Q7SRV.TNODELST and SYSTEM.SYSAPPLS: nodes; Q7SRV.INODESTS: node status). Names are
// found anywhere in the text, in any case; a false mark costs one reload.
uint32_t WSQL_CachePartsChangedBy(const char* sql);

// Base of the hub's open node status request (the node cache's); deleted with the hub.
class Node;
class SitTemplate;

class WSQL_HubRequest {
 public:
  virtual ~WSQL_HubRequest() = default;
};

// The remote and local data-server path texts; the remote one takes the hub's address.
extern const char* const WSQL_REMOTE_PATH_FORMAT;
extern const char* const WSQL_LOCAL_PATH;

class WSQL_Hub {
 public:
  // Copies the names; with a port the QRV name becomes "name[port]"; the service name is
  // stored in lower case. valid() is false when storage or the lock could not be had.
  WSQL_Hub(const char* qrvName, const char* serviceName, const char* alias, const char* port);
  virtual ~WSQL_Hub();
  WSQL_Hub(const WSQL_Hub&) = delete;
  WSQL_Hub& operator=(const WSQL_Hub&) = delete;

  bool valid() const { return qrvName_ && serviceName_ && alias_ && lock_; }

  // Sets the node id and the data-server path: the local path (with validate, version,
  // build and NLS from the local server record) when the node id is the local alias of the
  // gateway's parameter block, else the remote path with `address`. Returns the path's
  // length, or -1 when no storage could be had.
  [[nodiscard]] int32_t setServerPath(const char* address, const char* nodeId);

  // 2 may query and update, 1 may query only, 3 no access. A hub without access lists is
  // open to everyone; a null user has no access to a hub with lists. Exact comparison.
  [[nodiscard]] int32_t verifyUser(const char* userId);

  // A status from 150 to 199 drops the shared path (and the node status request), resets
  // the validate level and forgets the server path; others change nothing. Returns 0.
  int32_t setGlobalPathStatus(int32_t status);

  // The hub takes the lists (of WSQL_Strdup texts) and frees them with itself.
  void setQueryUserList(LinkedList* list) { queryUsers_ = list; }
  void setUpdateUserList(LinkedList* list) { updateUsers_ = list; }

  const char* getQRVName() const { return qrvName_; }
  const char* getServiceName() const { return serviceName_; }
  const char* getAliasName() const { return alias_; }
  uint32_t* getPXNServer() { return &pxnServer_; }
  pthread_t* getThreadID() { return &threadId_; }
  // Whether the service thread was created (only such a thread is waited for).
  bool hasThread() const { return threadStarted_; }
  void setThreadStarted(bool started) { threadStarted_ = started; }
  // The server path: read it under the hub lock. hasServerPath may be asked without it
  // (a hint only: the path may be dropped right after).
  const char* getServerPath() const { return serverPath_; }
  bool hasServerPath() const { return hasServerPath_.load(std::memory_order_relaxed); }
  const char* getNodeID() const { return nodeId_; }
  // The validate level is written under the hub lock and may be read without it.
  int32_t getValidate() const { return validate_.load(std::memory_order_relaxed); }
  void setValidate(int32_t level) { validate_.store(level, std::memory_order_relaxed); }
  void setQRVVersion(uint32_t version) { qrvVersion_ = version; }
  void setQRVBuild(uint32_t build) { qrvBuild_ = build; }
  uint32_t getQRVVersion() const { return qrvVersion_; }
  uint32_t getQRVBuild() const { return qrvBuild_; }
  int isHubNLS() const { return (hubFlags_ & 0x10) ? 1 : 0; }
  void setHubIsNLS() { hubFlags_ |= 0x10; }
  int32_t getGlobalState() const { return globalState_; }
  void setGlobalState(int32_t state) { globalState_ = state; }
  SqlHandle* getGlobalPathHdl() { return &globalPath_; }
  BaseLock* getLock() { return lock_; }
  WSQL_HubRequest* getNodeStatusRequest() const { return nodeStatusRequest_; }
  void setNodeStatusRequest(WSQL_HubRequest* request) { nodeStatusRequest_ = request; }
  LinkedList* getQueryUserList() const { return queryUsers_; }
  LinkedList* getUpdateUserList() const { return updateUsers_; }

  // The caches (filled by the cache code; the lists own their entries through their
  // destroy functions and are deleted with the hub).
  LinkedList*& situationCache() WSQL_REQUIRES(cacheLock_) { return situationCache_; }
  LinkedList*& templateCache() WSQL_REQUIRES(cacheLock_) { return templateCache_; }
  LinkedList*& nodeCache() WSQL_REQUIRES(cacheLock_) { return nodeCache_; }

  // The cache operations are WSQL_HubCaches' (requests/hub_caches.h; the entry classes in
  // hub/cache.h). Each takes the cache lock; callers that read cached objects afterwards
  // hold it too (WSQL_CacheGuard).
  WSQL_RecursiveMutex& cacheLock() WSQL_RETURN_CAPABILITY(cacheLock_) { return cacheLock_; }

  // Cache freshness (hub/cache_refresh.cpp). The caches are reloaded on demand: a part
  // marked stale, or older than the refresh interval (WGX_CACHE_REFRESH_SECONDS, read when
  // the hub is made; default 60; 0 reloads at every use), is dropped when the cache lock is
  // next taken afresh (enterCache at the outermost level), never while a thread holds it,
  // so that a reader's objects stay valid for as long as it holds the lock.
  // Marks parts stale (any thread, no lock; an atomic flag word).
  void markCachesStale(uint32_t parts);
  // Marks the parts a statement that has run on this hub's data server changed (the
  // data-server request calls it when a statement completes).
  void noteStatementRun(const char* sql);
  // Takes / releases the cache lock (WSQL_CacheGuard and the cache operations use these).
  void enterCache() WSQL_ACQUIRE(cacheLock_);
  void leaveCache() WSQL_RELEASE(cacheLock_);
  long getCacheRefreshSeconds() const { return cacheRefreshSeconds_; }
  // Copies of cached contents, kept by a reader to use again without the lock: under the
  // cache lock, at the end of its hold (the outermost one), the stamp of what was read. It
  // stays current (cacheStampCurrent, any thread, no lock) until a later holder lets the
  // lock go (any hold but a reader's that changed nothing), a part is marked stale, a
  // cache is due for its reload, or `withinMs` milliseconds pass (the reader's own due
  // time); never with a refresh interval of 0. A reader's hold changes the caches only
  // through the cache operations, which note their changes (noteCacheChange).
  struct CacheStamp {
    uint64_t version = 0;  // 0: never current
    int64_t untilMs = 0;   // of the steady clock
  };
  CacheStamp heldCacheStamp(int64_t withinMs) WSQL_REQUIRES(cacheLock_);
  bool cacheStampCurrent(const CacheStamp& stamp) const;
  // Under the lock: this hold changed the caches.
  void noteCacheChange() WSQL_REQUIRES(cacheLock_) { holdChanged_ = true; }

 private:
  void dropGlobalPath();  // under the lock

  char* qrvName_ = nullptr;       // owned
  char* serviceName_ = nullptr;   // owned, lower case
  char* alias_ = nullptr;         // owned
  uint32_t pxnServer_ = 0;        // HTTP service handle, 0 when none
  pthread_t threadId_{};          // the service thread
  bool threadStarted_ = false;    // threadId_ names a thread to wait for
  char* serverPath_ = nullptr;    // owned, null until set
  char* nodeId_ = nullptr;        // owned, null until set
  std::atomic<int32_t> validate_{0};  // 0 not yet determined; 1, 2 or 3
  std::atomic<bool> hasServerPath_{false};  // serverPath_ is set (for readers without the lock)
  uint32_t qrvVersion_ = 0;
  uint32_t qrvBuild_ = 0;
  uint32_t hubFlags_ = 0;         // 0x10: national-language data
  int32_t globalState_ = HUB_SQLSTATE_NONE;
  SqlHandle globalPath_{0, nullptr};  // the shared path
  BaseLock* lock_ = nullptr;      // owned
  WSQL_HubRequest* nodeStatusRequest_ = nullptr;  // owned
  LinkedList* situationCache_ WSQL_GUARDED_BY(cacheLock_) = nullptr;  // owned
  LinkedList* templateCache_ WSQL_GUARDED_BY(cacheLock_) = nullptr;   // owned
  LinkedList* nodeCache_ WSQL_GUARDED_BY(cacheLock_) = nullptr;       // owned
  WSQL_RecursiveMutex cacheLock_;         // guards the caches and the cached objects
  int cacheDepth_ WSQL_GUARDED_BY(cacheLock_) = 0;  // holds of cacheLock_ by its owner
  std::atomic<uint32_t> staleParts_{0};   // HUB_CACHE_* parts to drop at the next entry
  // One more each time the lock is let go at its outermost level, unless by a reader's
  // hold (heldCacheStamp) that changed nothing.
  std::atomic<uint64_t> cacheVersion_{1};
  bool holdChanged_ WSQL_GUARDED_BY(cacheLock_) = false;  // the current hold changed the caches
  bool readingHold_ WSQL_GUARDED_BY(cacheLock_) = false;  // the current hold took a stamp
  long cacheRefreshSeconds_ = 60;         // WGX_CACHE_REFRESH_SECONDS
  // When the situation/template caches were begun.
  int64_t objectsLoadedMs_ WSQL_GUARDED_BY(cacheLock_) = 0;
  int64_t nodesLoadedMs_ WSQL_GUARDED_BY(cacheLock_) = 0;  // when the node cache was begun
  void refreshStaleCaches() WSQL_REQUIRES(cacheLock_);     // at the outermost entry
  LinkedList* queryUsers_ = nullptr;      // owned, texts freed with it
  LinkedList* updateUsers_ = nullptr;     // owned, texts freed with it
};

#endif
