// Bounded SQL text and the number check.
#include "requests/req_sqltext.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/text.h"
#include "platform/trace.h"

// Appends pieces of SQL to the caller's buffer and keeps the text terminated after each one. put
// formats a piece, putText copies one, and putQuoted makes a literal and hands it to putText. All
// share one length and one overflow mark; once set, the mark refuses every later piece, so a
// caller can write a whole statement and test overflow once at the end.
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
  // vsnprintf returns the full length wanted, without the terminator, so a count equal to the room
  // is already too long: with 3 bytes left, "ab" fits and "abc" does not. The cut-off piece is
  // then undone by terminating at the old length.
  if (n < 0 || static_cast<size_t>(n) >= size_ - length_) {
    area_[length_] = '\0';
    overflow_ = true;
    return false;
  }
  length_ += static_cast<size_t>(n);
  assert(length_ < size_ && area_[length_] == '\0');  // the text stays inside its area
  return true;
}

bool WSQL_SqlText::putText(std::string_view text) {
  if (overflow_) return false;
  if (text.size() >= size_ - length_) {
    overflow_ = true;
    return false;
  }
  std::memcpy(area_ + length_, text.data(), text.size());
  length_ += text.size();
  area_[length_] = '\0';
  assert(length_ < size_);  // the text stays inside its area
  return true;
}

bool WSQL_SqlText::putQuoted(const char* value, char quote) { return putText(SqlLiteral(value, quote)); }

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
  // "-", "." and the empty text reach this point without a digit and are refused; "5." and ".5"
  // pass.
  return digit;
}
