// The request registry and a request's lifecycle: registration under an alias, expiry,
// the expiry thread, asynchronous completion and the ending of the registry at stop.
#include "requests/req.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "catalog/catalog.h"
#include "platform/alias.h"
#include "platform/base.h"
#include "platform/fault.h"
#include "platform/trace.h"
#include "requests/dsr.h"

WGX_TRACE_UNIT("req");

namespace {

// Registry globals. Every request registers when it is made and leaves when it is
// destroyed, on whichever thread serves it: the registry is split into shards by alias,
// each a list (its own lock, no destroy function) under a shard lock that serialises the
// lookups, the expiry scan and terminate for the requests of that shard. A request's
// shard follows from its alias, so its registration, lookups and destruction meet under
// one lock. No code holds two shard locks at once except terminate's last check.
// 32 shards: at 64 connections request threads waited on these locks more than on any
// other with 16. (They do not spin before sleeping: a spin took fewer sleeps but made the
// slowest answers at 1024 connections about a quarter slower, spinning threads taking the
// locks again ahead of sleeping ones.)
constexpr uint32_t kRegistryShards = 32;
struct RegistryShard {
  std::recursive_mutex mutex;
  LinkedList* list = nullptr;  // null before initialize and after terminate
};
RegistryShard registryShards[kRegistryShards];
std::mutex registryLifeMutex;  // initialize and terminate
RegistryShard& ShardOf(uint32_t alias) { return registryShards[alias % kRegistryShards]; }
// Never destroyed, so that a request ending late can always post it.
WSQL_Event requestListTimerEvent;
WSQL_Event* const requestListTimer = &requestListTimerEvent;
pthread_t requestListThreadID{};
bool requestListThreadStarted = false;
std::atomic<int32_t> requestExpiry{3600};

int64_t Now() { return BaseGetTime().seconds; }

// The places of persisted requests: how many each user holds and all hold. The mutex is
// taken last (under a shard lock by a destructor), never with another lock taken after it.
struct PersistedPlaces {
  std::mutex mutex;
  std::map<std::string, uint32_t> byUser;
  uint32_t total = 0;
};
PersistedPlaces& Places() {
  static PersistedPlaces* places = new PersistedPlaces;
  return *places;
}

}  // namespace

WSQL_Column WSQL_Request::_unknownColumn("", nullptr, false);

int WSQL_Request::initialize() {
  WGX_TRACE_ENTRY;
  std::lock_guard<std::mutex> life(registryLifeMutex);
  for (RegistryShard& shard : registryShards) {
    std::lock_guard<std::recursive_mutex> hold(shard.mutex);
    if (shard.list == nullptr) shard.list = new LinkedList();
  }
  if (requestListThreadStarted) return 0;  // already running
  uint32_t stale = 0;
  requestListTimer->waitUntil(0, &stale);  // forget a post of an earlier stop
  std::string expiry = BaseGetEnv("WGX_REQUEST_EXPIRY", nullptr);
  if (!expiry.empty()) {
    requestExpiry = std::atoi(expiry.c_str());
    WGX_TRACE(TRC_STATE, "Request expiry interval set to %d seconds", requestExpiry.load());
  }
  int rc = pthread_create(&requestListThreadID, nullptr, deleteExpiredRequests, nullptr);
  requestListThreadStarted = rc == 0;
  return rc;
}

int32_t WSQL_Request::expiryInterval() { return requestExpiry.load(); }

uint32_t WSQL_Request::registeredRequests() {
  uint32_t count = 0;
  for (RegistryShard& shard : registryShards) {
    std::lock_guard<std::recursive_mutex> hold(shard.mutex);
    if (shard.list != nullptr) count += shard.list->NumEntries();
  }
  return count;
}

uint32_t WSQL_Request::persistedRequests() {
  PersistedPlaces& places = Places();
  std::lock_guard<std::mutex> hold(places.mutex);
  return places.total;
}

int WSQL_Request::reservePersisted(const char* userId) {
  WGX_TRACE_ENTRY;
  if (holdsPersistedPlace_) return 0;
  std::string user(userId, strnlen(userId, WSQL_FIXED_TEXT));
  long perUser = BaseGetEnvNumber("WGX_MAX_PERSISTED_PER_USER", 200);
  long inAll = BaseGetEnvNumber("WGX_MAX_PERSISTED", 2000);
  PersistedPlaces& places = Places();
  std::lock_guard<std::mutex> hold(places.mutex);
  auto it = places.byUser.find(user);
  uint32_t held = it != places.byUser.end() ? it->second : 0;
  if (static_cast<long>(held) >= perUser) {
    WGX_TRACE(TRC_ERROR, "Persisted request of '%s' refused: %u held (at most %ld)", user.c_str(), held, perUser);
    return 6;
  }
  if (static_cast<long>(places.total) >= inAll) {
    WGX_TRACE(TRC_ERROR, "Persisted request of '%s' refused: %u held in all (at most %ld)", user.c_str(),
              places.total, inAll);
    return 7;
  }
  ++places.byUser[user];
  ++places.total;
  persistedUser_ = user;
  holdsPersistedPlace_ = true;
  return 0;
}

