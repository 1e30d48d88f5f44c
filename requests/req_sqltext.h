// A bounded writer of SQL text into a fixed area, and the number check on client text
// that goes into SQL (identifiers are checked and literals quoted by platform/text.h).
//
// Nothing is ever written past the area: a piece that does not fit sets the overflow mark
// and leaves the text as it was before the piece (terminated); later pieces are refused.
#ifndef WEBSQL_REQUESTS_REQ_SQLTEXT_H
#define WEBSQL_REQUESTS_REQ_SQLTEXT_H

#include <cstddef>
#include <string_view>

class WSQL_SqlText {
 public:
  WSQL_SqlText(char* area, size_t size);  // starts the text empty
  // Formatted piece: true when it was written whole.
  bool put(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // `text` as it is (it may hold any byte but NUL).
  bool putText(std::string_view text);
  // `value` as a literal: quote, value with every `quote` doubled, quote (SqlLiteral).
  bool putQuoted(const char* value, char quote);
  bool overflow() const { return overflow_; }
  size_t length() const { return length_; }
  size_t room() const { return size_ - 1 - length_; }

 private:
  char* area_;
  size_t size_;
  size_t length_ = 0;
  bool overflow_ = false;
};

// A number that may be written bare: optional sign, digits, at most one decimal point,
// at least one digit.
bool WSQL_IsNumber(const char* value);

#endif
