// Argon2id password hashes (libsodium), the cache of recent verifications, the bounded
// hash slots and the back-off after repeated failures.
#include "platform/password.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base.h"
#include "platform/status.h"
#include "platform/thread_safety.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("password");

namespace {

// Entries beyond which expired ones are swept and, failing that, the cache is emptied.
constexpr size_t kCacheLimit = 4096;
// Failure records beyond which forgotten ones are swept and, failing that, the oldest goes.
constexpr size_t kFailureLimit = 4096;
// The back-off: from the kBackoffAfter-th failure of a key, kBackoffFirstMs doubling with
// each further failure up to kBackoffMostMs; a record is forgotten kFailureMemoryMs after
// its last failure. During a back-off the passwords that failed lately for the key are
// refused without a hash; an address with kAddressRefusesAllAfter failures or more has
// every log-on refused without a hash (unless cached) during its back-off.
constexpr int kBackoffAfter = 5;
constexpr int kAddressRefusesAllAfter = 20;
constexpr int64_t kBackoffFirstMs = 500;
constexpr int64_t kBackoffMostMs = 4000;
constexpr int64_t kFailureMemoryMs = 60000;
// Log-ons (as digests of user id, password and hash) that failed lately, kept per key.
constexpr size_t kKnownBadPerKey = 8;

using Digest = std::array<unsigned char, crypto_generichash_BYTES>;

struct CacheEntry {
  int64_t expiresAt = 0;    // milliseconds of the clock
  bool refreshing = false;  // a caller verifies it again now
};

struct Cache {
  WSQL_Mutex mutex;                                // guards entries
  std::condition_variable refreshed;               // a verification again has ended
  unsigned char key[crypto_generichash_KEYBYTES];  // random per process
  std::map<Digest, CacheEntry> entries WSQL_GUARDED_BY(mutex);  // digest -> entry
};

// Moves on whenever the cache is emptied or its clock replaced: the verifications threads
// remember from the cache (below) stand only within the epoch they were found in.
std::atomic<uint64_t> gCacheEpoch{1};

// The verifications the calling thread found fresh in the cache lately, each until the time
// it would have to be verified again, so that a thread serving one user's log-ons one after
// another answers them without the cache's lock (which every request thread would otherwise
// wait for). A thread's copy never outlives the entry's fresh time, and holds a digest only.
struct ThreadHit {
  uint64_t epoch = 0;  // 0: empty
  Digest digest{};
  int64_t freshUntil = 0;
};
constexpr size_t kThreadHits = 4;
struct ThreadHits {
  std::array<ThreadHit, kThreadHits> hits;
  size_t next = 0;  // the slot the next hit takes
  ~ThreadHits() {
    for (ThreadHit& hit : hits) sodium_memzero(hit.digest.data(), hit.digest.size());
  }
};
thread_local ThreadHits tHits;

bool ThreadHitFresh(const Digest& digest, int64_t now) {
  const uint64_t epoch = gCacheEpoch.load(std::memory_order_acquire);
  for (const ThreadHit& hit : tHits.hits) {
    if (hit.epoch == epoch && now < hit.freshUntil && hit.digest == digest) return true;
  }
  return false;
}

void RememberThreadHit(const Digest& digest, int64_t freshUntil, uint64_t epoch) {
  for (ThreadHit& hit : tHits.hits) {
    if (hit.epoch != 0 && hit.digest == digest) {
      hit.epoch = epoch;
      hit.freshUntil = freshUntil;
      return;
    }
  }
  ThreadHit& slot = tHits.hits[tHits.next];
  tHits.next = (tHits.next + 1) % kThreadHits;
  slot.epoch = epoch;
  slot.digest = digest;
  slot.freshUntil = freshUntil;
}

struct FailureRecord {
  int failures = 0;            // since the record was last forgotten
  int64_t lastFailure = 0;     // milliseconds of the clock
  int64_t backedOffUntil = 0;  // milliseconds of the clock
  std::deque<Digest> knownBad;  // the log-ons that failed lately
};

// Keyed "a:ADDRESS" and "u:USERID".
struct Failures {
  WSQL_Mutex mutex;
  std::map<std::string, FailureRecord> byKey WSQL_GUARDED_BY(mutex);
};

// The hash slots: at most WGX_MAX_HASH_VERIFY hashes or verifications at once.
struct Slots {
  WSQL_Mutex mutex;
  std::condition_variable freed;
  PasswordHashStats stats WSQL_GUARDED_BY(mutex);
};

bool gSodiumReady = false;
std::once_flag gSodiumOnce;
std::atomic<int64_t (*)()> gClock{nullptr};

bool SodiumReady() {
  std::call_once(gSodiumOnce, [] { gSodiumReady = sodium_init() >= 0; });
  return gSodiumReady;
}

int64_t NowMillis() {
  int64_t (*clock)() = gClock.load();
  if (clock != nullptr) return clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Cache& TheCache() {
  static Cache* cache = [] {
    SodiumReady();
    Cache* c = new Cache;
    randombytes_buf(c->key, sizeof(c->key));
    return c;
  }();
  return *cache;
}

Failures& TheFailures() {
  static Failures* failures = new Failures;
  return *failures;
}

Slots& TheSlots() {
  static Slots* slots = new Slots;
  return *slots;
}

// Holds one hash slot for its lifetime, waiting for one when all are taken.
class HashSlot {
 public:
  HashSlot() {
    Slots& s = TheSlots();
    long limit = BaseGetEnvNumber("WGX_MAX_HASH_VERIFY", 2);
    if (limit < 1) limit = 1;
    WSQL_UniqueLock lock(s.mutex);
    while (s.stats.running >= limit) s.freed.wait(lock.waitable());
    ++s.stats.running;
    ++s.stats.runs;
    if (s.stats.running > s.stats.peak) s.stats.peak = s.stats.running;
  }
  virtual ~HashSlot() {
    Slots& s = TheSlots();
    WSQL_MutexLock lock(s.mutex);
    --s.stats.running;
    s.freed.notify_all();
  }
  HashSlot(const HashSlot&) = delete;
  HashSlot& operator=(const HashSlot&) = delete;
};

Digest DigestOf(const Cache& cache, const std::string& userId, const std::string& password, const std::string& hash) {
  Digest digest{};
  crypto_generichash_state state;
  crypto_generichash_init(&state, cache.key, sizeof(cache.key), digest.size());
  // Lengths go first so that no two different triples give the same input.
  uint64_t lengths[3] = {userId.size(), password.size(), hash.size()};
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(lengths), sizeof(lengths));
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(userId.data()), userId.size());
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(password.data()), password.size());
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(hash.data()), hash.size());
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