int WSQL_Request::park() {
  WGX_TRACE_ENTRY;
  const uint32_t type = getType();
  // The auxiliary flow keeps both its requests as they are.
  if (main_ == nullptr || aux_ != nullptr || ((type & WSQL_T_AUXILIARY) && (type & WSQL_T_INPUT))) return 0;
  if (main_->CurrentState() != DS_SQLRequest::SQLSTATE_CREATED) return 0;
  return main_->park();
}

int WSQL_Request::unpark() {
  WGX_TRACE_ENTRY;
  if (main_ == nullptr || !main_->isParked()) return 0;
  const uint32_t type = getType();
  bool async = (type & WSQL_T_SOAP) && (type & WSQL_T_ASYNC);
  int status = main_->unpark(0, async ? &exit_ : nullptr);
  if (status == -1) status = 6;
  if (status != 0) WGX_TRACE(TRC_ERROR, "Persisted request %u not made again: %d", alias_, status);
  return status;
}

WSQL_Request::WSQL_Request(WSQL_Hub* hub, WSQL_HttpServer* server) : hub_(hub), server_(server) {
  WGX_TRACE_ENTRY;
  sql_[0] = '\0';
  setExpiry();
  state_.store(WSQL_S_ACTIVE);
  // Found by its alias from here on, but active, so no lookup takes it before it is used.
  alias_ = ReserveAlias(this);
  RegistryShard& shard = ShardOf(alias_);
  std::lock_guard<std::recursive_mutex> hold(shard.mutex);
  if (shard.list != nullptr) shard.list->AppendEntry(this);
  WGX_TRACE(TRC_STATE, "Request created (%p) %u", static_cast<void*>(this), alias_);
}

WSQL_Request::~WSQL_Request() {
  WGX_TRACE_ENTRY;
  {
    // Under the registry lock, so that a scan or a completion never sees a request that is
    // being destroyed: once the alias is gone nothing can reach it.
    RegistryShard& shard = ShardOf(alias_);
    std::lock_guard<std::recursive_mutex> hold(shard.mutex);
    deactiveRequest();
    if (alias_ != 0) ReleaseAlias(alias_);
    if (shard.list != nullptr) shard.list->RemoveEntry(this);
  }
  if (holdsPersistedPlace_) {
    PersistedPlaces& places = Places();
    std::lock_guard<std::mutex> hold(places.mutex);
    auto it = places.byUser.find(persistedUser_);
    if (it != places.byUser.end() && --it->second == 0) places.byUser.erase(it);
    --places.total;
  }
  delete aux_;
  aux_ = nullptr;
  delete main_;
  main_ = nullptr;
  if (ownsTable_) delete table_;
  table_ = nullptr;
  if (getType() & WSQL_T_ASYNC) {
    std::lock_guard<std::mutex> hold(completion_.mutex());
    if (state_.load() & WSQL_S_TERM_WAIT) {
      state_.fetch_and(~WSQL_S_TERM_WAIT);
      WGX_TRACE(TRC_STATE, "Signal term wait (%p) %d", static_cast<void*>(this), static_cast<int>(alias_));
      requestListTimer->post(4);
    }
  }
}

int WSQL_Request::Done(int status) {
  WGX_TRACE_ENTRY;
  if (aux_ != nullptr) {
    aux_->Lock();
    aux_->close();
    aux_->drop();
    aux_->Unlock();
  }
  if (main_ != nullptr) {
    main_->Lock();
    if (main_->CurrentState() == DS_SQLRequest::SQLSTATE_OPEN && status != WSQL_STATUS_CANCELLED) main_->close();
    if (status != WSQL_STATUS_CANCELLED || main_->CurrentState() != DS_SQLRequest::SQLSTATE_OPEN) main_->drop();
    main_->Unlock();
  }
  return 0;
}

void WSQL_Request::setExpiry() {
  WGX_TRACE_ENTRY;
  expiry_.store(Now() + requestExpiry.load());
  WGX_TRACE(TRC_DETAIL, "_expiry set to %lld", static_cast<long long>(expiry_.load()));
}

std::string WSQL_Request::describe() const {
  return describeFull();
}

std::string WSQL_Request::describeShort() const {
  char text[48];
  std::snprintf(text, sizeof(text), "(%p) %d", static_cast<const void*>(this), static_cast<int>(alias_));
  return text;
}

std::string WSQL_Request::describeFull() const {
  char user[WSQL_FIXED_TEXT + 1];
  char client[WSQL_FIXED_TEXT + 1];
  WSQL_FixedText(loginCopy_.userId, user);
  WSQL_FixedText(loginCopy_.client, client);
  char text[80];
  std::snprintf(text, sizeof(text), "%s %.16s[%.16s] (%p) %d", table_ ? table_->TableName() : "", user, client,
                static_cast<const void*>(this), static_cast<int>(alias_));
  return text;
}

