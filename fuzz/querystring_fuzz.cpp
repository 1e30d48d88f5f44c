// libFuzzer target for query-string splitting and URL decoding: any bytes as a query text,
// split into a small pair array; every name and value must be a terminated text inside the
// query's own storage, and decoding never lengthens a text. The trace mask of a query keeps
// its pairs (as many "&") and masking twice changes nothing more.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/util.h"
#include "platform/trace.h"

namespace {

const int kMaxPairs = 8;

bool Inside(const char* p, const char* begin, const char* end) { return p >= begin && p < end; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* query = static_cast<char*>(std::malloc(size + 1));
  if (query == nullptr) return 0;
  if (size != 0) std::memcpy(query, data, size);
  query[size] = '\0';
  const char* end = query + size + 1;

  WSQL_QueryPair pairs[kMaxPairs];
  std::memset(pairs, 0, sizeof pairs);
  int n = WSQL_ParseQueryString(query, pairs, kMaxPairs);
  if (n < 0 || n > kMaxPairs) std::abort();
  for (int i = 0; i < n; ++i) {
    if (!Inside(pairs[i].name, query, end) || !Inside(pairs[i].value, query, end)) std::abort();
    // Each text ends inside the storage.
    if (std::memchr(pairs[i].name, '\0', static_cast<size_t>(end - pairs[i].name)) == nullptr) std::abort();
    if (std::memchr(pairs[i].value, '\0', static_cast<size_t>(end - pairs[i].value)) == nullptr) std::abort();
    // Decoding a decoded value again stays in place.
    size_t before = std::strlen(pairs[i].value);
    WSQL_UnescapeURL(pairs[i].value);
    if (std::strlen(pairs[i].value) > before) std::abort();
  }

  // The whole input masked for a trace, then decoded as one text.
  if (size != 0) std::memcpy(query, data, size);
  query[size] = '\0';
  std::string masked = TraceMaskQuery(query);
  if (std::count(masked.begin(), masked.end(), '&') != std::count(query, query + std::strlen(query), '&')) std::abort();
  if (TraceMaskQuery(masked.c_str()) != masked) std::abort();
  size_t before = std::strlen(query);
  WSQL_UnescapeURL(query);
  if (std::strlen(query) > before) std::abort();

  std::free(query);
  return 0;
}
