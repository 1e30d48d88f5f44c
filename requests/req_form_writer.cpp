// Result rows as JSON or CSV: the same rows the XML form writes, from the same fetch loop
// of the row writer.
//
// JSON: {"table":..,"handle":..,"columns":[{"name":..,"type":..}..],"rows":[[..]..]}, a
// value as a number where the column's type is a number (integers; scaled numbers as
// decimals), as a string otherwise (enumerations as their text, flags in hexadecimal,
// characters without trailing blanks), NULL as null. CSV: a header line of the column
// names, then one line per row (a NULL is an empty field). Each row is handed to the
// answer as it is written, so a long answer holds no more than the XML form does.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/catalog.h"
#include "foundation/util.h"
#include "platform/base.h"
#include "platform/json.h"
#include "platform/status.h"
#include "platform/trace.h"
#include "requests/req_descriptor.h"
#include "requests/req_statement.h"
#include "requests/req_form_writer.h"
#include "requests/req_value.h"
#include "response/http.h"

WGX_TRACE_UNIT("req_form_writer");

namespace {

// How a column's values are written in these forms.
enum class ValueKind { kInteger, kDecimal, kText };

ValueKind KindOf(const SqlVariable* v, const WSQL_Column& column) {
  const int32_t type = SqlBaseType(v->type);
  if (column.Enumerated() || (type != SQL_TYPE_INTEGER && type != SQL_TYPE_SMALLINT)) return ValueKind::kText;
  return column.GetScale() != 0 ? ValueKind::kDecimal : ValueKind::kInteger;
}

const char* TypeName(ValueKind kind) {
  switch (kind) {
    case ValueKind::kInteger: return "integer";
    case ValueKind::kDecimal: return "decimal";
    case ValueKind::kText: break;
  }
  return "string";
}

// The text of a value written as a string, as the XML form shows it: flags of up to four
// bytes in hexadecimal, longer byte values as their bytes, characters without trailing
// blanks (an over-long varying value is empty), enumerations as their text.
std::string TextOf(SqlVariable* v, const WSQL_Column& column) {
  const int32_t type = SqlBaseType(v->type);
  std::string text;
  if (type == SQL_TYPE_INTEGER || type == SQL_TYPE_SMALLINT) {
    text = std::to_string(WSQL_IntegerAt(v->data, type == SQL_TYPE_INTEGER ? 4 : 2));
  } else if (type == SQL_TYPE_BYTES && v->length <= 4) {
    char formatted[16];
    std::snprintf(formatted, sizeof(formatted), "%x", static_cast<unsigned>(WSQL_IntegerAt(v->data, v->length)));
    text = formatted;
  } else if ((type == SQL_TYPE_VARCHAR || type == SQL_TYPE_NVARCHAR) && v->length > v->maxLength) {
    return text;
  } else {
    const char* data = nullptr;
    const size_t length = WSQL_EntryValue(v, &data, type != SQL_TYPE_BYTES);
    text.assign(data != nullptr ? data : "", length);
  }
  if (column.Enumerated()) text = column.GetEnumeration(text.c_str());
  return text;
}

}  // namespace

WSQL_AnswerFormWriter::WSQL_AnswerFormWriter(const std::atomic<WSQL_HttpServer*>& server)
    : server_(server), form_(WSQL_AnswerForm::kXml) {}

WSQL_AnswerFormWriter::~WSQL_AnswerFormWriter() = default;

bool WSQL_AnswerFormWriter::xml() const { return form_ == WSQL_AnswerForm::kXml; }
bool WSQL_AnswerFormWriter::json() const { return form_ == WSQL_AnswerForm::kJson; }
bool WSQL_AnswerFormWriter::csv() const { return form_ == WSQL_AnswerForm::kCsv; }

void WSQL_AnswerFormWriter::choose(bool xmlOnly) {
  WSQL_HttpServer* server = server_.load();
  form_ = WSQL_AnswerForm::kXml;
  formHead_ = false;
  pageRows_ = -1;
  json_.reset();
  if (server == nullptr) return;
  if (!xmlOnly) form_ = server->answerForm();
  if (json()) json_ = std::make_unique<JsonWriter>();
  server->setBufferForm(form_);
}

void WSQL_AnswerFormWriter::setPaging(const WSQL_Paging& paging) {
  pagingAsked_ = paging.asked;
  pageOffset_ = paging.offset;
  rowCap_ = paging.limit;
  capIsMost_ = false;
  const long most = BaseGetEnvNumber("WGX_MAX_ROWS", 0);
  if (most > 0 && (rowCap_ == 0 || rowCap_ > most)) {
    rowCap_ = most;
    capIsMost_ = true;
  }
}

void WSQL_AnswerFormWriter::setRows(int rows, bool more) {
  pageRows_ = rows;
  more_ = more;
}

void WSQL_AnswerFormWriter::writePageMark(int rows) {
  const bool cut = cutAtMost();
  if (!pagingAsked_ && !cut) return;
  if (xml()) {
    std::string mark = "<PAGE offset=\"" + std::to_string(pageOffset_) + "\" rows=\"" + std::to_string(rows) +
                       "\" more=\"" + (more_ ? "yes" : "no") + "\"" + (cut ? " cut=\"WGX_MAX_ROWS\"" : "") + "/>";
    WSQL_HttpServer* server = server_.load();
    if (server != nullptr) (void)server->append(mark.c_str());  // a failed append is remembered
    return;
  }
  if (!json()) return;
  json_->member("offset", static_cast<int64_t>(pageOffset_)).member("more", more_);
  if (cut) json_->member("cut", true);
}

