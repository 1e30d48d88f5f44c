// Entity tags of answers and the 304 answer of a matching If-None-Match.
#include "platform/etag.h"

#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <mutex>
#include <new>

#include "platform/http_internal.h"
#include "platform/status.h"

namespace {

constexpr size_t kTagBytes = 16;

struct TagKey {
  bool ready = false;
  unsigned char key[crypto_generichash_KEYBYTES] = {};
};

const TagKey& TheKey() {
  static const TagKey key = [] {
    TagKey k;
    if (sodium_init() >= 0) {
      crypto_generichash_keygen(k.key);
      k.ready = true;
    }
    return k;
  }();
  return key;
}

void Update(crypto_generichash_state* state, const void* data, size_t length) {
  crypto_generichash_update(state, static_cast<const unsigned char*>(data), length);
}

// A part of the digest's input with its length before it, so that parts cannot run into
// one another.
void UpdatePart(crypto_generichash_state* state, const std::string& part) {
  uint64_t length = part.size();
  Update(state, &length, sizeof(length));
  Update(state, part.data(), part.size());
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

const std::string* FindHeader(const HttpRequest* r, const char* name) {
  for (const auto& h : r->headers) {
    if (strcasecmp(h.first.c_str(), name) == 0) return &h.second;
  }
  return nullptr;
}

}  // namespace

std::string HttpStrongTag(const std::string& scope, const std::string& coding,
                          const std::vector<std::pair<const char*, size_t>>& pieces) {
  const TagKey& key = TheKey();
  if (!key.ready) return std::string();
  crypto_generichash_state state;
  crypto_generichash_init(&state, key.key, sizeof(key.key), kTagBytes);
  UpdatePart(&state, scope);
  UpdatePart(&state, coding);
  uint64_t total = 0;
  for (const auto& piece : pieces) total += piece.second;
  Update(&state, &total, sizeof(total));
  for (const auto& piece : pieces) Update(&state, piece.first, piece.second);
  unsigned char digest[kTagBytes];
  crypto_generichash_final(&state, digest, sizeof(digest));
  char hex[2 * kTagBytes + 1];
  sodium_bin2hex(hex, sizeof(hex), digest, sizeof(digest));
  return "\"" + std::string(hex) + "\"";
}

bool HttpTagListMatches(const char* value, const std::string& tag) {
  if (value == nullptr || tag.size() < 2) return false;
  const char* p = value;
  while (IsBlank(*p)) ++p;
  if (*p == '*') {
    ++p;
    while (IsBlank(*p)) ++p;
    return *p == '\0';
  }
  // The opaque part of the tag, without its quotes.
  const char* want = tag.data() + 1;
  size_t wantLength = tag.size() - 2;
  while (*p != '\0') {
    while (IsBlank(*p) || *p == ',') ++p;
    if (*p == '\0') break;
    if (p[0] == 'W' && p[1] == '/') p += 2;
    if (*p != '"') return false;
    const char* opaque = ++p;
    while (*p != '\0' && *p != '"') ++p;
    if (*p != '"') return false;
    size_t length = static_cast<size_t>(p - opaque);
    ++p;
    while (IsBlank(*p)) ++p;
    if (*p != '\0' && *p != ',') return false;
    if (length == wantLength && memcmp(opaque, want, length) == 0) return true;
  }
  return false;
}

int HttpAnswerValidate(HttpRequest* r) {
  if (r == nullptr || !r->tagged || HttpStatusCode(r->status) != 200) return WSQL_ST_OK;
  std::string tag;
  try {
    std::vector<std::pair<const char*, size_t>> pieces;
    for (const auto& piece : r->outParts) pieces.emplace_back(piece.first, piece.second);
    if (r->out != nullptr && r->outLength > 0) pieces.emplace_back(r->out, r->outLength);
    const std::string* coding = FindHeader(r, "Content-Encoding");
    tag = HttpStrongTag(r->tagScope, coding != nullptr ? *coding : std::string(), pieces);
    if (tag.empty()) return WSQL_ST_OK;  // no digest: the answer goes without a tag
    r->headers.emplace_back("ETag", tag);
  } catch (const std::bad_alloc&) {
    return WSQL_ST_NO_STORAGE;
  }
  if (r->method != "GET" && r->method != "HEAD") return WSQL_ST_OK;
  if (!HttpTagListMatches(HttpService::HeaderByName(r, "If-None-Match"), tag)) return WSQL_ST_OK;
  for (auto& piece : r->outParts) free(piece.first);
  r->outParts.clear();
  free(r->out);
  r->out = nullptr;
  r->outLength = r->outCapacity = 0;
  for (auto it = r->headers.begin(); it != r->headers.end();) {
    it = strcasecmp(it->first.c_str(), "Content-Encoding") == 0 ? r->headers.erase(it) : it + 1;
  }
  r->status = HTTP_STATUS_NOT_MODIFIED;
  return WSQL_ST_OK;
}
