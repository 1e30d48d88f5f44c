// Case-insensitive comparison, bounded heap copies and the copy without trailing blanks.
#include <cstdlib>
#include <cstring>

#include "foundation/util.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("util_text");

namespace {

// ASCII letters only, as toupper does in the C locale the process runs in (it sets no other),
// without a library call per byte: names of tables and columns are compared this way at
// every request.
int Upper(const char* p) {
  const int c = static_cast<unsigned char>(*p);
  return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

}  // namespace

int WSQL_CaseCompare(const char* a, const char* b) {
  return WSQL_NCaseCompare(a, b, static_cast<size_t>(-1));
}

int WSQL_NCaseCompare(const char* a, const char* b, size_t n) {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  for (size_t i = 0; i < n; ++i, ++a, ++b) {
    int diff = Upper(a) - Upper(b);
    if (diff != 0) return diff;
    if (*a == '\0') break;  // both ended together
  }
  return 0;
}

char* WSQL_Strdup(const char* text, size_t length) {
  if (text == nullptr) return nullptr;
  size_t n = length != 0 ? strnlen(text, length) : std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (copy == nullptr) {
    WGX_TRACE_ERROR("no storage to copy a text of %zu characters", n);
    return nullptr;
  }
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

char* WSQL_CopyUnpad(char* dest, char* source, size_t length) {
  if (source == nullptr) return nullptr;
  size_t n = length != 0 ? strnlen(source, length) : std::strlen(source);
  while (n > 0 && source[n - 1] == ' ') --n;
  if (dest == nullptr) {
    source[n] = '\0';
    return source;
  }
  std::memmove(dest, source, n);
  dest[n] = '\0';
  return dest;
}
