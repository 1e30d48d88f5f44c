// The request registry: shards of registered requests, the places of persisted requests,
// the expiry thread and scan, the asynchronous completion and the ending at stop.
#include "requests/req_registry.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "foundation/lst.h"
#include "foundation/util_number.h"
#include "platform/alias.h"
#include "platform/base.h"
#include "platform/fault.h"
#include "platform/status.h"
#include "platform/thread_safety.h"
#include "platform/trace.h"
#include "requests/req.h"
#include "requests/thread_event.h"

WGX_TRACE_UNIT("req");

namespace {

// A recursive mutex the analysis knows as a capability: a scan or terminate deletes
// requests of the shard it holds, and each destruction leaves the shard under its lock.
class WSQL_CAPABILITY("mutex") ShardMutex {
 public:
  void lock() WSQL_ACQUIRE() { m_.lock(); }
  void unlock() WSQL_RELEASE() { m_.unlock(); }

 private:
  std::recursive_mutex m_;
};

// Holds a shard lock for a scope; terminate lets it go while it waits for a cancelled
// request to end (which needs the lock) and takes it back.
class WSQL_SCOPED_CAPABILITY ShardLock {
 public:
  explicit ShardLock(ShardMutex& m) WSQL_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~ShardLock() WSQL_RELEASE() {
    if (held_) m_.unlock();
  }
  ShardLock(const ShardLock&) = delete;
  ShardLock& operator=(const ShardLock&) = delete;
  void unlock() WSQL_RELEASE() {
    held_ = false;
    m_.unlock();
  }
  void lock() WSQL_ACQUIRE() {
    m_.lock();
    held_ = true;
  }

 private:
  ShardMutex& m_;
  bool held_ = true;
};

// A request's shard follows from its alias, so its registration, lookups and destruction
// meet under one lock. No code holds two shard locks at once except terminate's last check.
// 32 shards: at 64 connections request threads waited on these locks more than on any
// other with 16. (They do not spin before sleeping: a spin took fewer sleeps but made the
// slowest answers at 1024 connections about a quarter slower, spinning threads taking the
// locks again ahead of sleeping ones.)
constexpr uint32_t kRegistryShards = 32;
struct RegistryShard {
  ShardMutex mutex;
  LinkedList* list WSQL_GUARDED_BY(mutex) = nullptr;  // own lock, no destroy function; null
                                                      // before initialize and after terminate
};
RegistryShard registryShards[kRegistryShards];
RegistryShard& ShardOf(uint32_t alias) { return registryShards[alias % kRegistryShards]; }

// initialize and terminate.
WSQL_Mutex registryLifeMutex;
pthread_t requestListThreadID WSQL_GUARDED_BY(registryLifeMutex){};
bool requestListThreadStarted WSQL_GUARDED_BY(registryLifeMutex) = false;

// Never destroyed, so that a request ending late can always post it.
WSQL_Event requestListTimerEvent;
WSQL_Event* const requestListTimer = &requestListTimerEvent;
std::atomic<int32_t> requestExpiry{3600};

// What the timer is posted with.
enum : uint32_t {
  kTimerStop = 1,          // the expiry thread ends
  kTimerRequestEnded = 4,  // a request terminate waits for has ended
};

int64_t Now() { return BaseGetTime().seconds; }

// The places of persisted requests: how many each user holds and all hold.
struct PersistedPlaces {
  WSQL_Mutex mutex;
  std::map<std::string, uint32_t> byUser WSQL_GUARDED_BY(mutex);
  uint32_t total WSQL_GUARDED_BY(mutex) = 0;
};
PersistedPlaces& Places() {
  static PersistedPlaces* places = new PersistedPlaces;
  return *places;
}

// "table user[client] (address) alias" of a persisted request (its table and login are
// read only once it is persisted), "(address) alias" of another thread's request.
std::string Describe(const WSQL_Request* request, uint32_t levels) {
  WGX_TRACE_ENTRY;
  if (!WGX_TRACING(levels)) return std::string();
  return request->isPersisted() ? request->describeFull() : request->describeShort();
}

// The last step of terminate: the shards end when no request is left in any; all are held
// for the check, in their order, so that no request registers meanwhile. (The analysis
// follows no lock taken in a loop.)
void EndShardsWhenEmpty() WSQL_NO_THREAD_SAFETY_ANALYSIS {
  WGX_TRACE_ENTRY;
  uint32_t left = 0;
  for (RegistryShard& shard : registryShards) {
    shard.mutex.lock();
    if (shard.list == nullptr) continue;
    left += shard.list->NumEntries();
    LinkedListIter walk(shard.list);
    while (auto* request = static_cast<WSQL_Request*>(walk.Next())) {
      WGX_TRACE(TRC_ERROR, "Active Request detected (%p) %d a=%d p=%d", static_cast<void*>(request),
                static_cast<int>(request->getAlias()), request->isActive(), request->isPersisted());
    }
  }
  for (RegistryShard& shard : registryShards) {
    if (left == 0) {
      delete shard.list;
      shard.list = nullptr;
    }
  }
  for (uint32_t i = kRegistryShards; i-- > 0;) registryShards[i].mutex.unlock();
}

}  // namespace

