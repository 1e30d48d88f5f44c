// Result rows as XML: the column list of a result, one ROW element per row (values by
// type: scaled and enumerated numbers, hexadecimal flags, texts in CDATA when XML cannot
// hold them plainly); the nested result tables of a RESULTS column are req_nested.cpp's.
//
// Values of any length are copied into strings sized to them; nothing is cut.
#include <cassert>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "catalog/catalog.h"
#include "foundation/util.h"
#include "hub/cache.h"
#include "hub/hub.h"
#include "platform/base.h"
#include "platform/status.h"
#include "platform/trace.h"
#include "requests/hub_caches.h"
#include "requests/req_row_writer.h"
#include "requests/req_descriptor.h"
#include "requests/req_value.h"
#include "response/http.h"

WGX_TRACE_UNIT("req_rows");

namespace {

void TrimRight(std::string& text) {
  size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
}

bool NameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool NamePart(char c) { return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// The calling thread's row storage. Reached once a row, through a call: the row's helpers
// then work on a plain reference instead of looking the thread's storage up at each use.
[[gnu::noinline]] WSQL_RowText* ThreadRowText() {
  static thread_local WSQL_RowText row;
  return &row;
}

// Room past a plain row's bytes that its copies may write into (see CopyBlocks and
// WSQL_RowText::CopyIfPlain).
constexpr size_t kCopySlack = 32;

// Copies n bytes to `to` in 16-byte blocks: both sides have room for the blocks past the
// n bytes (kCopySlack), which are read and written but never counted.
inline char* CopyBlocks(char* to, const char* from, size_t n) {
#if defined(__SSE2__)
  if (n <= kCopySlack) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    if (n > 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16)));
    }
    return to + n;
  }
#endif
  std::memcpy(to, from, n);
  return to + n;
}

const char kRowOpen[] = "<ROW>\n";
const char kRowClose[] = "</ROW>\n";

}  // namespace

// How the plain path writes a result column: character values of a column without
// enumeration, integers without scale or enumeration; none for the RESULTS column of
// nested results and for every other type.
WSQL_RowWriter::PlainForm WSQL_RowWriter::plainFormOf(const SqlVariable* v, const WSQL_Column& column,
                                                  bool nestedResults) {
  using Form = PlainForm;
  if (column.Enumerated() || (nestedResults && std::strcmp(column.ColName(), "RESULTS") == 0)) return Form::kNone;
  switch (SqlBaseType(v->type)) {
    case SQL_TYPE_INTEGER:
    case SQL_TYPE_SMALLINT:
      return column.GetScale() == 0 ? Form::kInteger : Form::kNone;
    case SQL_TYPE_VARCHAR:
      return Form::kVarying;
    case SQL_TYPE_NVARCHAR:
      return Form::kNationalVarying;
    case SQL_TYPE_NCHAR:
      return Form::kNational;
    case SQL_TYPE_CHAR:
    case SQL_TYPE_STRING:
    case SQL_TYPE_DECIMAL:
      return Form::kText;
    default:
      return Form::kNone;
  }
}

std::string WSQL_ElementName(const std::string& name, int position) {
  if (name.empty()) return "COLUMN_" + std::to_string(position);
  bool valid = NameStart(name[0]);
  for (size_t i = 1; valid && i < name.size(); ++i) valid = NamePart(name[i]);
  if (valid) return name;
  std::string element;
  element.reserve(name.size() + 1);
  if (!NameStart(name[0]) && NamePart(name[0])) element += '_';
  bool inRun = false;  // the previous byte was one that cannot stand in a name
  for (char c : name) {
    if (NamePart(c)) {
      element += c;
    } else if (!inRun) {
      element += '_';
    }
    inRun = !NamePart(c);
  }
  return element;
}

void WSQL_RowWriter::cacheAttributes(LinkedList* list, SqlDescriptor* descriptor) {
  WGX_TRACE_ENTRY;
  dropResultColumns();  // those of an earlier fetch loop
  for (int i = 0; i < descriptor->used; ++i) {
    SqlVariable* v = SqlDescriptorEntry(descriptor, i);
    // A column the list could not hold leaves it shorter than the row, which writeRow
    // then refuses whole rather than cut.
    if (list->AppendEntry(resultColumn(WSQL_EntryName(v), v->type)) != 0) break;
  }
  rowList_ = list;
  rowColumns_.clear();
}

