// Alias registry: unguessable, never repeated 32-bit handles for live objects.
//
// Handle n is a keyed permutation (a balanced Feistel network over the two 16-bit halves)
// of the n-th reservation count. The key is drawn from std::random_device when the registry
// is first used, so handles differ from process to process and neighbouring handles tell
// nothing about each other; the permutation is one-to-one, so a count never gives a handle
// that an earlier count gave.
//
// Every request reserves and releases a handle, on whichever thread serves it: the live
// handles are spread over shards (by handle), each with its own lock, and each thread
// takes counts from the shared one in blocks, so threads rarely wait for each other here.
#include "platform/alias.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <new>
#include <random>
#include <unordered_map>

#include "platform/status.h"
#include "platform/thread_safety.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("alias");

namespace {

constexpr int kRounds = 6;

constexpr uint32_t kShards = 16;

struct alignas(64) AliasShard {
  WSQL_Mutex mutex;
  std::unordered_map<uint32_t, void*> objects WSQL_GUARDED_BY(mutex);  // live handle -> object
};

struct AliasRegistry {
  uint64_t key[kRounds];           // round keys of the permutation
  std::atomic<uint64_t> count{0};  // reservations made (next count to permute)
  AliasShard shards[kShards];
  AliasShard& shardOf(uint32_t alias) { return shards[alias % kShards]; }
};

// Fills the round keys from the system's random source. Should that source be missing,
// the keys come from the clock and addresses, which still keeps handles distinct.
void DrawKeys(uint64_t* key) {
  try {
    std::random_device source;
    for (int i = 0; i < kRounds; ++i) key[i] = (static_cast<uint64_t>(source()) << 32) ^ source();
    return;
  } catch (const std::exception& e) {
    WGX_TRACE_ERROR("no random source for alias keys (%s)", e.what());
  }
  uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                  static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
                  reinterpret_cast<uintptr_t>(key);
  for (int i = 0; i < kRounds; ++i) {
    seed += 0x9E3779B97F4A7C15ull;  // splitmix64 steps
    uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    key[i] = z ^ (z >> 31);
  }
}

AliasRegistry& Registry() {
  static AliasRegistry* registry = [] {
    AliasRegistry* r = new AliasRegistry;
    DrawKeys(r->key);
    return r;
  }();
  return *registry;
}

uint16_t Round(uint16_t half, uint64_t key) {
  uint64_t x = (static_cast<uint64_t>(half) ^ key) * 0x9E3779B97F4A7C15ull;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  return static_cast<uint16_t>(x);
}

uint32_t Permute(uint32_t value, const uint64_t* key) {
  uint16_t left = static_cast<uint16_t>(value >> 16);
  uint16_t right = static_cast<uint16_t>(value);
  for (int i = 0; i < kRounds; ++i) {
    uint16_t next = static_cast<uint16_t>(left ^ Round(right, key[i]));
    left = right;
    right = next;
  }
  return (static_cast<uint32_t>(left) << 16) | right;
}

// Each thread takes counts in blocks, so that request threads do not all move the one
// shared count at every request; a count is still given once only.
constexpr uint64_t kCountBlock = 64;

uint64_t NextCount(AliasRegistry& registry) {
  struct Block {
    uint64_t next = 0;
    uint64_t end = 0;  // next == end: none left
  };
  thread_local Block block;
  if (block.next == block.end) {
    block.next = registry.count.fetch_add(kCountBlock);
    block.end = block.next + kCountBlock;
    if (block.next > 0xFFFFFFFFull) block.end = block.next;  // none left at all: taken again next time
  }
  if (block.next > 0xFFFFFFFFull) return block.next;
  return block.next++;
}

}  // namespace

uint32_t ReserveAlias(void* object) {
  WGX_TRACE_ENTRY;
  if (object == nullptr) return 0;
  AliasRegistry& registry = Registry();
  uint32_t alias = 0;
  while (alias == 0) {  // the count whose image is 0 is passed over
    uint64_t count = NextCount(registry);
    if (count > 0xFFFFFFFFull) {
      registry.count.store(0x100000000ull);  // stays past the last count
      WGX_TRACE(TRC_ERROR, "no handles left for %p", object);
      return 0;
    }
    alias = Permute(static_cast<uint32_t>(count), registry.key);
  }
  AliasShard& shard = registry.shardOf(alias);
  try {
    WSQL_MutexLock guard(shard.mutex);
    shard.objects.emplace(alias, object);
  } catch (const std::bad_alloc&) {
    WGX_TRACE(TRC_ERROR, "no storage to register %p", object);
    return 0;
  }
  WGX_TRACE(TRC_DETAIL, "alias %u reserved for %p", alias, object);
  return alias;
}

void* ConvertAlias(uint32_t alias) {
  if (alias == 0) return nullptr;
  AliasShard& shard = Registry().shardOf(alias);
  WSQL_MutexLock guard(shard.mutex);
  auto it = shard.objects.find(alias);
  return it != shard.objects.end() ? it->second : nullptr;
}

int ReleaseAlias(uint32_t alias) {
  WGX_TRACE_ENTRY;
  size_t erased = 0;
  if (alias != 0) {
    AliasShard& shard = Registry().shardOf(alias);
    WSQL_MutexLock guard(shard.mutex);
    erased = shard.objects.erase(alias);
  }
  if (erased == 0) {
    WGX_TRACE(TRC_ERROR, "alias %u is not registered", alias);
    return WSQL_ST_NOT_FOUND;
  }
  WGX_TRACE(TRC_DETAIL, "alias %u released", alias);
  return 0;
}