int WSQL_RequestRegistry::initialize() {
  WGX_TRACE_ENTRY;
  WSQL_MutexLock life(registryLifeMutex);
  for (RegistryShard& shard : registryShards) {
    ShardLock hold(shard.mutex);
    if (shard.list == nullptr) shard.list = new LinkedList();
  }
  if (requestListThreadStarted) return WSQL_ST_OK;  // already running
  uint32_t stale = 0;
  (void)requestListTimer->waitUntil(0, &stale);  // forgets a post of an earlier stop
  std::string expiry = BaseGetEnv("WGX_REQUEST_EXPIRY", nullptr);
  if (!expiry.empty()) {
    int32_t seconds = 0;
    if (WSQL_ReadInt32(expiry.c_str(), &seconds)) requestExpiry = seconds;
    WGX_TRACE(TRC_STATE, "Request expiry interval set to %d seconds", requestExpiry.load());
  }
  int rc = pthread_create(&requestListThreadID, nullptr, expiryThread, nullptr);
  requestListThreadStarted = rc == 0;
  return rc;
}

int32_t WSQL_RequestRegistry::expiryInterval() { return requestExpiry.load(); }

uint32_t WSQL_RequestRegistry::registered() {
  uint32_t count = 0;
  for (RegistryShard& shard : registryShards) {
    ShardLock hold(shard.mutex);
    if (shard.list != nullptr) count += shard.list->NumEntries();
  }
  return count;
}

uint32_t WSQL_RequestRegistry::persistedPlaces() {
  PersistedPlaces& places = Places();
  WSQL_MutexLock hold(places.mutex);
  return places.total;
}

int WSQL_RequestRegistry::reservePlace(const std::string& user) {
  WGX_TRACE_ENTRY;
  long perUser = BaseGetEnvNumber("WGX_MAX_PERSISTED_PER_USER", 200);
  long inAll = BaseGetEnvNumber("WGX_MAX_PERSISTED", 2000);
  PersistedPlaces& places = Places();
  WSQL_MutexLock hold(places.mutex);
  auto it = places.byUser.find(user);
  uint32_t held = it != places.byUser.end() ? it->second : 0;
  if (static_cast<long>(held) >= perUser) {
    WGX_TRACE(TRC_ERROR, "Persisted request of '%s' refused: %u held (at most %ld)", user.c_str(), held, perUser);
    return WSQL_ST_INVALID;
  }
  if (static_cast<long>(places.total) >= inAll) {
    WGX_TRACE(TRC_ERROR, "Persisted request of '%s' refused: %u held in all (at most %ld)", user.c_str(),
              places.total, inAll);
    return WSQL_ST_NO_STORAGE;
  }
  ++places.byUser[user];
  ++places.total;
  return WSQL_ST_OK;
}

void WSQL_RequestRegistry::releasePlace(const std::string& user) {
  PersistedPlaces& places = Places();
  WSQL_MutexLock hold(places.mutex);
  auto it = places.byUser.find(user);
  // A place is given back only by the request that took it.
  assert(it != places.byUser.end() && places.total > 0);
  if (it != places.byUser.end() && --it->second == 0) places.byUser.erase(it);
  if (places.total > 0) --places.total;
}

uint32_t WSQL_RequestRegistry::add(WSQL_Request* request) {
  WGX_TRACE_ENTRY;
  // Found by its alias from here on, but active, so no lookup takes it before it is used.
  uint32_t alias = ReserveAlias(request);
  if (alias == 0) {
    WGX_TRACE(TRC_ERROR, "No alias for request (%p)", static_cast<void*>(request));
    return 0;
  }
  RegistryShard& shard = ShardOf(alias);
  ShardLock hold(shard.mutex);
  // Without its place in the shard no scan would ever expire it, nor the stop wait for it.
  if (shard.list != nullptr && shard.list->AppendEntry(request) != 0) {
    WGX_TRACE(TRC_ERROR, "No storage to register request (%p) %u", static_cast<void*>(request), alias);
    (void)ReleaseAlias(alias);  // reserved just now
    return 0;
  }
  return alias;
}

