// Result values as row element text.
#include "requests/req_value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "catalog/catalog.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "requests/req.h"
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

bool WSQL_RowText::NeedsCdata(const char* p, size_t n, bool national) {
  // What each byte asks of a value: kAlways a CDATA section, kUnlessNational one unless the
  // column is national. One look-up a byte.
  enum : uint8_t { kAlways = 1, kUnlessNational = 2 };
  static const struct Classes {
    uint8_t of[256];
    Classes() : of() {
      for (int c = 0; c < 32; ++c) of[c] = (c == '\t' || c == '\n' || c == '\r') ? 0 : kAlways;
      for (unsigned char c : {'"', '&', '\'', '<', '>'}) of[c] = kAlways;
      for (int c = 128; c < 256; ++c) of[c] = kUnlessNational;
    }
  } kClasses;
  const uint8_t mask = national ? kAlways : kAlways | kUnlessNational;
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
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
    if (flagged != 0) {
      i = 0;
      break;
    }
  }
  uint8_t seen = 0;
  for (; i < n; ++i) seen |= kClasses.of[u[i]];
  return (seen & mask) != 0;
}

bool WSQL_IsNumberType(int32_t type) {
  const int32_t t = SqlBaseType(type);
  return t == SQL_TYPE_INTEGER || t == SQL_TYPE_SMALLINT || t == SQL_TYPE_SHORT || t == SQL_TYPE_UNSIGNED;
}

namespace {

// An integer entry: decimal with the column's scale, or its enumeration text.
void writeInteger(WSQL_RowText* row, const SqlVariable* v, int32_t type, const WSQL_Column& column) {
  int value = v->isNull ? 0 : WSQL_Request::getInt(v->data, type == SQL_TYPE_INTEGER ? 4 : 2);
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
  std::snprintf(formatted, sizeof(formatted), "%x", static_cast<unsigned>(WSQL_Request::getInt(v->data, v->length)));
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