bool Forgotten(const FailureRecord& r, int64_t now) {
  return now - r.lastFailure > kFailureMemoryMs && now >= r.backedOffUntil;
}

// The record of `key` unless it is forgotten (then it is removed); null when there is none.
// Under the failures' mutex.
FailureRecord* FindRecord(Failures& f, const std::string& key, int64_t now) WSQL_REQUIRES(f.mutex) {
  auto it = f.byKey.find(key);
  if (it == f.byKey.end()) return nullptr;
  if (Forgotten(it->second, now)) {
    f.byKey.erase(it);
    return nullptr;
  }
  return &it->second;
}

// Whether a log-on is refused without a hash: its address or its user id is backed off
// and the log-on is one that failed for it lately, or its address is backed off after
// kAddressRefusesAllAfter failures. Under the failures' mutex.
bool BackedOff(Failures& f, const std::string& addressKey, const std::string& userKey, const Digest& digest,
               int64_t now) WSQL_REQUIRES(f.mutex) {
  auto refuses = [&](const FailureRecord* r, bool all) {
    if (r == nullptr || now >= r->backedOffUntil) return false;
    return all || std::find(r->knownBad.begin(), r->knownBad.end(), digest) != r->knownBad.end();
  };
  FailureRecord* address = addressKey.empty() ? nullptr : FindRecord(f, addressKey, now);
  if (refuses(address, address != nullptr && address->failures >= kAddressRefusesAllAfter)) return true;
  return refuses(FindRecord(f, userKey, now), false);
}