void WSQL_RequestRegistry::remove(WSQL_Request* request, uint32_t alias) {
  // Under the shard lock, so that a scan or a completion never sees a request that is
  // being destroyed: once the alias is gone nothing can reach it.
  RegistryShard& shard = ShardOf(alias);
  ShardLock hold(shard.mutex);
  request->deactiveRequest();
  if (alias == 0) return;  // never registered
  assert(ConvertAlias(alias) == request);  // the alias names this request until now
  (void)ReleaseAlias(alias);  // 5 only for an alias not registered, which this one is
  if (shard.list != nullptr) (void)shard.list->RemoveEntry(request);  // 5: the shards were remade
}

void WSQL_RequestRegistry::requestEnded() { requestListTimer->post(kTimerRequestEnded); }

WSQL_Request* WSQL_RequestRegistry::locate(uint32_t alias, WSQL_HttpServer* server, const char* userId) {
  WGX_TRACE_ENTRY;
  ShardLock hold(ShardOf(alias).mutex);
  auto* request = static_cast<WSQL_Request*>(ConvertAlias(alias));
  if (request == nullptr) return nullptr;
  // Only its own user may resume a request, and only while no other call uses it.
  char caller[WSQL_FIXED_TEXT];
  std::memset(caller, 0, sizeof(caller));
  if (userId != nullptr) std::memcpy(caller, userId, strnlen(userId, sizeof(caller)));
  if (std::memcmp(caller, request->loginCopy_.userId, sizeof(caller)) != 0) {
    WGX_TRACE(TRC_ERROR, "Request %u refused: another user's request", alias);
    return nullptr;
  }
  uint32_t state = request->state_.load();
  do {
    if (state & WSQL_S_ACTIVE) {
      WGX_TRACE(TRC_ERROR, "Request %u refused: in use by another call", alias);
      return nullptr;
    }
  } while (!request->state_.compare_exchange_weak(state, state | WSQL_S_ACTIVE));
  request->server_.store(server);
  return request;
}

void WSQL_RequestRegistry::complete(long status, void* request) {
  WGX_TRACE_ENTRY;
  uint32_t alias = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(request));
  FaultFrame frame("Request Exit Abend");
  (void)frame.run([&] {  // an abend is traced below
    ShardLock hold(ShardOf(alias).mutex);
    auto* found = static_cast<WSQL_Request*>(ConvertAlias(alias));
    if (found == nullptr) {
      WGX_TRACE(TRC_ERROR, "Request Exit alias %d object(%p) != parm(%p) reqStatus %d ", static_cast<int>(alias),
                static_cast<void*>(found), request, static_cast<int>(status));
      return;
    }
    if (WGX_TRACING(TRC_STATE)) {
      WGX_TRACE(TRC_STATE, "Signal request status=%d %s", static_cast<int>(status), found->describe().c_str());
    }
    found->completion_.post(static_cast<uint32_t>(status));
  });
  if (frame.abended()) {
    WGX_TRACE(TRC_ERROR, "Request Exit Abend parm(%p) reqStatus %d alias %d ", request, static_cast<int>(status),
              static_cast<int>(alias));
  }
}

int WSQL_RequestRegistry::scanExpired(int64_t now) {
  WGX_TRACE_ENTRY;
  int deleted = 0;
  for (RegistryShard& shard : registryShards) {
    ShardLock hold(shard.mutex);
    if (shard.list == nullptr) continue;
    LinkedListIter walk(shard.list);
    while (auto* request = static_cast<WSQL_Request*>(walk.Next())) {
      std::string text = Describe(request, TRC_DETAIL | TRC_STATE);
      if (!request->isPersisted()) {
        WGX_TRACE(TRC_DETAIL, "Skipping Non-Persisted Request %s", text.c_str());
      } else if (!request->hasExpired(now)) {
        WGX_TRACE(TRC_DETAIL, "Skipping Non-Expired Persist Request %s", text.c_str());
      } else if (!request->isActive()) {
        WGX_TRACE(TRC_STATE, "Deleting Expired Persist Request %s", text.c_str());
        (void)request->Done(0);  // always 0
        delete request;
        ++deleted;
      } else if (!(request->getType() & WSQL_T_ASYNC)) {
        WGX_TRACE(TRC_DETAIL, "Skipping Active Expired Persist Request %s", text.c_str());
      } else {
        WSQL_MutexLock event(request->completion_.mutex());
        if (request->state_.load() & WSQL_S_WAITING) {
          WGX_TRACE(TRC_STATE, "Signal Cancel Persist Request status=>%d %s", WSQL_STATUS_CANCELLED, text.c_str());
          request->state_.fetch_and(~WSQL_S_PERSISTED);
          request->completion_.postLocked(WSQL_STATUS_CANCELLED);
        } else {
          WGX_TRACE(TRC_DETAIL, "Skipping Active Expired Persist Asynch Request %s", text.c_str());
        }
      }
    }
  }
  return deleted;
}

