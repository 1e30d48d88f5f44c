// Freshness of the hub's caches: which statements change what the caches are made from,
// the stale marks they leave, and the reload at the next outermost entry to the cache lock
// (for a marked part, or one older than the refresh interval).
#include <cassert>
#include <chrono>
#include <cstring>

#include "foundation/util.h"
#include "hub/cache.h"
#include "hub/hub.h"
#include "platform/text.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("cache_refresh");

namespace {

// The tables the caches are made from, and the part each one feeds.
struct CachedTable {
  const char* name;  // without its schema: found anywhere in a statement, in any case
  uint32_t parts;
};
const CachedTable kCachedTables[] = {
    {"TTMPLSIT", HUB_CACHE_OBJECTS},
    {"TMANOBJS", HUB_CACHE_OBJECTS},
    {"TNODELST", HUB_CACHE_NODES},
    {"SYSAPPLS", HUB_CACHE_NODES},
    {"INODESTS", HUB_CACHE_NODE_STATUS},
};

// Whether `name` (upper case) occurs in `text`, ignoring case.
bool Mentions(const char* text, const char* name) {
  size_t n = std::strlen(name);
  for (const char* p = text; *p != '\0'; ++p) {
    if (WSQL_NCaseCompare(p, name, n) == 0) return true;
  }
  return false;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

uint32_t WSQL_CachePartsChangedBy(const char* sql) {
  if (sql == nullptr || sql[0] == '\0' || SqlBeginsWithSelect(sql)) return 0;
  uint32_t parts = 0;
  for (const CachedTable& table : kCachedTables) {
    if ((parts & table.parts) != table.parts && Mentions(sql, table.name)) parts |= table.parts;
  }
  return parts;
}

void WSQL_Hub::markCachesStale(uint32_t parts) {
  if (parts != 0) staleParts_.fetch_or(parts & HUB_CACHE_ALL);
}

void WSQL_Hub::noteStatementRun(const char* sql) {
  uint32_t parts = WSQL_CachePartsChangedBy(sql);
  if (parts == 0) return;
  WGX_TRACE_ENTRY;
  WGX_TRACE(TRC_DETAIL, "Hub %s caches marked stale (0x%x) by a change statement", alias_ ? alias_ : "",
            static_cast<unsigned>(parts));
  markCachesStale(parts);
}

void WSQL_Hub::enterCache() {
  cacheLock_.lock();
  if (cacheDepth_++ == 0) {
    holdChanged_ = false;
    readingHold_ = false;
    refreshStaleCaches();
  }
}

void WSQL_Hub::leaveCache() {
  assert(cacheDepth_ > 0);  // left as often as entered
  // Before the unlock: a stamp taken under the lock names the version its holder leaves.
  if (--cacheDepth_ == 0 && (!readingHold_ || holdChanged_)) cacheVersion_.fetch_add(1, std::memory_order_release);
  cacheLock_.unlock();
}

WSQL_Hub::CacheStamp WSQL_Hub::heldCacheStamp(int64_t withinMs) {
  CacheStamp stamp;
  if (cacheRefreshSeconds_ <= 0 || cacheDepth_ != 1) return stamp;  // an outer holder may change more
  const int64_t now = NowMs();
  const int64_t interval = static_cast<int64_t>(cacheRefreshSeconds_) * 1000;
  int64_t until = now + withinMs;
  if (nodeCache_ != nullptr && nodesLoadedMs_ + interval < until) until = nodesLoadedMs_ + interval;
  if ((situationCache_ != nullptr || templateCache_ != nullptr) && objectsLoadedMs_ + interval < until)
    until = objectsLoadedMs_ + interval;
  // The version this hold leaves: one more when it changed the caches. A change after
  // this (not allowed) makes the hold leave another one, and the stamp is never current.
  readingHold_ = true;
  stamp.version = cacheVersion_.load(std::memory_order_relaxed) + (holdChanged_ ? 1 : 0);
  stamp.untilMs = until;
  return stamp;
}

bool WSQL_Hub::cacheStampCurrent(const CacheStamp& stamp) const {
  return stamp.version != 0 && cacheVersion_.load(std::memory_order_acquire) == stamp.version &&
         staleParts_.load(std::memory_order_relaxed) == 0 && NowMs() < stamp.untilMs;
}

void WSQL_Hub::refreshStaleCaches() {
  uint32_t parts = staleParts_.exchange(0);
  const int64_t now = NowMs();
  const int64_t interval = static_cast<int64_t>(cacheRefreshSeconds_) * 1000;
  const bool objects = situationCache_ != nullptr || templateCache_ != nullptr;
  if (objects && now - objectsLoadedMs_ >= interval) parts |= HUB_CACHE_OBJECTS;
  if (nodeCache_ != nullptr && now - nodesLoadedMs_ >= interval) parts |= HUB_CACHE_NODES;
  // Managed objects point at cached nodes, situations at cached templates: a part goes
  // with the parts that point into it.
  if (parts & HUB_CACHE_NODES) parts |= HUB_CACHE_OBJECTS;
  if (parts != 0) {
    WGX_TRACE_ENTRY;
    WGX_TRACE(TRC_STATE, "Hub %s caches refreshed: %s%s%s", alias_ ? alias_ : "",
              (parts & HUB_CACHE_OBJECTS) ? "situations and templates " : "", (parts & HUB_CACHE_NODES) ? "nodes " : "",
              (parts & HUB_CACHE_NODE_STATUS) ? "node status" : "");
  }
  if (parts != 0) holdChanged_ = true;
  if (parts & HUB_CACHE_OBJECTS) {
    delete situationCache_;
    situationCache_ = nullptr;
    delete templateCache_;
    templateCache_ = nullptr;
  }
  if (parts & HUB_CACHE_NODES) {
    delete nodeCache_;
    nodeCache_ = nullptr;
  } else if ((parts & HUB_CACHE_NODE_STATUS) && nodeCache_ != nullptr) {
    // The lists' next status refresh queries again, whenever it was last done.
    LinkedListIter walk(nodeCache_);
    while (auto* node = static_cast<Node*>(walk.Next())) node->setRefreshTime(BaseTime{0, 0});
  }
  // A cache begun during this hold counts from now.
  if (situationCache_ == nullptr && templateCache_ == nullptr) objectsLoadedMs_ = now;
  if (nodeCache_ == nullptr) nodesLoadedMs_ = now;
}
