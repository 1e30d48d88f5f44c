// Shared small pieces: the growable response buffer, case-insensitive text helpers, the
// date/time variable of file names ($yymmdd$ and the like), the 16-character timestamp and
// URL query-string decoding.
#ifndef WEBSQL_FOUNDATION_UTIL_H
#define WEBSQL_FOUNDATION_UTIL_H

#include <cstddef>
#include <cstdint>
#include <string>

// Growable byte buffer in which responses and file contents are assembled. The storage is
// zero-filled and one byte is always kept back, so text built by appends is terminated.
class WSQL_ResponseBuffer {
 public:
  explicit WSQL_ResponseBuffer(uint64_t size = 0);  // capacity size, or 10240 when 0
  virtual ~WSQL_ResponseBuffer();
  WSQL_ResponseBuffer(const WSQL_ResponseBuffer&) = delete;
  WSQL_ResponseBuffer& operator=(const WSQL_ResponseBuffer&) = delete;

  // Copies n bytes after the current text, growing first when they do not fit.
  // 0, or 1 when the larger storage cannot be had (nothing appended).
  int append(const void* data, uint64_t n);
  int append(const char* text);  // the terminated text
  uint64_t getLength();          // catches up a pending tail write first
  char* getBuffer() { return buffer_; }
  // Catches up a pending write, marks one pending and returns the address just past the
  // text; the caller may write a terminated text of at most freeSpace() bytes there.
  operator char*();
  void recalc();                 // adds the terminated text found at the tail
  uint64_t freeSpace();          // maxLength - getLength()
  uint64_t getMaxLength() const { return maxLength_; }
  void clear();                  // length 0; storage kept
  // Makes room for at least n more bytes beyond the text: 0, or 1 when storage fails.
  int reserve(uint64_t n);

 private:
  int grow(uint64_t n);

  char* buffer_ = nullptr;   // owned, zero-filled
  uint64_t length_ = 0;      // bytes in use
  uint64_t maxLength_ = 0;   // capacity - 1
  uint8_t pending_ = 0;      // a caller was handed the tail
};

// Date/time variable found by parseDateTimeVariable.
struct dateTimeVariableParms {
  uint16_t count;    // fields read between the $ signs
  int16_t start;     // offset of the opening $, -1 when there is none
  uint16_t end;      // offset just past the closing $
  uint8_t kinds[6];  // 0 none, 1 year, 2 month, 3 day, 4 hour, 5 minute, 6 second
};

// Compares after upper-casing both: difference of the first differing characters, or 0.
int WSQL_CaseCompare(const char* a, const char* b);
int WSQL_NCaseCompare(const char* a, const char* b, size_t n);

// Heap copy (release with free) of `length` characters, or of the whole text when 0;
// null for a null text or when memory runs out.
char* WSQL_Strdup(const char* text, size_t length = 0);

// Takes `length` characters of source (all when 0), drops trailing blanks and writes the
// terminated result into dest, which must hold length + 1 bytes (or strlen + 1). With a
// null dest the source is terminated in place. Returns the text written.
char* WSQL_CopyUnpad(char* dest, char* source, size_t length = 0);

// 0 found, 5 no variable (start -1), 6 malformed.
int parseDateTimeVariable(const char* text, dateTimeVariableParms* parms);
// The source with the variable replaced by the current local date/time fields.
int insertDateTimeValue(const char* source, std::string* dest, const dateTimeVariableParms* parms);
// The same into a sized destination; 7 when the result does not fit (dest then empty).
int insertDateTimeValue(const char* source, char* dest, size_t destSize,
                        const dateTimeVariableParms* parms);

// Writes the current local time as CYYMMDDHHMMSS000 (16 characters and a terminator).
void genTimeStamp(char* dest /* at least 17 bytes */);

// The byte two hexadecimal characters spell.
char x2c(const char* hex);
// Decodes %XX and + in place; the result is terminated.
void WSQL_UnescapeURL(char* text);

struct WSQL_QueryPair {
  char* name;
  char* value;
};
// Splits a query text in place into at most maxPairs name/value pairs (values decoded).
// Returns the number of pairs filled.
int WSQL_ParseQueryString(char* query, WSQL_QueryPair* pairs, int maxPairs);

#endif