void* WSQL_RequestRegistry::expiryThread(void*) {
  WGX_TRACE_ENTRY;
  WSQL_Event* timer = requestListTimer;
  for (;;) {
    uint32_t code = 0;
    int rc = timer->waitUntil(Now() + 60, &code);
    if (rc != WSQL_Event::EVENT_TIMEOUT || code != 0) {
      WGX_TRACE(TRC_STATE, "Signal received: exiting rc=%d code=%d", rc, static_cast<int>(code));
      break;
    }
    WGX_TRACE(TRC_DETAIL, "Scouting for expired requests - Wakeup at %lld rc=%d code=%d",
              static_cast<long long>(Now()), rc, static_cast<int>(code));
    (void)scanExpired(Now());  // the number deleted is only for the tests
  }
  return nullptr;
}

int WSQL_RequestRegistry::terminate() {
  WGX_TRACE_ENTRY;
  WSQL_Event* timer = requestListTimer;
  WSQL_MutexLock life(registryLifeMutex);
  bool anyList = false;
  for (RegistryShard& shard : registryShards) {
    ShardLock hold(shard.mutex);
    anyList |= shard.list != nullptr;
  }
  if (!anyList) return WSQL_ST_OK;
  // 1. End the expiry thread.
  if (requestListThreadStarted) {
    timer->post(kTimerStop);
    pthread_join(requestListThreadID, nullptr);
    requestListThreadStarted = false;
  }
  uint32_t ignored = 0;
  (void)timer->waitUntil(0, &ignored);  // drops a post the thread did not take
  // 2. Cancel waiting requests, delete inactive persisted ones, shard by shard.
  bool running = false;
  for (RegistryShard& shard : registryShards) {
    ShardLock hold(shard.mutex);
    if (shard.list == nullptr) continue;
    LinkedListIter walk(shard.list);
    while (auto* request = static_cast<WSQL_Request*>(walk.Next())) {
      std::string text = Describe(request, TRC_STATE);
      if (request->getType() & WSQL_T_ASYNC) {
        bool cancelled = false;
        {
          WSQL_MutexLock event(request->completion_.mutex());
          if (request->state_.load() & WSQL_S_WAITING) {
            WGX_TRACE(TRC_STATE, "Signal Cancel status=>%d %s", WSQL_STATUS_CANCELLED, text.c_str());
            request->state_.fetch_and(~WSQL_S_PERSISTED);
            request->state_.fetch_or(WSQL_S_TERM_WAIT);
            request->completion_.postLocked(WSQL_STATUS_CANCELLED);
            cancelled = true;
          }
        }
        if (cancelled) {
          WGX_TRACE(TRC_STATE, "Wait on request cancel to Complete %s", text.c_str());
          // The cancelled call deletes its request, which needs its shard's lock.
          hold.unlock();
          uint32_t code = 0;
          int rc = timer->waitUntil(Now() + 1, &code);
          hold.lock();
          WGX_TRACE(TRC_STATE, "Request cancel wait Completed rc=%d code=%d. %s", rc, static_cast<int>(code),
                    text.c_str());
          continue;
        }
      }
      if (request->isPersisted() && !request->isActive()) {
        WGX_TRACE(TRC_STATE, "Deleting Inactive Persist Request %s", text.c_str());
        (void)request->Done(0);  // always 0
        delete request;
      } else if (request->isPersisted()) {
        WGX_TRACE(TRC_STATE, "Skipping Active Persist Request %s", text.c_str());
        running = true;
      } else {
        WGX_TRACE(TRC_STATE, "Skipping Active Request %s", text.c_str());
        running = true;
      }
    }
  }
  // 3. Give running requests their time.
  if (running) {
    WGX_TRACE(TRC_STATE, "Waiting %d seconds for Active Request(s) to complete", 10);
    uint32_t code = 0;
    // Each request that ends lets the wait look again; it ends when none is left.
    int64_t until = Now() + 10;
    while (registered() != 0 && Now() < until) {
      if (timer->waitUntil(std::min<int64_t>(until, Now() + 1), &code) == 0 && registered() == 0) break;
    }
  } else {
    WGX_TRACE(TRC_DETAIL, "Yielding requestList");
  }
  // 4. The registry ends when no request is left in it.
  EndShardsWhenEmpty();
  return WSQL_ST_OK;
}
