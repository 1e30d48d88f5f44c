// URL decoding and the splitting of query strings into name/value pairs, both in place.
#include <cstring>

#include "foundation/util.h"
#include "platform/text.h"
#include "platform/trace.h"

// Names and values point into the caller's query buffer, which is overwritten with terminators and
// decoded values, so it must be writable and outlive the pairs.
WGX_TRACE_UNIT("util_url");

char x2c(const char* hex) { return UrlHexByte(hex[0], hex[1]); }

void WSQL_UnescapeURL(char* text) {
  if (text == nullptr) return;
  text[UrlDecode(text, std::strlen(text), text)] = '\0';
}

int WSQL_ParseQueryString(char* query, WSQL_QueryPair* pairs, int maxPairs) {
  WGX_TRACE_ENTRY;
  if (query == nullptr || pairs == nullptr) return 0;
  int filled = 0;
  char* cursor = query;
  // "a=1&&b&" gives three pairs: a with 1, an empty name with an empty value, and b with an empty
  // value; the trailing '&' adds none.
  while (filled < maxPairs && cursor != nullptr && *cursor != '\0') {
    char* name = cursor;
    char* amp = std::strchr(cursor, '&');
    if (amp != nullptr) {
      *amp = '\0';
      cursor = amp + 1;
    } else {
      cursor = nullptr;
    }
    char* value;
    char* eq = std::strchr(name, '=');
    if (eq != nullptr) {
      *eq = '\0';
      value = eq + 1;
      // Decoding waits until both cuts are made, so an encoded '&' or '=' stays in the value;
      // names are left undecoded.
      WSQL_UnescapeURL(value);
    } else {
      value = name + std::strlen(name);  // the empty text, inside the query
    }
    pairs[filled].name = name;
    pairs[filled].value = value;
    ++filled;
  }
  WGX_TRACE(TRC_DETAIL, "query string split into %d pairs", filled);
  return filled;
}
