// DS_SQLSelect (rows) and DS_SQLTransaction (one call for a statement without rows).
#include <cstring>

#include "requests/dsr.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("dsrsel");

int DS_SQLSelect::fetch() {
  if (state_ != SQLSTATE_OPEN) return -1;
  int st = SqlHandleValid(result_) ? FetchRow(result_, output_) : SQL_ST_STALE;
  report(st);
  return st;
}

int DS_SQLSelect::fetchEach(int (*each)(void* user), void* user) {
  if (state_ != SQLSTATE_OPEN) return -1;
  int st = SqlHandleValid(result_) ? FetchRows(result_, output_, each, user) : SQL_ST_STALE;
  report(st);
  return st;
}

int DS_SQLSelect::GetOutputValue(int index, void* destination) {
  if (state_ != SQLSTATE_OPEN || output_ == nullptr || index < 0 || index >= output_->used) return -1;
  SqlVariable* v = SqlDescriptorEntry(output_, index);
  // A value longer than its column's maximum has only the maximum in the buffer.
  int length = v->length < 0 ? 0 : (v->length > v->maxLength ? v->maxLength : v->length);
  if (length > 0) std::memcpy(destination, v->data, length);
  return 0;
}

int DS_SQLTransaction::executeTransaction() {
  WGX_TRACE_ENTRY;
  int st = open();
  if (st == 0) st = close();
  if (st != 0) {
    WGX_TRACE(TRC_ERROR, "Transaction failed, status %d", st);
    report(st);
  }
  return st;
}
