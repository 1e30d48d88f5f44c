// Attribute-file parser: the keyword handlers that fill the current item, enumeration
// pairs, and item completion (an item becomes a column of a catalog table).
#include <climits>
#include <cstring>
#include <new>

#include "catalog/atrp.h"
#include "foundation/util.h"
#include "platform/status.h"
#include "platform/text.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("atrpitem");

namespace {

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The first `width` characters of the first `length` characters of a text.
std::string firstChars(const char* text, size_t length, size_t width) {
  return std::string(text, length < width ? length : width);
}
std::string firstChars(const char* text, size_t width) {
  return firstChars(text, std::strlen(text), width);
}

// The number the text begins with (an optional sign when `signedValue`), 0 when it begins
// with none; values beyond the 32-bit range are held at its ends.
int32_t leadingNumber(const char* text, bool signedValue) {
  bool negative = false;
  if (signedValue && (*text == '-' || *text == '+')) negative = *text++ == '-';
  long long value = 0;
  for (; isAsciiDigit(*text); ++text) {
    if (value <= INT_MAX) value = value * 10 + (*text - '0');
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int32_t>(value);
}

void raise(int32_t* count, int32_t by) { *count = *count > INT_MAX - by ? INT_MAX : *count + by; }

bool sameText(const std::string& a, const char* b) { return WSQL_CaseCompare(a.c_str(), b) == 0; }

}  // namespace

int WSQL_ConvertAttr(char* text) {
  if (text == nullptr) return 0;
  size_t kept = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (SqlIsIdentifierPart(*p)) text[kept++] = *p;
  }
  text[kept] = '\0';
  size_t start = 0;
  while (start < kept && !isAsciiLetter(text[start])) ++start;
  std::memmove(text, text + start, kept - start + 1);
  return 0;
}

void WSQL_AttrParser::releaseEnums() {
  delete item_.enums;
  item_.enums = nullptr;
  delete item_.pending;
  item_.pending = nullptr;
}

void WSQL_AttrParser::clearCurrentItem() {
  releaseEnums();
  item_ = Item();
}

void WSQL_AttrParser::makeNewItem() {
  releaseEnums();
  item_.attributeName.clear();
  item_.column.clear();
  item_.length = 4;
  item_.type = 0;
  item_.skip = 0;
  item_.scale = 0;
}

int WSQL_AttrParser::doApplication(char* value) {
  item_.application = firstChars(toUpper(trim(value)), kMaxApplication);
  return 0;
}

int WSQL_AttrParser::doTable(char* value) {
  toUpper(trim(value));
  item_.table = firstChars(value, std::strcspn(value, " "), kMaxTable);
  return 0;
}

int WSQL_AttrParser::doColumn(char* value) {
  item_.column = firstChars(toUpper(trim(value)), kMaxColumn);
  return 0;
}

int WSQL_AttrParser::doAttribute(char* value) {
  WGX_TRACE_ENTRY;
  trim(value);
  char* attribute = value;
  char* dot = std::strchr(value, '.');
  if (dot != nullptr) {
    item_.objectName = firstChars(value, static_cast<size_t>(dot - value), kMaxObject);
    attribute = dot + 1;
    if (std::strchr(attribute, '.') != nullptr) {
      raise(&item_.skip, 1);
      WGX_TRACE(TRC_ERROR, "Invalid attribute - %s", attribute);
    }
  }
  WSQL_ConvertAttr(attribute);
  item_.attributeName = firstChars(attribute, kMaxAttribute);
  return 0;
}

int WSQL_AttrParser::doType(char* value) {
  WGX_TRACE_ENTRY;
  trim(value);
  switch (leadingNumber(value, true)) {
    case 0:
      break;
    case 1:
    case 4:
      item_.type = WSQL_TYPE_INTEGER;
      break;
    case 2:
    case 3:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
      item_.type = WSQL_TYPE_CHAR;
      break;
    case 10:
      item_.type = WSQL_TYPE_NCHAR;
      break;
    default:
      WGX_TRACE(TRC_ERROR, "Unknown column type %s.%s type=%s", item_.application.c_str(),
                item_.table.c_str(), value);
      break;
  }
  return 0;
}

int WSQL_AttrParser::doLength(char* value) {
  item_.length = leadingNumber(trim(value), false);
  return 0;
}

