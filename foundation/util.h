// Shared small pieces: the growable response buffer (util_buffer.cpp), case-insensitive
// text helpers (util_text.cpp), the date/time variable of file names ($yymmdd$ and the
// like) and the 16-character timestamp (util_datetime.cpp), and URL query-string decoding
// (util_url.cpp).
#ifndef WEBSQL_FOUNDATION_UTIL_H
#define WEBSQL_FOUNDATION_UTIL_H

#include <cstddef>
#include <cstdint>
#include <string>

struct CalendarTime;  // platform/general.h

// Results of the buffer's appends.
enum : int {
  WSQL_BUFFER_OK = 0,
  WSQL_BUFFER_NO_STORAGE = 1,  // the larger storage cannot be had (nothing appended)
};

// Growable byte buffer in which responses and file contents are assembled. The storage is
// zero-filled and one byte is always kept back, so text built by appends is terminated.
// A buffer belongs to one thread. When an append does not fit, the capacity becomes
// 2 x (maxLength + n); a growth that fails (or whose size would overflow) leaves the buffer
// exactly as it was. A buffer whose first storage could not be had has no storage
// (getBuffer() null, maxLength 0) until an append grows it.
//
// A failed append (or reserve) is remembered: hasFailed() stays true until clear(), so that
// a writer that makes many appends checks once, at the end of a row or of the answer,
// whether its text is whole, and never sends a text with a piece missing as if it were
// complete. Later appends still work (the buffer stays usable), but the text they extend
// is not whole.
class WSQL_ResponseBuffer {
 public:
  explicit WSQL_ResponseBuffer(uint64_t size = 0);  // capacity size, or 10240 when 0
  virtual ~WSQL_ResponseBuffer();
  WSQL_ResponseBuffer(const WSQL_ResponseBuffer&) = delete;
  WSQL_ResponseBuffer& operator=(const WSQL_ResponseBuffer&) = delete;

  // Copies n bytes after the current text, growing first when they do not fit.
  // 0, or 1 when the larger storage cannot be had (nothing appended).
  int append(const void* data, uint64_t n);
  int append(const char* text);  // the terminated text (null appends nothing)
  uint64_t getLength();          // catches up a pending tail write first
  char* getBuffer() { return buffer_; }
  // Catches up a pending write, marks one pending and returns the address just past the
  // text; the caller may write a terminated text of at most freeSpace() bytes there.
  operator char*();
  void recalc();                 // clears pending; adds the terminated text found at the tail
  uint64_t freeSpace();          // maxLength - getLength()
  uint64_t getMaxLength() const { return maxLength_; }
  void clear();                  // length 0, pending cleared, text emptied; storage kept
  // Hands the storage over: the text (terminated, *length bytes) in C-heap storage the
  // caller frees with free(); null (and *length 0) when the buffer has none. The buffer is
  // left empty as if new, with storage of the default size (none when that fails).
  char* release(uint64_t* length);
  // Makes room for at least n more bytes beyond the text: 0, or 1 when storage fails.
  int reserve(uint64_t n);
  // Room for n more bytes written in place: the address just past the text, where the
  // caller writes at most n bytes and then adds them with commit(); null when the room
  // cannot be had. A refused room does not count as a failure: the caller may still
  // append what it has in fewer bytes.
  char* room(uint64_t n);
  // Adds the `written` bytes (at most the n of the last room()) written at room()'s address.
  void commit(uint64_t written) {
    length_ += written;
    buffer_[length_] = '\0';
  }
  // True when an append or reserve failed since the buffer was made or last cleared.
  bool hasFailed() const { return failed_ != 0; }
  // The most bytes the text may hold (0, the default: no limit); an append or reserve
  // beyond fails as a failed growth does. A meta request bounds its answer with it.
  void setLimit(uint64_t bytes) { limit_ = bytes; }
  uint64_t getLimit() const { return limit_; }

 private:
  int grow(uint64_t n);
  int makeRoom(uint64_t n);  // reserve() without marking a failure