void WSQL_AnswerFormWriter::setHandle(const uint32_t* handle) {
  hasHandle_ = handle != nullptr;
  handle_ = handle != nullptr ? *handle : 0;
}

void WSQL_AnswerFormWriter::clearColumns() { columns_.clear(); }

void WSQL_AnswerFormWriter::addColumn(const WSQL_Column* column, bool unknown) {
  columns_.push_back(FormColumn{column, unknown});
}

std::string WSQL_AnswerFormWriter::NameOf(const FormColumn& c, SqlVariable* v) {
  if (c.unknown) return WSQL_EntryName(v);
  const char* attr = c.column->AttrName();
  return attr == nullptr || attr[0] == '\0' ? std::string(c.column->ColName()) : std::string(attr);
}

void WSQL_AnswerFormWriter::outBytes(const std::string& text) {
  WSQL_HttpServer* server = server_.load();
  WSQL_ResponseBuffer* buffer = server != nullptr ? server->getBuffer() : nullptr;
  // A failed append is remembered by the buffer (the row writer's answerStatus()).
  if (buffer != nullptr) (void)buffer->append(text.data(), text.size());
}

void WSQL_AnswerFormWriter::writeHead(const WSQL_Table* table, SqlDescriptor* descriptor) {
  if (formHead_ || xml()) return;
  formHead_ = true;
  const int count = descriptor != nullptr ? descriptor->used : 0;
  if (!json()) {
    std::string line;
    WSQL_CsvLine csv(&line);
    for (int i = 0; i < count && static_cast<size_t>(i) < columns_.size(); ++i) {
      csv.field(NameOf(columns_[static_cast<size_t>(i)], SqlDescriptorEntry(descriptor, i)));
    }
    if (count > 0) csv.end();
    outBytes(line);
    return;
  }
  JsonWriter& w = *json_;
  w.beginObject().member("table", std::string(table ? table->TableName() : ""));
  if (hasHandle_) w.member("handle", static_cast<int64_t>(handle_));
  w.key("columns").beginArray();
  for (int i = 0; i < count && static_cast<size_t>(i) < columns_.size(); ++i) {
    SqlVariable* v = SqlDescriptorEntry(descriptor, i);
    const FormColumn& c = columns_[static_cast<size_t>(i)];
    w.beginObject().member("name", NameOf(c, v)).member("type", std::string(TypeName(KindOf(v, *c.column))));
    w.endObject();
  }
  w.endArray().key("rows").beginArray();
  outBytes(w.take());
}

int WSQL_AnswerFormWriter::writeRow(SqlDescriptor* descriptor, const WSQL_FormRowRule& rule) {
  WGX_TRACE_ENTRY;
  const int count = descriptor->used;
  if (columns_.size() < static_cast<size_t>(count)) {
    WGX_TRACE(TRC_ERROR, "The column list holds %d of %d result columns", static_cast<int>(columns_.size()), count);
    return WSQL_ST_NO_STORAGE;
  }
  WSQL_Table* titled = nullptr;
  std::string line;
  WSQL_CsvLine csv(&line);
  if (json()) json_->beginArray();
  for (int i = 0; i < count; ++i) {
    SqlVariable* v = SqlDescriptorEntry(descriptor, i);
    const WSQL_Column& column = *columns_[static_cast<size_t>(i)].column;
    const ValueKind kind = KindOf(v, column);
    if (v->isNull) {
      if (json()) json_->null();
      else csv.field(std::string());
      continue;
    }
    if (kind == ValueKind::kText) {
      std::string text = TextOf(v, column);
      const char* name = column.ColName();
      // The table rules of the XML form hold here too (a node's managing system).
      if ((rule.sysTables && (std::strcmp(name, "APPL_NAME") == 0 || std::strcmp(name, "TABL_NAME") == 0)) ||
          rule.nodeStatus) {
        rule.apply(rule, name, &text, &titled);
      }
      if (json()) json_->string(text);
      else csv.field(text);
      continue;
    }
    const int32_t type = SqlBaseType(v->type);
    const int value = WSQL_IntegerAt(v->data, type == SQL_TYPE_INTEGER ? 4 : 2);
    if (kind == ValueKind::kInteger) {
      if (json()) json_->number(static_cast<int64_t>(value));
      else csv.field(std::to_string(value));
      continue;
    }
    const int scale = column.GetScale();
    if (json()) {
      json_->number(value / std::pow(10.0, scale));
    } else {
      char formatted[64];
      std::snprintf(formatted, sizeof(formatted), "%.*lf", scale, value / std::pow(10.0, scale));
      csv.field(formatted);
    }
  }
  if (json()) {
    json_->endArray();
    outBytes(json_->take());
  } else {
    csv.end();
    outBytes(line);
  }
  return WSQL_ST_OK;
}

void WSQL_AnswerFormWriter::writeInsert(const WSQL_Table* table) {
  if (json()) {
    JsonWriter& w = *json_;
    w.beginObject().member("table", std::string(table ? table->TableName() : ""));
    w.key("columns").beginArray().beginObject().member("name", std::string("RC")).member("type", std::string("integer"));
    w.endObject().endArray().key("rows").beginArray().beginArray().number(static_cast<int64_t>(0)).endArray();
    outBytes(w.take());
  } else {
    outBytes("RC\r\n0\r\n");
  }
  formHead_ = true;
}

void WSQL_AnswerFormWriter::finish(const WSQL_Table* table) {
  if (!json()) return;  // XML is closed by its writer; CSV has no closing
  if (!formHead_) writeHead(table, nullptr);
  json_->endArray();
  if (pageRows_ >= 0) writePageMark(pageRows_);
  json_->endObject();
  outBytes(json_->take());
}