int WSQL_AttrParser::doScale(char* value) {
  WGX_TRACE_ENTRY;
  const int32_t scale = leadingNumber(trim(value), false);
  if (scale > kMaxScale) {
    // The scale becomes the precision of the displayed number: keep it to what a 32-bit
    // value can show, so that a slip of the pen cannot ask for millions of digits.
    WGX_TRACE(TRC_ERROR, "Scale %s of %s.%s column %s is above %d, ignored", value,
              item_.application.c_str(), item_.table.c_str(), item_.column.c_str(), kMaxScale);
    return 0;
  }
  item_.scale = scale;
  return 0;
}

int WSQL_AttrParser::doEntry(char* value) {
  doPending();
  trim(value);
  if (WSQL_CaseCompare(value, "ATTR") == 0) {
    // a plain attribute: the skip count stays as it is
  } else if (WSQL_CaseCompare(value, "HIDDEN") == 0) {
    raise(&item_.skip, 1);
  } else {
    raise(&item_.skip, 2);
  }
  return 0;
}

int WSQL_AttrParser::doOpGroup(char* value) {
  trim(value);
  const std::string& appl = item_.application;
  const bool exempt = sameText(appl, "Q7SRV") || sameText(appl, "YTE") || sameText(appl, "ZRU");
  if (!exempt && leadingNumber(value, true) == 0) raise(&item_.skip, 1);
  return 0;
}

namespace {

// Adds one half of an enumeration pair to the item: a first half becomes the pending
// entry; a second half completes it (appended to the item's list) unless it is of the same
// kind as the first, which discards the pending entry.
void addEnumHalf(WSQL_AttrParser::Item* item, const char* value, bool external) {
  if (item->pending == nullptr) {
    item->pending = external ? new WSQL_Enum(value, nullptr) : new WSQL_Enum(nullptr, value);
    return;
  }
  WSQL_Enum* entry = item->pending;
  item->pending = nullptr;
  const int rc = external ? entry->addVale(value) : entry->addVali(value);
  if (rc != 0) {
    delete entry;
    return;
  }
  if (item->enums == nullptr) item->enums = new LinkedList(destroy_WSQL_Enum);
  if (item->enums->AppendEntry(entry) != 0) delete entry;
}

}  // namespace

int WSQL_AttrParser::doVale(char* value) {
  addEnumHalf(&item_, trim(value), true);
  return 0;
}

int WSQL_AttrParser::doVali(char* value) {
  addEnumHalf(&item_, trim(value), false);
  return 0;
}

int WSQL_AttrParser::doPending() {
  WGX_TRACE_ENTRY;
  if (item_.column.empty() || item_.attributeName.empty()) return WSQL_ST_NOT_FOUND;

  if (item_.skip > 0) {
    const bool keepOne = sameText(item_.application, "Q7SRV") || sameText(item_.application, "ZRU");
    if (!(keepOne && item_.skip == 1)) {
      makeNewItem();
      return 0;
    }
  }

  int rc = WSQL_ST_NO_STORAGE;
  WSQL_Catalog* cat = catalog();
  const std::string name = item_.application + "." + item_.table;
  WSQL_Table* table = cat != nullptr ? cat->GetTable(name.c_str()) : nullptr;
  if (cat != nullptr && table == nullptr) {
    table = new (std::nothrow) WSQL_Table(name.c_str(), item_.objectName.c_str(), currentFile_.c_str());
    if (table != nullptr) {
      WGX_TRACE(TRC_STATE, "Add table: %s[%s]", table->TableName(), table->ObjectName());
      if (cat->AddTable(table) != 0) {
        // Another parser of the same catalog may have added it meanwhile: take that one.
        delete table;
        table = cat->GetTable(name.c_str());
      }
    }
  }
  WSQL_Column* column = nullptr;
  if (table != nullptr) {
    column = new (std::nothrow) WSQL_Column(item_.column.c_str(), item_.attributeName.c_str(), false);
  }
  if (column != nullptr) {
    column->SetType(item_.type);
    column->SetScale(item_.scale);
    column->SetEnums(item_.enums);
    item_.enums = nullptr;
    rc = table->AppendColumn(column);
    if (rc != 0) delete column;
  } else {
    WGX_TRACE(TRC_ERROR, "Unable to add column %s of table %s from %s", item_.column.c_str(),
              name.c_str(), currentFile_.c_str());
  }
  makeNewItem();
  return rc;
}