// Counts a failure of `key` with the failed log-on's digest. Under the failures' mutex.
void NoteFailure(Failures& f, const std::string& key, const Digest& digest, int64_t now) WSQL_REQUIRES(f.mutex) {
  FailureRecord* r = FindRecord(f, key, now);
  if (r == nullptr) {
    if (f.byKey.size() >= kFailureLimit) {
      for (auto it = f.byKey.begin(); it != f.byKey.end();) {
        it = Forgotten(it->second, now) ? f.byKey.erase(it) : std::next(it);
      }
      if (f.byKey.size() >= kFailureLimit) {
        auto oldest = std::min_element(f.byKey.begin(), f.byKey.end(), [](const auto& a, const auto& b) {
          return a.second.lastFailure < b.second.lastFailure;
        });
        f.byKey.erase(oldest);
      }
    }
    r = &f.byKey[key];
  }
  ++r->failures;
  r->lastFailure = now;
  if (r->failures >= kBackoffAfter) {
    int shift = std::min(r->failures - kBackoffAfter, 4);
    r->backedOffUntil = now + std::min(kBackoffFirstMs << shift, kBackoffMostMs);
  }
  if (std::find(r->knownBad.begin(), r->knownBad.end(), digest) == r->knownBad.end()) {
    r->knownBad.push_back(digest);
    if (r->knownBad.size() > kKnownBadPerKey) r->knownBad.pop_front();
  }
}

}  // namespace

int PasswordHash(const std::string& password, std::string* hash) {
  WGX_TRACE_ENTRY;
  if (password.empty() || password.size() > kPasswordMaxLength) return WSQL_ST_INVALID;
  if (!SodiumReady()) return WSQL_ST_NO_STORAGE;
  char out[crypto_pwhash_STRBYTES];
  int rc;
  {
    HashSlot slot;
    rc = crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                           crypto_pwhash_MEMLIMIT_INTERACTIVE);
  }
  if (rc != 0) {
    WGX_TRACE(TRC_ERROR, "Password hash could not be made");
    return WSQL_ST_NO_STORAGE;
  }
  hash->assign(out);
  sodium_memzero(out, sizeof(out));
  return 0;
}

