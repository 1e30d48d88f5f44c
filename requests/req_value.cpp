// Result values as row element text.
#include "requests/req_value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "catalog/catalog.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "requests/req_descriptor.h"

WGX_TRACE_UNIT("req_value");

void WSQL_RowText::putEscaped(const char* p, size_t n) { AppendXmlText(&text, std::string_view(p, n)); }

void WSQL_RowText::putValue(const char* p, size_t n, bool national) {
  if (!NeedsCdata(p, n, national)) {
    text.append(p, n);
    return;
  }
  text += "<![CDATA[";
  size_t from = 0;
  for (size_t i = 0; i + 2 < n; ++i) {
    if (p[i] == ']' && p[i + 1] == ']' && p[i + 2] == '>') {
      text.append(p + from, i + 2 - from);
      text += "]]><![CDATA[";
      from = i + 2;
    }
  }
  text.append(p + from, n - from);
  text += "]]>";
}

namespace {

// What each byte asks of a value: kAlways a CDATA section, kUnlessNational one unless the
// column is national.
enum : uint8_t { kAlways = 1, kUnlessNational = 2 };
const struct ByteClasses {
  uint8_t of[256];
  ByteClasses() : of() {
    for (int c = 0; c < 32; ++c) of[c] = (c == '\t' || c == '\n' || c == '\r') ? 0 : kAlways;
    for (unsigned char c : {'"', '&', '\'', '<', '>'}) of[c] = kAlways;
    for (int c = 128; c < 256; ++c) of[c] = kUnlessNational;
  }
} kClasses;

// The exact answer: one look-up a byte.
bool NeedsCdataExactly(const unsigned char* u, size_t n, bool national) {
  const uint8_t mask = national ? kAlways : kAlways | kUnlessNational;
  uint8_t seen = 0;
  for (size_t i = 0; i < n; ++i) seen |= kClasses.of[u[i]];
  return (seen & mask) != 0;
}

#if defined(__SSE2__)
// The bytes of a 16-byte block (one bit each) below 32, one of the five characters, or
// (unless national) of 128 or above. Tab, line feed and carriage return are flagged too: a
// flagged value goes to the exact look-up.
[[gnu::always_inline]] inline int BlockFlags(__m128i w, bool national) {
  // Below 32 as unsigned bytes; as signed bytes, which also holds every byte above 127.
  __m128i low = national ? _mm_cmplt_epi8(_mm_xor_si128(w, _mm_set1_epi8(static_cast<char>(0x80))),
                                          _mm_set1_epi8(static_cast<char>(32 ^ 0x80)))
                         : _mm_cmplt_epi8(w, _mm_set1_epi8(32));
  __m128i marks = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8('"')), _mm_cmpeq_epi8(w, _mm_set1_epi8('&'))),
      _mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8('\'')),
                   _mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8('<')), _mm_cmpeq_epi8(w, _mm_set1_epi8('>')))));
  return _mm_movemask_epi8(_mm_or_si128(low, marks));
}
#endif

}  // namespace

bool WSQL_RowText::NeedsCdata(const char* p, size_t n, bool national) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
#if defined(__SSE2__)
  // Sixteen bytes at a time (the last block overlaps the one before it); only a flagged
  // block sends the value to the exact look-up. A value shorter than a block is read as
  // the block it starts when that block lies within one page (the bytes past the value
  // are read but not counted: no fault can come of it), else from a copy padded with a
  // plain letter.
  if (n == 0) return false;
  int flags = 0;
  if (n <= 32) {
    // One block at the start and one ending at the value's end (the same one for a value
    // of 16 bytes or fewer); only the value's own bytes are counted.
    const int valueBits = n >= 16 ? 0xffff : (1 << n) - 1;
#if !WSQL_READS_PAST_VALUES
    const bool readInPlace = n >= 16;
#else
    const bool readInPlace = n >= 16 || (reinterpret_cast<uintptr_t>(u) & 4095) <= 4096 - 16;
#endif
    if (readInPlace) {
      const size_t last = n > 16 ? n - 16 : 0;
      flags = (BlockFlags(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u)), national) |
               BlockFlags(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + last)), national)) &
              valueBits;
    } else {
      alignas(16) unsigned char block[16];
      std::memset(block, 'a', sizeof block);
      std::memcpy(block, u, n);
      flags = BlockFlags(_mm_load_si128(reinterpret_cast<const __m128i*>(block)), national);
    }
  } else {
    for (size_t i = 0; flags == 0; i += 16) {
      if (i + 16 > n) i = n - 16;
      flags = BlockFlags(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i)), national);
      if (i + 16 == n) break;
    }
  }
  const bool flagged = flags != 0;
  return flagged && NeedsCdataExactly(u, n, national);
