// A bounded writer of SQL text into a fixed area, and the checks on client text that goes
// into SQL: identifiers (column and table names) and literal values with their quote
// character doubled.
//
// Nothing is ever written past the area: a piece that does not fit sets the overflow mark
// and leaves the text as it was before the piece (terminated); later pieces are refused.
#ifndef WEBSQL_REQUESTS_REQ_SQLTEXT_H
#define WEBSQL_REQUESTS_REQ_SQLTEXT_H

#include <cstddef>

class WSQL_SqlText {
 public:
  WSQL_SqlText(char* area, size_t size);  // starts the text empty
  // Formatted piece: true when it was written whole.
  bool put(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // `value` with every `quote` character doubled (no quotes added around it).
  bool putEscaped(const char* value, char quote);
  // quote, escaped value, quote.
  bool putQuoted(const char* value, char quote) {
    return put("%c", quote) && putEscaped(value, quote) && put("%c", quote);
  }
  bool overflow() const { return overflow_; }
  size_t length() const { return length_; }
  size_t room() const { return size_ - 1 - length_; }

 private:
  char* area_;
  size_t size_;
  size_t length_ = 0;
  bool overflow_ = false;
};

// An identifier: [A-Za-z_][A-Za-z0-9_]*, with `qualified` optionally one "APPL." before it.
bool WSQL_IsIdentifier(const char* name, bool qualified);
// A number that may be written bare: optional sign, digits, at most one decimal point,
// at least one digit.
bool WSQL_IsNumber(const char* value);

#endif
