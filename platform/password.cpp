// Argon2id password hashes (libsodium) and the cache of recent verifications.
#include "platform/password.h"

#include <sodium.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("password");

namespace {

// Entries beyond which expired ones are swept and, failing that, the cache is emptied.
constexpr size_t kCacheLimit = 4096;

using Digest = std::vector<unsigned char>;

struct Cache {
  std::mutex mutex;
  unsigned char key[crypto_generichash_KEYBYTES];  // random per process
  std::map<Digest, int64_t> entries;               // digest -> expiry (seconds)
};

bool gSodiumReady = false;
std::once_flag gSodiumOnce;

bool SodiumReady() {
  std::call_once(gSodiumOnce, [] { gSodiumReady = sodium_init() >= 0; });
  return gSodiumReady;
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

Digest DigestOf(const Cache& cache, const std::string& userId, const std::string& password, const std::string& hash) {
  Digest digest(crypto_generichash_BYTES);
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

}  // namespace

int PasswordHash(const std::string& password, std::string* hash) {
  WGX_TRACE_ENTRY;
  if (password.empty() || password.size() > kPasswordMaxLength) return 6;
  if (!SodiumReady()) return 7;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    WGX_TRACE(TRC_ERROR, "Password hash could not be made");
    return 7;
  }
  hash->assign(out);
  sodium_memzero(out, sizeof(out));
  return 0;
}

bool PasswordVerify(const std::string& userId, const std::string& password, const std::string& hash) {
  WGX_TRACE_ENTRY;
  if (!SodiumReady() || hash.empty()) return false;
  long lifetime = BaseGetEnvNumber("WGX_LOGON_CACHE_SECONDS", 120);
  int64_t now = BaseGetTime().seconds;
  Digest digest;
  if (lifetime > 0) {
    Cache& cache = TheCache();
    digest = DigestOf(cache, userId, password, hash);
    std::lock_guard<std::mutex> guard(cache.mutex);
    auto it = cache.entries.find(digest);
    if (it != cache.entries.end()) {
      if (it->second > now) return true;
      cache.entries.erase(it);
    }
  }
  if (crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) != 0) return false;
  if (lifetime > 0) {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> guard(cache.mutex);
    if (cache.entries.size() >= kCacheLimit) {
      for (auto it = cache.entries.begin(); it != cache.entries.end();) {
        it = it->second <= now ? cache.entries.erase(it) : std::next(it);
      }
      if (cache.entries.size() >= kCacheLimit) cache.entries.clear();
    }
    cache.entries[digest] = now + lifetime;
  }
  return true;
}

size_t PasswordCacheSize() {
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> guard(cache.mutex);
  return cache.entries.size();
}

void PasswordCacheClear() {
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> guard(cache.mutex);
  cache.entries.clear();
}

int PasswordRandomText(char* buffer, size_t length) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  if (!SodiumReady()) return 8;
  for (size_t i = 0; i < length; ++i) buffer[i] = kAlphabet[randombytes_uniform(sizeof(kAlphabet) - 1)];
  return 0;
}