bool PasswordVerify(const std::string& userId, const std::string& password, const std::string& hash,
                    const std::string& client) {
  WGX_TRACE_ENTRY;
  if (!SodiumReady() || hash.empty()) return false;
  const int64_t lifetime = static_cast<int64_t>(BaseGetEnvNumber("WGX_LOGON_CACHE_SECONDS", 120)) * 1000;
  Cache& cache = TheCache();
  const Digest digest = DigestOf(cache, userId, password, hash);
  // 1. The cache. An entry in the last quarter of its life, or past it, is verified again
  // by this caller; others keep using it meanwhile, or wait for that verification once
  // it has expired.
  bool refresher = false;
  if (lifetime > 0) {
    if (ThreadHitFresh(digest, NowMillis())) return true;
    WSQL_UniqueLock lock(cache.mutex);
    // Read under the lock: a clear moves it on under the lock too, so a hit remembered
    // with it was found after that clear.
    const uint64_t epoch = gCacheEpoch.load(std::memory_order_relaxed);
    for (;;) {
      auto it = cache.entries.find(digest);
      if (it == cache.entries.end()) break;
      CacheEntry& entry = it->second;
      int64_t now = NowMillis();
      if (entry.refreshing) {
        if (now < entry.expiresAt) return true;
        cache.refreshed.wait(lock.waitable());
        continue;
      }
      if (now < entry.expiresAt - lifetime / 4) {
        RememberThreadHit(digest, entry.expiresAt - lifetime / 4, epoch);
        return true;
      }
      entry.refreshing = true;
      refresher = true;
      break;
    }
  }
  // Ends this caller's verification again however it leaves: the entry is renewed on a
  // match and dropped otherwise, and the callers waiting for it look again.
  struct Refresh {
    Cache& cache;
    const Digest& digest;
    bool active;
    bool matched = false;
    int64_t lifetime;
    ~Refresh() {
      if (!active) return;
      WSQL_MutexLock lock(cache.mutex);
      auto it = cache.entries.find(digest);
      if (it != cache.entries.end()) {
        if (matched) {
          it->second.expiresAt = NowMillis() + lifetime;
          it->second.refreshing = false;
        } else {
          cache.entries.erase(it);
        }
      }
      cache.refreshed.notify_all();
    }
  } refresh{cache, digest, refresher, false, lifetime};
  // 2. The back-off (a known-good entry being verified again passes it).
  Failures& failures = TheFailures();
  const std::string addressKey = client.empty() ? std::string() : "a:" + client;
  const std::string userKey = "u:" + userId;
  if (!refresher) {
    WSQL_MutexLock lock(failures.mutex);
    if (BackedOff(failures, addressKey, userKey, digest, NowMillis())) {
      WGX_TRACE(TRC_ERROR, "Log-on of '%s' from '%s' refused without verification: backed off after failures",
                userId.c_str(), client.c_str());
      return false;
    }
  }
  // 3. The hash, in one of the bounded slots.
  bool match;
  {
    HashSlot slot;
    match = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
  }
  const int64_t now = NowMillis();
  refresh.matched = match;
  if (!refresher) {
    WSQL_MutexLock lock(failures.mutex);
    if (match) {
      failures.byKey.erase(userKey);
    } else {
      if (!addressKey.empty()) NoteFailure(failures, addressKey, digest, now);
      NoteFailure(failures, userKey, digest, now);
    }
  }
  if (match && lifetime > 0 && !refresher) {
    WSQL_MutexLock lock(cache.mutex);
    if (cache.entries.size() >= kCacheLimit && cache.entries.find(digest) == cache.entries.end()) {
      for (auto it = cache.entries.begin(); it != cache.entries.end();) {
        it = it->second.expiresAt <= now && !it->second.refreshing ? cache.entries.erase(it) : std::next(it);
      }
      if (cache.entries.size() >= kCacheLimit) {
        cache.entries.clear();
        gCacheEpoch.fetch_add(1, std::memory_order_release);
      }
    }
    CacheEntry& entry = cache.entries[digest];
    entry.expiresAt = now + lifetime;
    // A caller verifying it again meanwhile ends that itself.
  }
  return match;
}

size_t PasswordCacheSize() {
  Cache& cache = TheCache();
  WSQL_MutexLock guard(cache.mutex);
  return cache.entries.size();
}

void PasswordCacheClear() {
  Cache& cache = TheCache();
  WSQL_MutexLock guard(cache.mutex);
  cache.entries.clear();
  gCacheEpoch.fetch_add(1, std::memory_order_release);
  cache.refreshed.notify_all();
}

void PasswordFailuresClear() {
  Failures& failures = TheFailures();
  WSQL_MutexLock guard(failures.mutex);
  failures.byKey.clear();
}

PasswordHashStats PasswordStats() {
  Slots& s = TheSlots();
  WSQL_MutexLock guard(s.mutex);
  return s.stats;
}

void PasswordStatsReset() {
  Slots& s = TheSlots();
  WSQL_MutexLock guard(s.mutex);
  s.stats.runs = 0;
  s.stats.peak = s.stats.running;
}

void PasswordSetClock(int64_t (*nowMillis)()) {
  Cache& cache = TheCache();
  WSQL_MutexLock guard(cache.mutex);
  gClock.store(nowMillis);
  gCacheEpoch.fetch_add(1, std::memory_order_release);  // remembered times are of the old clock
}

int PasswordRandomText(char* buffer, size_t length) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  if (!SodiumReady()) return WSQL_ST_FAULT;
  for (size_t i = 0; i < length; ++i) buffer[i] = kAlphabet[randombytes_uniform(sizeof(kAlphabet) - 1)];
  return 0;
}
