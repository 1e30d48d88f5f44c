// URL decoding and the splitting of query strings into name/value pairs, both in place.
#include <cctype>
#include <cstring>

#include "foundation/util.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("util_url");

namespace {

// A character above '@' is read as a letter (A-F give 10-15), any other as a digit.
int HexValue(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u > '@') return std::toupper(u) - 55;
  return u - '0';
}

}  // namespace

char x2c(const char* hex) {
  int value = HexValue(hex[0]) * 16 + HexValue(hex[1]);
  return static_cast<char>(static_cast<unsigned char>(value & 0xFF));
}

void WSQL_UnescapeURL(char* text) {
  if (text == nullptr) return;
  char* out = text;
  for (const char* in = text; *in != '\0'; ++out) {
    if (in[0] == '%' && in[1] != '\0' && in[2] != '\0') {
      *out = x2c(in + 1);
      in += 3;
    } else {
      *out = *in == '+' ? ' ' : *in;
      ++in;
    }
  }
  *out = '\0';
}

int WSQL_ParseQueryString(char* query, WSQL_QueryPair* pairs, int maxPairs) {
  WGX_TRACE_ENTRY;
  if (query == nullptr || pairs == nullptr) return 0;
  int filled = 0;
  char* cursor = query;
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
