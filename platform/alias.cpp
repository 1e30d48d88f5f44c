// Alias registry: unguessable, never repeated 32-bit handles for live objects.
//
// Handle n is a keyed permutation (a balanced Feistel network over the two 16-bit halves)
// of the n-th reservation count. The key is drawn from std::random_device when the registry
// is first used, so handles differ from process to process and neighbouring handles tell
// nothing about each other; the permutation is one-to-one, so a count never gives a handle
// that an earlier count gave.
#include "platform/alias.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <new>
#include <random>
#include <unordered_map>

#include "platform/trace.h"

WGX_TRACE_UNIT("alias");

namespace {

constexpr int kRounds = 6;

struct AliasRegistry {
  std::mutex mutex;
  uint64_t key[kRounds];                       // round keys of the permutation
  uint64_t count = 0;                          // reservations made (next count to permute)
  std::unordered_map<uint32_t, void*> objects; // live handle -> object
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

}  // namespace

uint32_t ReserveAlias(void* object) {
  WGX_TRACE_ENTRY;
  if (object == nullptr) return 0;
  AliasRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.mutex);
  uint32_t alias = 0;
  while (alias == 0) {  // the count whose image is 0 is passed over
    if (registry.count > 0xFFFFFFFFull) {
      WGX_TRACE(TRC_ERROR, "no handles left for %p", object);
      return 0;
    }
    alias = Permute(static_cast<uint32_t>(registry.count++), registry.key);
  }
  try {
    registry.objects.emplace(alias, object);
  } catch (const std::bad_alloc&) {
    WGX_TRACE(TRC_ERROR, "no storage to register %p", object);
    return 0;
  }
  WGX_TRACE(TRC_DETAIL, "alias %u reserved for %p", alias, object);
  return alias;
}

void* ConvertAlias(uint32_t alias) {
  if (alias == 0) return nullptr;
  AliasRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.mutex);
  auto it = registry.objects.find(alias);
  return it != registry.objects.end() ? it->second : nullptr;
}

int ReleaseAlias(uint32_t alias) {
  WGX_TRACE_ENTRY;
  AliasRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.mutex);
  if (alias == 0 || registry.objects.erase(alias) == 0) {
    WGX_TRACE(TRC_ERROR, "alias %u is not registered", alias);
    return 5;
  }
  WGX_TRACE(TRC_DETAIL, "alias %u released", alias);
  return 0;
}