#else
  // Eight bytes at a time first: a word with no byte below 32, none of the five characters
  // and (unless national) no byte above 127 needs nothing; any other word sends the whole
  // value to the exact look-up (tab, newline and return are plain).
  size_t i = 0;
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  auto below = [](uint64_t w, uint64_t k) { return (w - kOnes * k) & ~w & kHigh; };  // a byte < k
  auto equal = [&below](uint64_t w, unsigned char c) { return below(w ^ (kOnes * c), 1); };
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, u + i, sizeof w);
    uint64_t flagged = below(w, 32) | equal(w, '"') | equal(w, '&') | equal(w, '\'') | equal(w, '<') |
                       equal(w, '>') | (national ? 0 : (w & kHigh));
    if (flagged != 0) return NeedsCdataExactly(u, n, national);
  }
  return NeedsCdataExactly(u + i, n - i, national);
#endif
}

char* WSQL_RowText::CopyIfPlain(char* to, const char* p, size_t n, bool national) {
#if defined(__SSE2__) && WSQL_READS_PAST_VALUES
  // A value of at most 32 bytes whose two blocks stay within its page: both blocks are
  // tested and copied as they were loaded (one look at each byte), the bytes past the
  // value not counted.
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  if (n <= 32 && (reinterpret_cast<uintptr_t>(u) & 4095) <= 4096 - 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 16));
    const uint32_t flags = static_cast<uint32_t>(BlockFlags(a, national)) |
                           (static_cast<uint32_t>(BlockFlags(b, national)) << 16);
    const uint32_t valueBits = n >= 32 ? 0xffffffffu : (1u << n) - 1;
    if ((flags & valueBits) != 0 && NeedsCdataExactly(u, n, national)) return nullptr;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), b);
    return to + n;
  }
#endif
  if (NeedsCdata(p, n, national)) return nullptr;
  if (n != 0) std::memcpy(to, p, n);
  return to + n;
}

bool WSQL_IsNumberType(int32_t type) {
  const int32_t t = SqlBaseType(type);
  return t == SQL_TYPE_INTEGER || t == SQL_TYPE_SMALLINT || t == SQL_TYPE_SHORT || t == SQL_TYPE_UNSIGNED;
}

namespace {

// An integer entry: decimal with the column's scale, or its enumeration text.
void writeInteger(WSQL_RowText* row, const SqlVariable* v, int32_t type, const WSQL_Column& column) {
  int value = v->isNull ? 0 : WSQL_IntegerAt(v->data, type == SQL_TYPE_INTEGER ? 4 : 2);
  int scale = column.GetScale();
  char formatted[64];
  if (scale != 0) {
    int n = std::snprintf(formatted, sizeof(formatted), "%.*lf", scale, value / std::pow(10.0, scale));
    row->putEscaped(formatted, static_cast<size_t>(n));
    return;
  }
  char* end = std::to_chars(formatted, formatted + sizeof(formatted) - 1, value).ptr;
  *end = '\0';
  if (column.Enumerated()) {
    const char* text = column.GetEnumeration(formatted);
    row->putEscaped(text, std::strlen(text));
  } else {
    row->put(formatted, static_cast<size_t>(end - formatted));
  }
}

// Raw bytes: up to 4 as a hexadecimal number (or its enumeration text), more as text.
void writeBytes(WSQL_RowText* row, const SqlVariable* v, const WSQL_Column& column) {
  if (v->length > 4) {
    const char* data = nullptr;
    size_t length = WSQL_EntryValue(v, &data, false);
    row->putEscaped(data, length);
    return;
  }
  char formatted[16];
  std::snprintf(formatted, sizeof(formatted), "%x", static_cast<unsigned>(WSQL_IntegerAt(v->data, v->length)));
  const char* text = column.Enumerated() ? column.GetEnumeration(formatted) : formatted;
  row->putEscaped(text, std::strlen(text));
}

}  // namespace

WSQL_ValueForm WSQL_WriteValue(WSQL_RowText* row, SqlVariable* v, const WSQL_Column& column, bool tableRule,
                               std::string* text) {
  WGX_TRACE_ENTRY;
  const int32_t type = SqlBaseType(v->type);
  const char* data = nullptr;
  size_t length = 0;
  switch (type) {
    case SQL_TYPE_INTEGER:
    case SQL_TYPE_SMALLINT:
      writeInteger(row, v, type, column);
      return WSQL_ValueForm::kWritten;
    case SQL_TYPE_BYTES:
      writeBytes(row, v, column);
      return WSQL_ValueForm::kWritten;
    case SQL_TYPE_NVARCHAR:
    case SQL_TYPE_NCHAR:
    case SQL_TYPE_VARCHAR:
      if (type != SQL_TYPE_NCHAR && v->length > v->maxLength) {
        WGX_TRACE(TRC_ERROR, "Invalid Length - %d  Max Length - %d  New Length - 0", v->length, v->maxLength);
        v->length = 0;
        return WSQL_ValueForm::kWritten;
      }
      if (type != SQL_TYPE_VARCHAR) {
        length = WSQL_EntryValue(v, &data, true);
        row->putValue(data, length, true);
        return WSQL_ValueForm::kWritten;
      }
      break;
    default:
      break;
  }
  length = WSQL_EntryValue(v, &data, true);
  if (!column.Enumerated() && !tableRule) {
    row->putValue(data, length, false);
    return WSQL_ValueForm::kWritten;
  }
  text->assign(data, length);
  if (column.Enumerated()) *text = column.GetEnumeration(text->c_str());
  return WSQL_ValueForm::kTableText;
}