void WSQL_RowWriter::makeRowColumns(SqlDescriptor* descriptor, LinkedList* list) {
  rowColumns_.clear();
  rowColumns_.reserve(static_cast<size_t>(descriptor->used > 0 ? descriptor->used : 0));
  LinkedListIter walk(list);
  for (int i = 0; i < descriptor->used; ++i) {
    auto* column = static_cast<WSQL_Column*>(walk.Next());
    if (column == nullptr) break;
    SqlVariable* v = SqlDescriptorEntry(descriptor, i);
    // The attribute name, or the result column's own name for a column the table does
    // not know.
    std::string element;
    if (column == &_unknownColumn) {
      element = WSQL_EntryName(v);
    } else if (column->AttrName() == nullptr || column->AttrName()[0] == '\0') {
      element = column->ColName();
    } else {
      element = column->AttrName();
    }
    element = WSQL_ElementName(element, i + 1);
    const bool number = WSQL_IsNumberType(v->type);
    rowColumns_.push_back(RowColumn{column, "<" + element + (number ? " dt=\"number\">" : ">"), "</" + element + ">\n",
                                    plainFormOf(v, *column, nestedResults_ != 0)});
  }
  rowList_ = list;
  // Tables with a rule for their values (system tables, node status) take the general writer.
  const char* tableName = table_ ? table_->TableName() : "";
  plainRows_ = std::strcmp(tableName, "SYSTEM.SYSTABLES") != 0 &&
               !(table_ && openResultColumns() && WSQL_CaseCompare(tableName, "Q7SRV.INODESTS") == 0);
  plainRowBytes_ = std::strlen(kRowOpen) + std::strlen(kRowClose);
  plainTags_.clear();
  size_t tagBytes = kCopySlack;
  for (const RowColumn& c : rowColumns_) tagBytes += c.open.size() + c.close.size();
  plainTags_.reserve(tagBytes);
  for (RowColumn& c : rowColumns_) {
    plainRows_ = plainRows_ && c.form != PlainForm::kNone;
    plainRowBytes_ += c.open.size() + c.close.size();
    c.tagsAt = plainTags_.size();
    plainTags_ += c.open;
    plainTags_ += c.close;
  }
  plainTags_.append(kCopySlack, '\0');
}

int WSQL_RowWriter::writePlainRow(SqlDescriptor* descriptor) {
  const int count = descriptor->used;
  // writeRow made the tags of this fetch loop for every column of the row.
  assert(rowColumns_.size() >= static_cast<size_t>(count));
  // The row's size: its fixed parts, then each value (an integer has at most 11 digits
  // and sign).
  uint64_t bound = plainRowBytes_;
  for (int i = 0; i < count; ++i) {
    const SqlVariable* v = SqlDescriptorEntry(descriptor, i);
    const PlainForm form = rowColumns_[i].form;
    if (form == PlainForm::kInteger) {
      bound += 11;
    } else if ((form == PlainForm::kVarying || form == PlainForm::kNationalVarying) && v->length > v->maxLength) {
      return -1;  // the general writer writes it empty and says so
    } else {
      const char* data = nullptr;
      bound += static_cast<uint64_t>(WSQL_EntryValue(v, &data, false));
    }
  }
  WSQL_HttpServer* server = server_.load();
  WSQL_ResponseBuffer* buffer = server != nullptr ? server->getBuffer() : nullptr;
  if (buffer == nullptr) return -1;
  // Without the room, the general writer appends the row's exact bytes (and says when
  // even those do not fit).
  char* const start = buffer->room(bound + kCopySlack);
  if (start == nullptr) return -1;
  char* p = start;
  const char* tags = plainTags_.data();
  std::memcpy(p, kRowOpen, std::strlen(kRowOpen));
  p += std::strlen(kRowOpen);
  for (int i = 0; i < count; ++i) {
    const SqlVariable* v = SqlDescriptorEntry(descriptor, i);
    const RowColumn& c = rowColumns_[i];
    p = CopyBlocks(p, tags + c.tagsAt, c.open.size());
    if (c.form == PlainForm::kInteger) {
      const int value = v->isNull ? 0 : WSQL_IntegerAt(v->data, SqlBaseType(v->type) == SQL_TYPE_INTEGER ? 4 : 2);
      p = std::to_chars(p, p + 11, value).ptr;
    } else {
      const char* data = nullptr;
      const size_t trimmed = WSQL_EntryValue(v, &data, true);
      const bool national = c.form == PlainForm::kNational || c.form == PlainForm::kNationalVarying;
      p = WSQL_RowText::CopyIfPlain(p, data, trimmed, national);
      if (p == nullptr) return -1;
    }
    p = CopyBlocks(p, tags + c.tagsAt + c.open.size(), c.close.size());
  }
  std::memcpy(p, kRowClose, std::strlen(kRowClose));
  p += std::strlen(kRowClose);
  // The row took no more than the room counted for it (the copies' slack is never counted).
  assert(static_cast<uint64_t>(p - start) <= bound);
  buffer->commit(static_cast<uint64_t>(p - start));
  return 0;
}

