// The date/time variable of file names and request values ($yymmdd$, $hhmiss$, ...) and the
// 16-character timestamp.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "foundation/util.h"
#include "platform/general.h"
#include "platform/status.h"
#include "platform/trace.h"

// Expands a date/time variable in two steps: one pass locates the first pair of $ signs and
// records its offsets and field kinds, and a second rebuilds the text with digits in its place.
// The record holds offsets, not pointers, so it fits only the text it was parsed from. The insert
// overloads end in insertDateTimeFields, which does the replacing; the others add the clock
// reading and the size check. For "log$yymmdd$.txt" the record is start 3, end 11, kinds 1, 2, 3.
WGX_TRACE_UNIT("util_datetime");

namespace {

enum : uint8_t { kNone = 0, kYear = 1, kMonth = 2, kDay = 3, kHour = 4, kMinute = 5, kSecond = 6 };

// Must not exceed the size of kinds in dateTimeVariableParms, which both field loops index up to
// this bound.
const int kMaxFields = 6;

bool Pair(const char* p, const char* two) {
  return WSQL_NCaseCompare(p, two, 2) == 0;
}

// The kind of the field at p, given the previous field's kind; -1 for a misplaced "mm".
int FieldKind(const char* p, int previous) {
  if (Pair(p, "yy")) return kYear;
  if (Pair(p, "dd")) return kDay;
  if (Pair(p, "hh")) return kHour;
  if (Pair(p, "ss")) return kSecond;
  if (Pair(p, "mo")) return kMonth;
  if (Pair(p, "mi")) return kMinute;
  // Only the field directly before decides: "yymm" is a month, "hhmm" a minute, while "ddmm" and a
  // leading "mm" are refused.
  if (Pair(p, "mm")) {
    if (previous == kYear) return kMonth;
    if (previous == kHour) return kMinute;
    return -1;
  }
  return kNone;
}

// Two digits with a leading zero (values are 0-99 for every field kind).
void AppendTwoDigits(std::string* dest, int value) {
  if (value < 0) value = 0;
  dest->push_back(static_cast<char>('0' + (value / 10) % 10));
  dest->push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

int parseDateTimeVariable(const char* text, dateTimeVariableParms* parms) {
  WGX_TRACE_ENTRY;
  if (parms == nullptr) return WSQL_ST_INVALID;
  std::memset(parms, 0, sizeof(*parms));
  parms->start = -1;
  if (text == nullptr) return WSQL_ST_NOT_FOUND;
  const char* open = std::strchr(text, '$');
  const char* close = open != nullptr ? std::strchr(open + 1, '$') : nullptr;
  if (close == nullptr) return WSQL_ST_NOT_FOUND;
  size_t start = static_cast<size_t>(open - text);
  size_t end = static_cast<size_t>(close - text) + 1;
  if (start > static_cast<size_t>(std::numeric_limits<int16_t>::max()) ||
      end > static_cast<size_t>(std::numeric_limits<uint16_t>::max())) {
    WGX_TRACE(TRC_ERROR, "date/time variable at offset %zu lies beyond the offsets a variable can hold", start);
    return WSQL_ST_INVALID;
  }
  parms->start = static_cast<int16_t>(start);
  parms->end = static_cast<uint16_t>(end);

  int previous = -1;
  const char* p = open + 1;
  for (int i = 0; i < kMaxFields && p != close; ++i) {
    if (p + 1 == close) {  // a field cut short by the closing $
      WGX_TRACE(TRC_ERROR, "date/time variable in \"%s\" has an odd letter", text);
      return WSQL_ST_INVALID;
    }
    int kind = FieldKind(p, previous);
    if (kind < 0) {
      WGX_TRACE(TRC_ERROR, "date/time variable in \"%s\": \"mm\" follows neither a year nor an hour", text);
      return WSQL_ST_INVALID;
    }
    parms->kinds[i] = static_cast<uint8_t>(kind);
    ++parms->count;
    previous = kind;
    p += 2;
  }
  return 0;
}

int insertDateTimeFields(const char* source, std::string* dest, const dateTimeVariableParms* parms,
                         const CalendarTime& when) {
  if (dest == nullptr || parms == nullptr) return WSQL_ST_INVALID;
  dest->clear();
  if (source == nullptr) return WSQL_ST_INVALID;
  size_t length = std::strlen(source);
  if (parms->start < 0) {
    dest->assign(source, length);
    return 0;
  }
  size_t start = static_cast<size_t>(parms->start);
  size_t end = parms->end;
  if (start >= end || end > length || parms->count > kMaxFields) return WSQL_ST_INVALID;
  dest->reserve(length + size_t{2} * parms->count);
  dest->assign(source, start);
  for (int i = 0; i < parms->count; ++i) {
    switch (parms->kinds[i]) {
      case kYear: AppendTwoDigits(dest, when.year % 100); break;
      case kMonth: AppendTwoDigits(dest, when.month); break;
      case kDay: AppendTwoDigits(dest, when.day); break;
      case kHour: AppendTwoDigits(dest, when.hour); break;
      case kMinute: AppendTwoDigits(dest, when.minute); break;
      case kSecond: AppendTwoDigits(dest, when.second); break;
      default: break;
    }
  }
  dest->append(source + end, length - end);
  return 0;
}

int insertDateTimeValue(const char* source, std::string* dest, const dateTimeVariableParms* parms) {
  WGX_TRACE_ENTRY;
  CalendarTime now{};
  if (parms != nullptr && parms->start >= 0 && CalendarNow(&now, true) != 0) {
    if (dest != nullptr) dest->clear();
    return WSQL_ST_FAULT;
  }
  return insertDateTimeFields(source, dest, parms, now);
}

int insertDateTimeValue(const char* source, char* dest, size_t destSize, const dateTimeVariableParms* parms) {
  WGX_TRACE_ENTRY;
  if (dest == nullptr || destSize == 0) return WSQL_ST_NO_STORAGE;
  dest[0] = '\0';
  std::string value;
  int rc = insertDateTimeValue(source, &value, parms);
  if (rc != 0) return rc;
  if (value.size() >= destSize) {
    WGX_TRACE(TRC_ERROR, "date/time value of %zu characters does not fit %zu bytes", value.size(), destSize);
    return WSQL_ST_NO_STORAGE;
  }
  std::memcpy(dest, value.c_str(), value.size() + 1);
  return 0;
}

void formatTimeStamp(const CalendarTime& when, char* dest) {
  if (dest == nullptr) return;
  // 2024 gives 124, hence C = 1 and YY = 24; 5 March 2024, 14:07:09 becomes 1240305140709000.
  int sinceCentury = when.year - 1900;
  // Formatted apart first: fields out of their ranges must not run past the 17 bytes.
  char text[96];
  int n = std::snprintf(text, sizeof text, "%1d%02d%02d%02d%02d%02d%02d000", sinceCentury / 100, sinceCentury % 100,
                        when.month, when.day, when.hour, when.minute, when.second);
  // snprintf returns the full length even beyond 16, so the cut is made here.
  size_t length = n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), 16);
  std::memcpy(dest, text, length);
  dest[length] = '\0';
}

void genTimeStamp(char* dest) {
  WGX_TRACE_ENTRY;
  if (dest == nullptr) return;
  CalendarTime now{};
  if (CalendarNow(&now, true) != 0 && CalendarNow(&now, false) != 0) {
    WGX_TRACE(TRC_ERROR, "the current time cannot be broken down; no timestamp");
    dest[0] = '\0';
    return;
  }
  formatTimeStamp(now, dest);
}