  char* buffer_ = nullptr;   // owned (malloc); zero at length_ and at maxLength_
  uint64_t length_ = 0;      // bytes in use
  uint64_t maxLength_ = 0;   // capacity - 1
  uint8_t pending_ = 0;      // a caller was handed the tail
  uint8_t failed_ = 0;       // an append or reserve failed since the last clear()
  uint64_t limit_ = 0;       // most bytes the text may hold; 0: no limit
};

// Date/time variable found by parseDateTimeVariable. A variable is the text between two $
// signs, read as two-letter fields (at most 6): yy, mo/mm month, dd, hh, mi/mm minute, ss.
struct dateTimeVariableParms {
  uint16_t count;    // fields read between the $ signs
  int16_t start;     // offset of the opening $, -1 when there is none
  uint16_t end;      // offset just past the closing $
  uint8_t kinds[6];  // 0 none, 1 year, 2 month, 3 day, 4 hour, 5 minute, 6 second
};

// Compares after upper-casing both: difference of the first differing characters, or 0
// when both end together (a null text compares as the empty text).
int WSQL_CaseCompare(const char* a, const char* b);
// The same over at most n characters.
int WSQL_NCaseCompare(const char* a, const char* b, size_t n);

// Heap copy (release with free) of `length` characters, or of the whole text when 0; the
// copy stops early at a terminator, so an unterminated fixed field of `length` characters
// is read no further. Always terminated. Null for a null text or when memory runs out.
char* WSQL_Strdup(const char* text, size_t length = 0);

// Takes `length` characters of source (all when 0; fewer when a terminator comes first),
// drops trailing blanks and writes the terminated result into dest, which must hold
// length + 1 bytes (or strlen + 1). With a null dest the source is terminated in place,
// so it too must hold the terminator's byte. Returns the text written.
char* WSQL_CopyUnpad(char* dest, char* source, size_t length = 0);

// Finds the first variable of text. 0 found, 5 no variable (start -1), 6 malformed: a
// "mm" that follows neither a year nor an hour, a field cut short by the closing $, or a
// variable beyond the offsets the fields can hold (start is then -1).
[[nodiscard]] int parseDateTimeVariable(const char* text, dateTimeVariableParms* parms);
// The source with the variable replaced by the current local date/time fields, each as two
// digits (a field of kind 0 writes nothing); with start -1 the source unchanged.
// 0; 6 when the parms do not fit the source; 8 when the time cannot be broken down.
[[nodiscard]] int insertDateTimeValue(const char* source, std::string* dest, const dateTimeVariableParms* parms);
// The same into a sized destination; 7 when the result and its terminator do not fit
// (dest then holds the empty text).
[[nodiscard]] int insertDateTimeValue(const char* source, char* dest, size_t destSize,
                                      const dateTimeVariableParms* parms);
// The same with the given calendar fields instead of the current time.
[[nodiscard]] int insertDateTimeFields(const char* source, std::string* dest, const dateTimeVariableParms* parms,
                                       const CalendarTime& when);

// Writes the current local time as CYYMMDDHHMMSS000 (16 characters and a terminator):
// C the century counted from 1900 (1 for 2000-2099), YY the year within it.
void genTimeStamp(char* dest /* at least 17 bytes */);
// The same for the given calendar fields; never writes more than 17 bytes.
void formatTimeStamp(const CalendarTime& when, char* dest /* at least 17 bytes */);

// The byte two hexadecimal characters spell (reads exactly two characters).
char x2c(const char* hex);
// Decodes in place: %XX to its byte, + to a blank (a + spelled %2B stays), everything
// else, and a % with fewer than two characters after it, unchanged. Terminated.
void WSQL_UnescapeURL(char* text);

struct WSQL_QueryPair {
  char* name;
  char* value;
};
// Splits a query text in place into at most maxPairs name/value pairs: pairs end at '&',
// the name at the first '=', the value is decoded (names are not). A pair without '=' gets
// the empty text (its name's terminator) as value. Every pointer points into the query.
// Returns the number of pairs filled.
int WSQL_ParseQueryString(char* query, WSQL_QueryPair* pairs, int maxPairs);

#endif