WSQL_Request* WSQL_Request::locateRequest(unsigned int alias, WSQL_HttpServer* server, const char* userId) {
  WGX_TRACE_ENTRY;
  std::lock_guard<std::recursive_mutex> hold(ShardOf(alias).mutex);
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

void WSQL_Request::Exit(long status, void* request) {
  WGX_TRACE_ENTRY;
  uint32_t alias = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(request));
  FaultFrame frame("Request Exit Abend");
  frame.run([&] {
    std::lock_guard<std::recursive_mutex> hold(ShardOf(alias).mutex);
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

int WSQL_Request::scanExpiredRequests(int64_t now) {
  WGX_TRACE_ENTRY;
  int deleted = 0;
  for (RegistryShard& shard : registryShards) {
    std::lock_guard<std::recursive_mutex> hold(shard.mutex);
    if (shard.list == nullptr) continue;
    LinkedListIter walk(shard.list);
    while (auto* request = static_cast<WSQL_Request*>(walk.Next())) {
      // Another thread's request: its table and login are read only once it is persisted.
      std::string text = !WGX_TRACING(TRC_DETAIL | TRC_STATE) ? std::string()
                         : request->isPersisted()            ? request->describeFull()
                                                             : request->describeShort();
      if (!request->isPersisted()) {
        WGX_TRACE(TRC_DETAIL, "Skipping Non-Persisted Request %s", text.c_str());
      } else if (!request->hasExpired(now)) {
        WGX_TRACE(TRC_DETAIL, "Skipping Non-Expired Persist Request %s", text.c_str());
      } else if (!request->isActive()) {
        WGX_TRACE(TRC_STATE, "Deleting Expired Persist Request %s", text.c_str());
        request->Done(0);
        delete request;
        ++deleted;
      } else if (!(request->getType() & WSQL_T_ASYNC)) {
        WGX_TRACE(TRC_DETAIL, "Skipping Active Expired Persist Request %s", text.c_str());
      } else {
        std::lock_guard<std::mutex> event(request->completion_.mutex());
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

void* WSQL_Request::deleteExpiredRequests(void*) {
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
    scanExpiredRequests(Now());
  }
  return nullptr;
}

int WSQL_Request::terminate() {
  WGX_TRACE_ENTRY;
  WSQL_Event* timer = requestListTimer;
  std::lock_guard<std::mutex> life(registryLifeMutex);
  bool anyList = false;
  for (RegistryShard& shard : registryShards) {
    std::lock_guard<std::recursive_mutex> hold(shard.mutex);
    anyList |= shard.list != nullptr;
  }
  if (!anyList) return 0;
  // 1. End the expiry thread.
  if (requestListThreadStarted) {
    timer->post(1);
    pthread_join(requestListThreadID, nullptr);
    requestListThreadStarted = false;
  }
  uint32_t ignored = 0;
  timer->waitUntil(0, &ignored);  // drop a post the thread did not take
  // 2. Cancel waiting requests, delete inactive persisted ones, shard by shard.
  bool running = false;
  for (RegistryShard& shard : registryShards) {
    std::unique_lock<std::recursive_mutex> hold(shard.mutex);
    if (shard.list == nullptr) continue;
    LinkedListIter walk(shard.list);
    while (auto* request = static_cast<WSQL_Request*>(walk.Next())) {
      std::string text = !WGX_TRACING(TRC_STATE) ? std::string()
                         : request->isPersisted()   ? request->describeFull()
                                                    : request->describeShort();
      if (request->getType() & WSQL_T_ASYNC) {
        std::unique_lock<std::mutex> event(request->completion_.mutex());
        if (request->state_.load() & WSQL_S_WAITING) {
          WGX_TRACE(TRC_STATE, "Signal Cancel status=>%d %s", WSQL_STATUS_CANCELLED, text.c_str());
          request->state_.fetch_and(~WSQL_S_PERSISTED);
          request->state_.fetch_or(WSQL_S_TERM_WAIT);
          request->completion_.postLocked(WSQL_STATUS_CANCELLED);
          event.unlock();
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
        request->Done(0);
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
    while (registeredRequests() != 0 && Now() < until) {
      if (timer->waitUntil(std::min<int64_t>(until, Now() + 1), &code) == 0 && registeredRequests() == 0) break;
    }
  } else {
    WGX_TRACE(TRC_DETAIL, "Yielding requestList");
  }
  // 4. The registry ends when no request is left in it; all shards are held for the
  // check, in their order, so that no request registers meanwhile.
  std::unique_lock<std::recursive_mutex> holds[kRegistryShards];
  uint32_t left = 0;
  for (uint32_t i = 0; i < kRegistryShards; ++i) {
    holds[i] = std::unique_lock<std::recursive_mutex>(registryShards[i].mutex);
    LinkedList* list = registryShards[i].list;
    if (list == nullptr) continue;
    left += list->NumEntries();
    LinkedListIter walk(list);
    while (auto* request = static_cast<WSQL_Request*>(walk.Next())) {
      WGX_TRACE(TRC_ERROR, "Active Request detected (%p) %d a=%d p=%d", static_cast<void*>(request),
                static_cast<int>(request->alias_), request->isActive(), request->isPersisted());
    }
  }
  if (left == 0) {
    for (RegistryShard& shard : registryShards) {
      delete shard.list;
      shard.list = nullptr;
    }
  }
  return 0;
}
