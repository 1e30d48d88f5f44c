// Bounded SQL text, identifier and number checks.
#include "requests/req_sqltext.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/trace.h"

WGX_TRACE_UNIT("req_sqltext");

WSQL_SqlText::WSQL_SqlText(char* area, size_t size) : area_(area), size_(size) {
  if (size_ > 0) area_[0] = '\0';
  else overflow_ = true;
}

bool WSQL_SqlText::put(const char* format, ...) {
  if (overflow_) return false;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(area_ + length_, size_ - length_, format, args);
  va_end(args);
  if (n < 0 || static_cast<size_t>(n) >= size_ - length_) {
    area_[length_] = '\0';
    overflow_ = true;
    return false;
  }
  length_ += static_cast<size_t>(n);
  return true;
}

bool WSQL_SqlText::putEscaped(const char* value, char quote) {
  if (overflow_) return false;
  size_t start = length_;
  for (const char* p = value ? value : ""; *p != '\0'; ++p) {
    size_t need = (*p == quote) ? 2 : 1;
    if (length_ + need >= size_) {
      length_ = start;
      area_[length_] = '\0';
      overflow_ = true;
      return false;
    }
    area_[length_++] = *p;
    if (*p == quote) area_[length_++] = quote;
  }
  area_[length_] = '\0';
  return true;
}

namespace {
bool IsStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsPart(char c) { return IsStart(c) || (c >= '0' && c <= '9'); }
// Length of the identifier at p, 0 when there is none.
size_t Word(const char* p) {
  if (!IsStart(*p)) return 0;
  size_t n = 1;
  while (IsPart(p[n])) ++n;
  return n;
}
}  // namespace

bool WSQL_IsIdentifier(const char* name, bool qualified) {
  if (name == nullptr) return false;
  size_t n = Word(name);
  if (n == 0) return false;
  if (name[n] == '\0') return true;
  if (!qualified || name[n] != '.') return false;
  size_t m = Word(name + n + 1);
  return m != 0 && name[n + 1 + m] == '\0';
}

bool WSQL_IsNumber(const char* value) {
  if (value == nullptr) return false;
  const char* p = value;
  if (*p == '-' || *p == '+') ++p;
  bool digit = false, point = false;
  for (; *p != '\0'; ++p) {
    if (*p >= '0' && *p <= '9') digit = true;
    else if (*p == '.' && !point) point = true;
    else return false;
  }
  return digit;
}
