// Result values as the text of a row element: the row text being built (escaped text,
// plain values or CDATA sections) and the form of each data-server type.
//
// A number (SQL_TYPE_INTEGER, SQL_TYPE_SMALLINT) is written in decimal, with the column's
// scale as implied decimal places, or as its enumeration text; up to 4 raw bytes
// (SQL_TYPE_BYTES) as a hexadecimal number or its enumeration text, longer ones as their
// bytes; character values without trailing blanks, in a CDATA section when XML cannot
// hold them plainly. A varying value longer than its entry's maximum is written empty.
#ifndef WEBSQL_REQUESTS_REQ_VALUE_H
#define WEBSQL_REQUESTS_REQ_VALUE_H

#include <cstddef>
#include <string>

#include "platform/sqlclient.h"

class WSQL_Column;

// Whether the row writers may read a few bytes past a value when those bytes lie in the
// value's own page (no fault can come of it; the bytes are never counted). Off under the
// address and thread checkers, which would see the read.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define WSQL_READS_PAST_VALUES 0
#endif
#endif
#if !defined(WSQL_READS_PAST_VALUES)
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define WSQL_READS_PAST_VALUES 0
#else
#define WSQL_READS_PAST_VALUES 1
#endif
#endif

// The row being written: element texts gathered and handed to the server once per row.
struct WSQL_RowText {
  std::string text;
  void put(const char* p, size_t n) { text.append(p, n); }
  void put(const char* p) { text.append(p); }
  void put(const std::string& s) { text.append(s); }
  // Escaped as the server's appendText writes it.
  void putEscaped(const char* p, size_t n);
  void putEscaped(const std::string& s) { putEscaped(s.data(), s.size()); }
  // Plain, or in CDATA sections when XML cannot hold it plainly (see NeedsCdata).
  void putValue(const char* p, size_t n, bool national);
  // A value needs CDATA when it holds an XML character, a control character other than
  // tab, line feed and carriage return, or (unless `national`) a byte of 128 or above.
  static bool NeedsCdata(const char* p, size_t n, bool national);
  // Copies a value that needs no CDATA to `to` and returns the copy's end; null (nothing
  // counted as copied) for one that needs it. `to` has 32 bytes of room past the n bytes,
  // which a short value's block copy may write into (never counted).
  static char* CopyIfPlain(char* to, const char* p, size_t n, bool national);
};

// Whether a column of data-server type `type` (either form) is written with dt="number".
bool WSQL_IsNumberType(int32_t type);

// What WSQL_WriteValue did with a value.
enum class WSQL_ValueForm {
  kWritten,    // the value is in the row
  kTableText,  // a character value the caller writes: its text (enumeration applied) is in *text
};

// Writes the value of entry `v` of `column` into `row`. A character value of a type other
// than the national ones is not written but given back in *text (enumeration applied) when
// the column is enumerated or `tableRule` says the table has a rule for the column; the
// caller then writes it with putValue(..., false). An over-long varying value is written
// empty and its entry gets length 0.
WSQL_ValueForm WSQL_WriteValue(WSQL_RowText* row, SqlVariable* v, const WSQL_Column& column, bool tableRule,
                               std::string* text);

#endif
