// Result rows as JSON or CSV: the same rows the XML form writes, from the same fetch loop.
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
#include "platform/json.h"
#include "platform/status.h"
#include "platform/trace.h"
#include "requests/req_descriptor.h"
#include "requests/req_row_writer.h"
#include "requests/req_value.h"
#include "response/http.h"

WGX_TRACE_UNIT("req_row_forms");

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

bool WSQL_RowWriter::xmlForm() const { return form_ == WSQL_AnswerForm::kXml; }
bool WSQL_RowWriter::json() const { return form_ == WSQL_AnswerForm::kJson; }

void WSQL_RowWriter::chooseForm(const char* action) {
  WSQL_HttpServer* server = server_.load();
  form_ = WSQL_AnswerForm::kXml;
  formHead_ = false;
  pageRows_ = -1;
  json_.reset();
  if (server == nullptr) return;
  const bool events = action != nullptr && WSQL_CaseCompare(action, "events") == 0;
  if (!events && !nestedResults_) form_ = server->answerForm();
  if (json()) json_ = std::make_unique<JsonWriter>();
  server->setBufferForm(form_);
}

void WSQL_RowWriter::outBytes(const std::string& text) {
  WSQL_HttpServer* server = server_.load();
  WSQL_ResponseBuffer* buffer = server != nullptr ? server->getBuffer() : nullptr;
  // A failed append is remembered by the buffer (answerStatus()).
  if (buffer != nullptr) (void)buffer->append(text.data(), text.size());
}

void WSQL_RowWriter::writeFormHead(SqlDescriptor* descriptor) {
  if (formHead_ || xmlForm()) return;
  formHead_ = true;
  const int count = descriptor != nullptr ? descriptor->used : 0;
  if (!json()) {
    std::string line;
    WSQL_CsvLine csv(&line);
    for (int i = 0; i < count && static_cast<size_t>(i) < rowColumns_.size(); ++i) {
      const WSQL_Column& column = *rowColumns_[static_cast<size_t>(i)].column;
      const char* attr = column.AttrName();
      csv.field(&column == &_unknownColumn || attr == nullptr || attr[0] == '\0'
                    ? (&column == &_unknownColumn ? WSQL_EntryName(SqlDescriptorEntry(descriptor, i)) : column.ColName())
                    : attr);
    }
    if (count > 0) csv.end();
    outBytes(line);
    return;
  }
  JsonWriter& w = *json_;
  w.beginObject().member("table", std::string(table_ ? table_->TableName() : ""));
  if (hasHandle_) w.member("handle", static_cast<int64_t>(handle_));
  w.key("columns").beginArray();
  for (int i = 0; i < count && static_cast<size_t>(i) < rowColumns_.size(); ++i) {
    SqlVariable* v = SqlDescriptorEntry(descriptor, i);
    const WSQL_Column& column = *rowColumns_[static_cast<size_t>(i)].column;
    const char* attr = column.AttrName();
    std::string name = &column == &_unknownColumn ? WSQL_EntryName(v)
                       : attr == nullptr || attr[0] == '\0' ? std::string(column.ColName())
                                                            : std::string(attr);
    w.beginObject().member("name", name).member("type", std::string(TypeName(KindOf(v, column)))).endObject();
  }
  w.endArray().key("rows").beginArray();
  outBytes(w.take());
}

int WSQL_RowWriter::writeFormRow(SqlDescriptor* descriptor) {
  WGX_TRACE_ENTRY;
  const int count = descriptor->used;
  if (rowColumns_.size() < static_cast<size_t>(count)) {
    WGX_TRACE(TRC_ERROR, "The column list holds %d of %d result columns", static_cast<int>(rowColumns_.size()), count);
    return WSQL_ST_NO_STORAGE;
  }
  const char* tableName = table_ ? table_->TableName() : "";
  const bool sysTables = std::strcmp(tableName, "SYSTEM.SYSTABLES") == 0;
  const bool nodeStatus = table_ && openResultColumns() && WSQL_CaseCompare(tableName, "Q7SRV.INODESTS") == 0;
  sysTableName_.clear();
  inodeNode_.clear();
  WSQL_Table* titled = nullptr;
  std::string line;
  WSQL_CsvLine csv(&line);
  if (json()) json_->beginArray();
  for (int i = 0; i < count; ++i) {
    SqlVariable* v = SqlDescriptorEntry(descriptor, i);
    const WSQL_Column& column = *rowColumns_[static_cast<size_t>(i)].column;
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
      if ((sysTables && (std::strcmp(name, "APPL_NAME") == 0 || std::strcmp(name, "TABL_NAME") == 0)) || nodeStatus) {
        applyRowRule(name, sysTables, nodeStatus, &text, &titled);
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
  return answerStatus();
}

void WSQL_RowWriter::writeFormInsert() {
  if (json()) {
    JsonWriter& w = *json_;
    w.beginObject().member("table", std::string(table_ ? table_->TableName() : ""));
    w.key("columns").beginArray().beginObject().member("name", std::string("RC")).member("type", std::string("integer"));
    w.endObject().endArray().key("rows").beginArray().beginArray().number(static_cast<int64_t>(0)).endArray();
    outBytes(w.take());
  } else {
    outBytes("RC\r\n0\r\n");
  }
  formHead_ = true;
}

void WSQL_RowWriter::finishForm() {
  if (xmlForm()) return;
  if (!json()) return;  // CSV has no closing
  if (!formHead_) writeFormHead(nullptr);
  json_->endArray();
  if (pageRows_ >= 0) writePageMark(pageRows_);
  json_->endObject();
  outBytes(json_->take());
}