void WSQL_RowWriter::applyRowRule(const char* name, bool sysTables, bool nodeStatus, std::string* text,
                                WSQL_Table** titled) {
  WGX_TRACE_ENTRY;
  if (sysTables) {
    if (std::strcmp(name, "APPL_NAME") == 0) {
      sysTableName_ = *text + ".";
    } else if (std::strcmp(name, "TABL_NAME") == 0) {
      sysTableName_ += *text;
      TrimRight(sysTableName_);
      WSQL_Catalog* catalog = WSQL_GetCatalog();
      *titled = catalog ? catalog->GetTable(sysTableName_.c_str()) : nullptr;
      if (*titled != nullptr) sysTableName_ = (*titled)->ObjectName();
    }
  }
  if (nodeStatus) {
    if (std::strcmp(name, "NODE") == 0) {
      inodeNode_ = text->substr(0, 32);
    } else if (std::strcmp(name, "THRUNODE") == 0) {
      const char* nodeId = hub_->getNodeID();
      if (nodeId == nullptr || *text != nodeId) {
        WSQL_CacheGuard cache(hub_);
        Node* node = WSQL_HubCaches(hub_).lookupCachedNode(text->c_str());
        if (node != nullptr && node->getThrunode()[0] != '\0' &&
            std::strcmp(node->getThrunode(), node->getName()) != 0) {
          WGX_TRACE(TRC_DETAIL, "Changing thrunode of %s from %s to %s", inodeNode_.c_str(), text->c_str(),
                    node->getThrunode());
          *text = node->getThrunode();
        }
      }
    }
  }
}

int WSQL_RowWriter::writeRow(SqlDescriptor* descriptor, LinkedList* list) {
  WGX_TRACE_ENTRY;
  // Element tags are made once per fetch loop (the entry types are those of its first row).
  if (rowList_ != list || rowColumns_.size() != static_cast<size_t>(descriptor->used)) {
    makeRowColumns(descriptor, list);
  }
  // A column list shorter than the row (its storage failed) would cut the row.
  if (rowColumns_.size() < static_cast<size_t>(descriptor->used)) {
    WGX_TRACE(TRC_ERROR, "The column list holds %d of %d result columns", static_cast<int>(rowColumns_.size()),
              static_cast<int>(descriptor->used));
    rowColumns_.clear();
    return WSQL_ST_NO_STORAGE;
  }
  // Most rows are plain values: written straight into the answer.
  if (plainRows_) {
    int st = writePlainRow(descriptor);
    if (st >= 0) return st;
  }
  WSQL_RowText& row = *ThreadRowText();
  row.text.clear();
  row.put(kRowOpen);
  const char* tableName = table_ ? table_->TableName() : "";
  const bool sysTables = std::strcmp(tableName, "SYSTEM.SYSTABLES") == 0;
  const bool nodeStatus = table_ && openResultColumns() && WSQL_CaseCompare(tableName, "Q7SRV.INODESTS") == 0;
  sysTableName_.clear();
  inodeNode_.clear();
  WSQL_Table* titled = nullptr;
  const int count = descriptor->used;
  std::string text;
  for (int i = 0; i < count; ++i) {
    WSQL_Column* column = rowColumns_[i].column;
    SqlVariable* v = SqlDescriptorEntry(descriptor, i);
    row.put(rowColumns_[i].open);
    if (nestedResults_ && std::strcmp(column->ColName(), "RESULTS") == 0) {
      if (v->length <= v->maxLength && v->data != nullptr && !v->isNull) {
        out(row.text.c_str());
        row.text.clear();
        // A value not of the nested form ends its tables where it goes wrong; the row goes on.
        (void)writeResultColumn(v->data, static_cast<unsigned long>(SqlValueLength(v)));
      }
      row.put(rowColumns_[i].close);
      continue;
    }
    const char* name = column->ColName();
    const bool tableRule =
        (sysTables && (std::strcmp(name, "APPL_NAME") == 0 || std::strcmp(name, "TABL_NAME") == 0)) || nodeStatus;
    if (WSQL_WriteValue(&row, v, *column, tableRule, &text) == WSQL_ValueForm::kTableText) {
      applyRowRule(name, sysTables, nodeStatus, &text, &titled);
      row.putValue(text.data(), text.size(), false);
    }
    row.put(rowColumns_[i].close);
  }
  if (sysTables && titled != nullptr) {
    row.put("<Title>");
    row.putEscaped(titled->ObjectName(), std::strlen(titled->ObjectName()));
    row.put("</Title>");
  }
  row.put(kRowClose);
  out(row.text.c_str());
  return answerStatus();
}
