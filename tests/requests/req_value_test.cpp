// Result values as row element text, by data-server type, without a database: numbers with
// scale and enumerations, raw bytes, national and varying text, CDATA and the table-rule form.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "catalog/catalog.h"
#include "catalog/enum.h"
#include "requests/req_value.h"

namespace {

// One descriptor entry, the column settings that influence it, and the expected result. The fields
// are filled by position in kCases, so a new field or a changed order means editing each row
// there.
struct ValueCase {
  const char* what;
  int16_t type;
  std::string bytes;  // the entry's buffer
  // A length of its own is given where it matters, as with the varchar that claims 9 bytes in a
  // buffer of 4 and must come out empty instead of being read past its end.
  int16_t length;     // the entry's length (-1: the buffer's size)
  int16_t isNull;
  int scale;
  bool enumerated;    // with the enumeration 7 -> "Seven", ff -> "All", On -> "Switched on"
  bool tableRule;
  WSQL_ValueForm form;
  const char* written;  // the row text, or (kTableText) the text given back
};

// Copies the number's bytes in the machine's own order, as a database client would leave them in
// the entry's buffer. The explicit size keeps zero bytes, which a C string constructor would stop
// at.
std::string Int32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Int16(int16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }

// The type constant plus 1 is the nullable form of the type. Scale puts in a decimal point without
// rounding: 9300 with scale 2 becomes 93.00, and -32 with scale 1 becomes -3.2. A CDATA section
// ends at the first ]]>, so a value holding that sequence is split over two sections.
const ValueCase kCases[] = {
    {"integer", SQL_TYPE_INTEGER, Int32(2210), -1, 0, 0, false, false, WSQL_ValueForm::kWritten, "2210"},
    {"nullable integer", SQL_TYPE_INTEGER + 1, Int32(-5), -1, 0, 0, false, false, WSQL_ValueForm::kWritten, "-5"},
    {"null integer is 0", SQL_TYPE_INTEGER, Int32(99), -1, 1, 0, false, false, WSQL_ValueForm::kWritten, "0"},
    {"scaled integer", SQL_TYPE_INTEGER, Int32(9300), -1, 0, 2, false, false, WSQL_ValueForm::kWritten, "93.00"},
    {"scaled smallint", SQL_TYPE_SMALLINT, Int16(-32), -1, 0, 1, false, false, WSQL_ValueForm::kWritten, "-3.2"},
    {"enumerated integer", SQL_TYPE_INTEGER, Int32(7), -1, 0, 0, true, false, WSQL_ValueForm::kWritten, "Seven"},
    {"enumeration missing", SQL_TYPE_SMALLINT, Int16(8), -1, 0, 0, true, false, WSQL_ValueForm::kWritten, "8"},
    {"one byte as hex", SQL_TYPE_BYTES, std::string("\x1f", 1), 1, 0, 0, false, false, WSQL_ValueForm::kWritten, "1f"},
    {"two bytes enumerated", SQL_TYPE_BYTES, Int16(255), 2, 0, 0, true, false, WSQL_ValueForm::kWritten, "All"},
    {"six bytes as text", SQL_TYPE_BYTES, "a<bcde", 6, 0, 0, false, false, WSQL_ValueForm::kWritten, "a&lt;bcde"},
    {"char trimmed", SQL_TYPE_CHAR, "web1    ", -1, 0, 0, false, false, WSQL_ValueForm::kWritten, "web1"},
    {"char in CDATA", SQL_TYPE_CHAR, "a&b ", -1, 0, 0, false, false, WSQL_ValueForm::kWritten, "<![CDATA[a&b]]>"},
    {"CDATA end split", SQL_TYPE_VARCHAR, "x]]>y", 5, 0, 0, false, false, WSQL_ValueForm::kWritten,
     "<![CDATA[x]]]]><![CDATA[>y]]>"},
    {"high byte in CDATA", SQL_TYPE_VARCHAR, "J\xc3\xbc", 3, 0, 0, false, false, WSQL_ValueForm::kWritten,
     "<![CDATA[J\xc3\xbc]]>"},
    {"national plain", SQL_TYPE_NCHAR, "J\xc3\xbcrgen  ", -1, 0, 0, false, false, WSQL_ValueForm::kWritten,
     "J\xc3\xbcrgen"},
    {"nvarchar plain", SQL_TYPE_NVARCHAR, "J\xc3\xbc", 3, 0, 0, false, false, WSQL_ValueForm::kWritten, "J\xc3\xbc"},
    {"varchar over its maximum is empty", SQL_TYPE_VARCHAR, "abcd", 9, 0, 0, false, false, WSQL_ValueForm::kWritten,
     ""},
    {"null text is empty", SQL_TYPE_VARCHAR, "abc", 3, 1, 0, false, false, WSQL_ValueForm::kWritten, ""},
    {"double as text", SQL_TYPE_DOUBLE, "1.5", 3, 0, 0, false, false, WSQL_ValueForm::kWritten, "1.5"},
    {"enumerated text given back", SQL_TYPE_CHAR, "On  ", -1, 0, 0, true, false, WSQL_ValueForm::kTableText,
     "Switched on"},
    {"table rule text given back", SQL_TYPE_VARCHAR, "a&b", 3, 0, 0, false, true, WSQL_ValueForm::kTableText, "a&b"},
    {"national ignores the table rule", SQL_TYPE_NCHAR, "n1 ", -1, 0, 0, false, true, WSQL_ValueForm::kWritten, "n1"},
};

// In each pair the shown text comes first and the stored value second. Numbers are looked up by
// their decimal text (7), raw bytes by their hex text (ff), and "On" finds "on", so case does not
// matter there.
LinkedList* Enumerations() {
  auto* list = new LinkedList(destroy_WSQL_Enum);
  for (const auto& pair : {std::pair<const char*, const char*>{"Seven", "7"}, {"All", "ff"}, {"Switched on", "on"}}) {
    auto* e = new WSQL_Enum(pair.first, nullptr);
    EXPECT_EQ(e->addVali(pair.second), 0);
    EXPECT_EQ(list->AppendEntry(e), 0);
  }
  return list;
}

TEST(RowValue, EachTypeIsWrittenInItsForm) {
  for (const ValueCase& c : kCases) {
    // A fresh column per case keeps the scale and enumerations of one case out of the next.
    WSQL_Column column("COL", "Col", false);
    column.SetScale(c.scale);
    if (c.enumerated) column.SetEnums(Enumerations());
    // The case table is const while the entry needs a writable pointer, so the bytes are copied.
    // The copy has to live until the checks below are done.
    std::string buffer = c.bytes;
    SqlVariable v{};
    v.type = c.type;
    v.maxLength = static_cast<int16_t>(buffer.size());
    v.length = c.length < 0 ? v.maxLength : c.length;
    v.isNull = c.isNull;
    v.data = &buffer[0];
    WSQL_RowText row;
    std::string text;
    WSQL_ValueForm form = WSQL_WriteValue(&row, &v, column, c.tableRule, &text);
    EXPECT_EQ(form, c.form) << c.what;
    // The result is in one of two places, depending on the form: in the row when it was written,
    // in text when it was given back to the caller.
    EXPECT_EQ(form == WSQL_ValueForm::kWritten ? row.text : text, c.written) << c.what;
    if (form == WSQL_ValueForm::kTableText) {
      // For a value given back the row must still be untouched, or the value would appear twice
      // once the caller writes it.
      EXPECT_EQ(row.text, "") << c.what;
    }
    if (std::strcmp(c.what, "varchar over its maximum is empty") == 0) {
      // The writer also corrects the entry it was given: the impossible length 9 is set to 0.
      EXPECT_EQ(v.length, 0);
    }
  }
}

TEST(RowValue, NumberTypesCarryTheNumberMark) {
  for (int32_t type : std::initializer_list<int32_t>{SQL_TYPE_INTEGER, SQL_TYPE_INTEGER + 1, SQL_TYPE_SMALLINT, SQL_TYPE_SHORT, SQL_TYPE_UNSIGNED}) {
    EXPECT_TRUE(WSQL_IsNumberType(type)) << type;
  }
  // Double and float are not in the number group, although they hold numbers; the double case
  // above carries its value as the text 1.5.
  for (int32_t type : std::initializer_list<int32_t>{SQL_TYPE_UNTYPED, SQL_TYPE_CHAR, SQL_TYPE_VARCHAR, SQL_TYPE_DOUBLE, SQL_TYPE_FLOAT,
                       SQL_TYPE_BYTES, SQL_TYPE_NCHAR}) {
    EXPECT_FALSE(WSQL_IsNumberType(type)) << type;
  }
}

// Whether a value needs CDATA, against a byte-by-byte answer: every byte value at every
// position of values of 0 to 40 bytes (the fast look-up works on blocks and padded copies,
// so a flagged byte at a block's edge or in a short tail is where it would go wrong).
TEST(RowValue, CdataIsNeededForEveryFlaggedByteWhereverItStands) {
  // The plain rule that the fast look-up must agree with. Reading the bytes as unsigned matters:
  // as signed char, 128 and above could be negative and would count as control characters.
  // National text may hold those high bytes without CDATA.
  auto expected = [](const std::string& value, bool national) {
    for (unsigned char c : value) {
      if ((c < 32 && c != '\t' && c != '\n' && c != '\r') || c == '"' || c == '&' || c == '\'' || c == '<' ||
          c == '>' || (!national && c >= 128)) {
        return true;
      }
    }
    return false;
  };
  for (size_t length = 0; length <= 40; ++length) {
    std::string value(length, 'q');
    for (bool national : {false, true}) {
      // Starts from a value with nothing flagged, so that a later hit can come from the one
      // changed byte alone.
      ASSERT_FALSE(WSQL_RowText::NeedsCdata(value.data(), value.size(), national)) << length;
    }
    // With lengths 0 to 40 there are 820 positions, each tried with 256 byte values in both modes,
    // about 420,000 checks. ASSERT stops at the first mismatch instead of reporting thousands.
    for (size_t at = 0; at < length; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        value[at] = static_cast<char>(byte);
        for (bool national : {false, true}) {
          const bool needs = expected(value, national);
          ASSERT_EQ(WSQL_RowText::NeedsCdata(value.data(), value.size(), national), needs)
              << "length " << length << " byte " << byte << " at " << at << " national " << national;
          // The row writer's copy refuses exactly those, and copies the others whole.
          char copy[40 + 32];
          // Returns the end of the copy, or null when the value needs CDATA. The target has 32
          // bytes more than the longest value, as room for copying in whole blocks.
          char* end = WSQL_RowText::CopyIfPlain(copy, value.data(), value.size(), national);
          ASSERT_EQ(end == nullptr, needs) << "length " << length << " byte " << byte << " at " << at;
          if (end != nullptr) {
            ASSERT_EQ(end, copy + length);
            ASSERT_EQ(std::string(copy, length), value);
          }
        }
      }
      // Puts the filler back, so that at most one byte differs from q at any time.
      value[at] = 'q';
    }
  }
  // Only the value's own bytes count: a flagged byte just past it does not.
  const char text[] = "abcdefghijklmnopqrstu<";
  // The text is 21 letters and a <. The last length tried is 21, where the < is the very next byte
  // after the value.
  for (size_t length = 0; length + 1 < sizeof text; ++length) {
    EXPECT_FALSE(WSQL_RowText::NeedsCdata(text, length, false)) << length;
    char copy[sizeof text + 32];
    EXPECT_EQ(WSQL_RowText::CopyIfPlain(copy, text, length, false), copy + length) << length;
  }
}

}  // namespace
