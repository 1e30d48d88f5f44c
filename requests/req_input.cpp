// Input values of a statement: the record's values (or filter values of a select), or,
// for an empty value in the auxiliary flow, the auxiliary row's column.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/status.h"
#include "platform/trace.h"
#include "requests/dsr.h"
#include "requests/req_descriptor.h"
#include "requests/req_statement.h"

WGX_TRACE_UNIT("req_input");

int WSQL_StatementBuilder::setInput(DS_SQLSelect* main, SqlDescriptor* auxRow, WSQL_Request_t* record, bool select,
                                    const WSQL_Paging& paging) {
  WGX_TRACE_ENTRY;
  if (main == nullptr || record == nullptr) return WSQL_ST_OK;
  int count = 0;
  bool fromValues = false;
  if (record->numValues > 0) {
    fromValues = true;
    count = record->numValues;
  } else if (record->numFilters > 0 && select) {
    count = record->numFilters < WSQL_MAX_FILTERS ? record->numFilters : WSQL_MAX_FILTERS;
  }
  if (count > WSQL_MAX_VALUES) count = WSQL_MAX_VALUES;
  int status = 0;
  for (int i = 0; i < count && status == 0; ++i) {
    const char* name = fromValues ? (static_cast<uint32_t>(i) < record->numColumns ? record->columns[i] : nullptr)
                                  : record->filters[i].column;
    const char* value = fromValues ? record->values[i] : record->filters[i].value;
    if (name == nullptr) name = "";
    if (value == nullptr) value = "";
    if (auxRow != nullptr && value[0] == '\0' && i < auxRow->used) {
      SqlVariable* from = SqlDescriptorEntry(auxRow, i);
      // The entry's length, or its maximum when that is smaller: never read past the
      // auxiliary entry nor write past the input entry.
      int length = from->length > from->maxLength ? from->maxLength : from->length;
      SqlVariable* to = main->cleanInputValue(i);
      if (to != nullptr && length > to->maxLength) length = to->maxLength;
      if (length < 0) length = 0;
      status = main->setInputValue(i, static_cast<void*>(from->data), static_cast<short>(length));
      if (from->type == SQL_TYPE_INTEGER) {
        WGX_TRACE(TRC_DETAIL, "Input [%d/%d] column: %-10s value: %d", i, count, name, WSQL_IntegerAt(from->data, 4));
      } else {
        WGX_TRACE(TRC_DETAIL, "Input [%d/%d] column: %-10s value: %.*s", i, count, name, length, from->data);
      }
    } else {
      status = main->setInputValue(i, const_cast<char*>(value), static_cast<short>(-1));
      WGX_TRACE(TRC_DETAIL, "Input [%d/%d] column: %-10s value: %s", i, count, name, value);
    }
    if (status == -1) status = 1;
    if (status != 0) WGX_TRACE(TRC_ERROR, "Error %d Input [%d/%d] column: %s value: %s", status, i, count, name, value);
  }
  if (status == 0 && select && paging.asked) {
    // One row past the page tells whether more follow; without a limit, every row.
    std::string limit = paging.limit > 0 ? std::to_string(paging.limit + 1) : std::to_string(INT64_MAX);
    std::string offset = std::to_string(paging.offset);
    status = main->setInputValue(count, limit.data(), static_cast<short>(-1));
    if (status == 0) status = main->setInputValue(count + 1, offset.data(), static_cast<short>(-1));
    if (status == -1) status = 1;
    WGX_TRACE(TRC_DETAIL, "Input paging LIMIT %s OFFSET %s: %d", limit.c_str(), offset.c_str(), status);
  }
  return status;
}
