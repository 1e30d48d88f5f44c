// The nested result tables of a RESULTS value: "[*PREDICATE=text;]" then rows separated
// by "~", each of "TABLE.COLUMN=value" columns separated by ";"; a row whose table changes
// begins a new TABLE element. Only tables and columns the catalog knows are written.
#include "platform/status.h"
#include "requests/req_nested.h"

#include <cstring>
#include <string>

#include "catalog/catalog.h"
#include "platform/base.h"
#include "platform/trace.h"
#include "requests/req_row_writer.h"

WGX_TRACE_UNIT("req_nested");

int WSQL_RowWriter::writeResultColumn(const char* value, unsigned long length) {
  return WSQL_WriteNestedResults(this, value, length);
}

int WSQL_WriteNestedResults(WSQL_RowWriter* writer, const char* value, unsigned long length) {
  WGX_TRACE_ENTRY;
  if (length <= 1) return 0;
  // The last byte is dropped (it closes the value).
  std::string text(value, length - 1);
  // A zero byte inside ends the value early: the column it falls in does not end before
  // the end of the value (at a ';', a '~' or the closing byte) and is refused below, so
  // that a cut value is never written as if it were whole.
  const bool cut = text.find('\0') != std::string::npos;
  text = text.c_str();  // NOLINT(readability-redundant-string-cstr): cuts the text at its first zero byte
  int status = 0;
  std::string results = text;
  if (text.compare(0, 10, "*PREDICATE") == 0) {
    size_t semi = text.find(';');
    if (semi == std::string::npos) {
      status = WSQL_ST_INVALID;
      WGX_TRACE(TRC_ERROR, "*PREDICATE missing \";\", unknown predicate format. status %d", status);
      return status;
    }
    std::string predicate = text.substr(0, semi);
    size_t eq = predicate.find('=');
    if (eq != std::string::npos) {
      writer->out("<PREDICATE>");
      writer->outTextUTF8(predicate.c_str() + eq + 1);
      writer->out("</PREDICATE>\n");
    }
    results = text.substr(semi + 1);
  }
  WSQL_Table* current = nullptr;
  std::string work = results;
  char* cursor = work.data();
  bool rowOpen = false;
  while (status == 0) {
    char* row = BaseTokenize(&cursor, '~');
    if (row == nullptr) break;
    if (*row == '\0') continue;
    if (current != nullptr) {
      writer->out("<ROW>\n");
      rowOpen = true;
    }
    const char* p = row;
    int position = 0;  // of the column within the row
    while (*p != '\0' && status == 0) {
      const char* end = std::strchr(p, ';');
      if (end == nullptr && cut && cursor == nullptr) {
        status = WSQL_ST_INVALID;
        WGX_TRACE(TRC_ERROR, "Column missing \";\". status %d", status);
        break;
      }
      size_t partLength = end ? static_cast<size_t>(end - p) : std::strlen(p);
      std::string part(p, partLength);
      p = end ? end + 1 : p + partLength;
      if (part.empty()) continue;
      size_t eq = part.find('=');
      if (eq == std::string::npos) {
        status = WSQL_ST_INVALID;
        WGX_TRACE(TRC_ERROR, "Unknown column found missing \"=\": %.*s status %d", static_cast<int>(part.size()),
                  part.c_str(), status);
        break;
      }
      size_t dot = part.find('.');
      if (dot == std::string::npos || dot > eq) {
        status = WSQL_ST_INVALID;
        WGX_TRACE(TRC_ERROR, "Unqualified column name %s in result. status %d", part.c_str(), status);
        break;
      }
      std::string tablePart = part.substr(0, dot);
      std::string columnPart = part.substr(dot + 1, eq - dot - 1);
      std::string columnValue = part.substr(eq + 1);
      if (current == nullptr || tablePart != current->UnqualifiedTableName()) {
        if (current != nullptr) {
          WGX_TRACE(TRC_DETAIL, "%s not equal to %s[%s]", tablePart.c_str(), current->UnqualifiedTableName(),
                    current->TableName());
          writer->out("</ROW>\n</DATA>\n</TABLE>\n");
          rowOpen = false;
        }
        WSQL_Catalog* catalog = WSQL_GetCatalog();
        current = catalog ? catalog->GetUnqualifiedTable(tablePart.c_str()) : nullptr;
        if (current == nullptr) {
          WGX_TRACE(TRC_DETAIL, "No table %s found in attr files.", tablePart.c_str());
          continue;
        }
        writer->out("<TABLE name=\"");
        writer->outText(current->TableName());
        writer->out("\">\n<OBJECT>");
        writer->outText(current->ObjectName());
        writer->out("</OBJECT>\n<DATA>\n<ROW>\n");
        rowOpen = true;
      }
      ++position;
      WSQL_Column* column = current->GetColumn(columnPart.c_str());
      if (column != nullptr) {
        const std::string attr =
            WSQL_ElementName(column->AttrName() ? column->AttrName() : column->ColName(), position);
        writer->out(("<" + attr + ">").c_str());
        writer->outTextUTF8(columnValue.c_str());
        writer->out(("</" + attr + ">").c_str());
      }
    }
    if (current != nullptr && rowOpen) {
      writer->out("</ROW>\n");
      rowOpen = false;
    }
  }
  if (cut && status == 0) {
    // Cut right after a separator: the column after it is the one that was cut.
    status = WSQL_ST_INVALID;
    WGX_TRACE(TRC_ERROR, "Column missing \";\". status %d", status);
  }
  if (current != nullptr) writer->out("</DATA>\n</TABLE>\n");
  return status;
}
