// DS_SQLRequest input values: entries reset, raw bytes, texts converted by the entry's
// type, and integers. A value never goes beyond its entry's buffer (maximum length).
#include <cstdlib>
#include <cstring>

#include "requests/dsr.h"
#include "platform/trace.h"

// Fills the input entries of a request that is still in the created state; in another state each
// setter returns -1. A setter first goes through cleanInputValue, which finds the entry and resets
// its bytes, then writes the value by the entry's own type. Because the reset comes before the
// later checks, a refused value can leave its entry cleared.
WGX_TRACE_UNIT("dsrinput");

namespace {

// Stores a number of `width` bytes when the entry's buffer holds it.
template <class T>
bool Store(SqlVariable* v, T value) {
  if (v->maxLength < static_cast<int16_t>(sizeof(T))) return false;
  std::memcpy(v->data, &value, sizeof(T));
  return true;
}

}  // namespace

SqlVariable* DS_SQLRequest::cleanInputValue(int index) {
  if (state_ != SQLSTATE_CREATED || input_ == nullptr || index < 0 || index >= input_->allocated) return nullptr;
  SqlVariable* v = SqlDescriptorEntry(input_, index);
  if (v->data == nullptr) return nullptr;
  if (v->type == SQL_TYPE_VARCHAR) return v;
  // The length is brought into 0..maxLength before the memset: -1 gives 0, and 40 in a 32-byte
  // entry gives 32.
  int length = v->length < 0 ? 0 : (v->length > v->maxLength ? v->maxLength : v->length);
  std::memset(v->data, (v->type == SQL_TYPE_CHAR || v->type == SQL_TYPE_NCHAR) ? ' ' : 0, length);
  return v;
}

int DS_SQLRequest::setInputValue(int index, void* value, short length) {
  if (state_ != SQLSTATE_CREATED) return -1;
  SqlVariable* v = cleanInputValue(index);
  if (v == nullptr || length < 0 || length > v->maxLength || (value == nullptr && length > 0)) return -1;
  if (length > 0) std::memcpy(v->data, value, length);
  v->length = length;
  return 0;
}

int DS_SQLRequest::setInputValue(int index, char* text, short length) {
  WGX_TRACE_ENTRY;
  if (state_ != SQLSTATE_CREATED || text == nullptr || length < -1) return -1;
  SqlVariable* v = cleanInputValue(index);
  if (v == nullptr) return -1;
  bool whole = length == -1;
  size_t full = whole ? std::strlen(text) : static_cast<size_t>(length);
  size_t n = full < static_cast<size_t>(v->maxLength) ? full : static_cast<size_t>(v->maxLength);
  switch (v->type) {
    case SQL_TYPE_VARCHAR:
    case SQL_TYPE_NVARCHAR:
      std::memcpy(v->data, text, n);
      v->length = static_cast<int16_t>(n);
      return 0;
    case SQL_TYPE_CHAR:
    case SQL_TYPE_NCHAR:
      // The entry's length stays as it is, and the blanks from cleanInputValue pad a short text:
      // "ab" in an entry of length 4 becomes "ab" and two blanks.
      std::memcpy(v->data, text, n);
      return 0;
    default:
      break;
  }
  // The number conversions read up to a terminator, so a text given with a count is refused for
  // the remaining types.
  if (!whole) return -1;
  bool ok = true;
  switch (v->type) {
    case SQL_TYPE_INTEGER:
      // Base 0 follows the text's prefix: "0x10" gives 16, "010" gives 8 and "10" gives 10.
      ok = Store(v, static_cast<int32_t>(std::strtol(text, nullptr, 0)));
      break;
    case SQL_TYPE_SMALLINT:
      ok = Store(v, static_cast<int16_t>(std::strtol(text, nullptr, 0)));
      break;
    case SQL_TYPE_SHORT:
      ok = Store(v, static_cast<int16_t>(std::strtoul(text, nullptr, 0)));
      break;
    case SQL_TYPE_UNSIGNED:
      ok = Store(v, static_cast<uint32_t>(std::strtoul(text, nullptr, 0)));
      break;
    case SQL_TYPE_DOUBLE:
    case SQL_TYPE_FLOAT:
      ok = Store(v, std::strtod(text, nullptr));
      break;
    case SQL_TYPE_BYTES:
      // A hex text becomes a number of the entry's width, in the machine's byte order: "0x1F" in a
      // 2-byte entry stores 31. Other texts, "0x" alone included, are copied as raw bytes.
      if (full > 2 && v->maxLength <= 4 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
          (v->maxLength == 1 || v->maxLength == 2 || v->maxLength == 4)) {
        unsigned long x = std::strtoul(text, nullptr, 16);
        if (v->maxLength == 1) ok = Store(v, static_cast<uint8_t>(x));
        if (v->maxLength == 2) ok = Store(v, static_cast<uint16_t>(x));
        if (v->maxLength == 4) ok = Store(v, static_cast<uint32_t>(x));
      } else {
        std::memcpy(v->data, text, n);
      }
      break;
    default:
      std::memcpy(v->data, text, n);
      break;
  }
  return ok ? 0 : -1;
}

int DS_SQLRequest::setInputValue(int index, int value) {
  if (state_ != SQLSTATE_CREATED) return -1;
  SqlVariable* v = cleanInputValue(index);
  // Other integer types are refused here, even where the value would fit.
  if (v == nullptr || v->type != SQL_TYPE_INTEGER) return -1;
  return Store(v, static_cast<int32_t>(value)) ? 0 : -1;
}
