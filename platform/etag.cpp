// Entity tags of answers and the 304 answer of a matching If-None-Match.
#include "platform/etag.h"

#include <sodium.h>
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/http_internal.h"
#include "platform/status.h"

// Builds a strong tag for an answer while its body is written and turns a matching GET or HEAD
// into an empty 304. HttpAnswerTagBegin seeds a keyed digest with the scope, HttpAnswerTagAdd
// feeds it the body bytes, and HttpAnswerValidate ends it with the coding name and compares the
// result with If-None-Match. The digest hangs on r->tagger, and a null tagger means an untagged
// answer. Validation has to come before HttpAnswerFinish, which drops the coder: the coding would
// then read as identity and give another tag.
struct HttpAnswerTagger {
  crypto_generichash_state state;  // the scope and the body so far
};

void HttpAnswerTaggerFree::operator()(HttpAnswerTagger* tagger) const { delete tagger; }

namespace {

constexpr size_t kTagBytes = 16;

struct TagKey {
  bool ready = false;
  unsigned char key[crypto_generichash_KEYBYTES] = {};
};

// The key is made on the first call and shared by the whole process. If sodium_init fails then,
// ready stays false and every later Start fails too.
const TagKey& TheKey() {
  static const TagKey key = [] {
    TagKey k;
    // sodium_init returns 1 when the library was already initialised, so only a negative result is
    // a failure.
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

// The digest's input: the scope with its length before it, the body, then the coding with
// its length after it, so that no two inputs run into one another.
bool Start(crypto_generichash_state* state, const char* scope, size_t length) {
  const TagKey& key = TheKey();
  if (!key.ready) return false;
  crypto_generichash_init(state, key.key, sizeof(key.key), kTagBytes);
  // The fixed-width length separates scope from body: scope "ab" with body "c" starts with 2,
  // scope "a" with body "bc" starts with 1, so their digests differ.
  uint64_t size = length;
  Update(state, &size, sizeof(size));
  Update(state, scope, length);
  return true;
}

// Ends a copy of `state` (the body may go on) with `coding`.
std::string Finish(const crypto_generichash_state& state, const std::string& coding) {
  // Finalising uses up a state, and one answer's tag may be computed more than once, by
  // HttpAnswerNotModified and again by HttpAnswerValidate.
  crypto_generichash_state end = state;
  Update(&end, coding.data(), coding.size());
  uint64_t size = coding.size();
  Update(&end, &size, sizeof(size));
  unsigned char digest[kTagBytes];
  crypto_generichash_final(&end, digest, sizeof(digest));
  char hex[2 * kTagBytes + 1];
  sodium_bin2hex(hex, sizeof(hex), digest, sizeof(digest));
  return "\"" + std::string(hex) + "\"";
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string CodingName(HttpCoding coding) {
  return coding == HTTP_CODING_GZIP ? "gzip" : coding == HTTP_CODING_DEFLATE ? "deflate" : "";
}

// The tag of the answer written so far, "" when it has none.
std::string AnswerTag(const HttpRequest* r) {
  if (!r->tagger || HttpStatusCode(r->status) != 200) return std::string();
  return Finish(r->tagger->state, CodingName(HttpAnswerCodingOf(r)));
}

}  // namespace

std::string HttpStrongTag(const std::string& scope, const std::string& coding,
                          const std::vector<std::pair<const char*, size_t>>& pieces) {
  crypto_generichash_state state;
  if (!Start(&state, scope.data(), scope.size())) return std::string();
  for (const auto& piece : pieces) Update(&state, piece.first, piece.second);
  return Finish(state, coding);
}

bool HttpTagListMatches(const char* ifNoneMatch, const std::string& tag) {
  // An empty tag, the sign of no digest, matches nothing, not even "*".
  if (ifNoneMatch == nullptr || tag.size() < 2) return false;
  const char* p = ifNoneMatch;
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
    // The scan stops only at the closing quote, so a comma inside a tag does not split it.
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

int HttpAnswerTagBegin(HttpRequest* r, const char* scope, size_t length) {
  if (r == nullptr || scope == nullptr) return WSQL_ST_INVALID;
  auto* tagger = new (std::nothrow) HttpAnswerTagger;
  if (tagger == nullptr) return WSQL_ST_NO_STORAGE;
  r->tagger.reset(tagger);
  if (!Start(&tagger->state, scope, length)) r->tagger.reset();  // no digest: no tag
  return WSQL_ST_OK;
}

void HttpAnswerTagAdd(HttpRequest* r, const void* data, size_t length) {
  if (r != nullptr && r->tagger) Update(&r->tagger->state, data, length);
}

bool HttpAnswerNotModified(HttpRequest* r) {
  if (r == nullptr || !r->tagger || (r->method != "GET" && r->method != "HEAD")) return false;
  std::string tag = AnswerTag(r);
  return !tag.empty() && HttpTagListMatches(HttpService::HeaderByName(r, "If-None-Match"), tag);
}

int HttpAnswerValidate(HttpRequest* r) {
  if (r == nullptr || !r->tagger) return WSQL_ST_OK;
  const bool notModified = HttpAnswerNotModified(r);
  const bool coded = HttpAnswerCoding(r);
  try {
    std::string tag = AnswerTag(r);
    if (tag.empty()) return WSQL_ST_OK;
    r->headers.emplace_back("ETag", tag);
    // HttpAnswerFinish adds Vary to a coded 200, but does nothing once the coder is gone, so a 304
    // gets the header here.
    if (notModified && coded) r->headers.emplace_back("Vary", "Accept-Encoding");
  } catch (const std::bad_alloc&) {
    return WSQL_ST_NO_STORAGE;
  }
  // From here on HttpAnswerNotModified answers false, so it must be asked before validation.
  r->tagger.reset();
  if (!notModified) return WSQL_ST_OK;
  r->coder.reset();  // nothing is coded: the body is not sent
  for (auto& piece : r->outParts) free(piece.first);
  r->outParts.clear();
  free(r->out);
  r->out = nullptr;
  r->outLength = r->outCapacity = 0;
  // Set last, because AnswerTag gives a tag only while the status is 200.
  r->status = HTTP_STATUS_NOT_MODIFIED;
  return WSQL_ST_OK;
}
