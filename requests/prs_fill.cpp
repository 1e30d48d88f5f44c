// Bounded appends to a request record and in-place splitting of 'A;B;C' texts.
#include "requests/prs_fill.h"

#include <cstring>

#include "platform/status.h"
#include "platform/trace.h"

// Each append checks a counter in the record, fills the slot at that index and advances the
// counter, so entries keep call order. The counters must start at zero, which WSQL_ClearRequest
// provides. Only pointers are stored, so the texts must outlive the record.
WGX_TRACE_UNIT("prs_fill");

int WSQL_AddParma(WSQL_Request_t* record, const char* name, const char* value) {
  if (record->numParma < 0 || record->numParma >= WSQL_MAX_PARMA) {
    WGX_TRACE_AT(TRC_DETAIL, "parma %s refused: %d held", name != nullptr ? name : "", record->numParma);
    return WSQL_ST_NO_STORAGE;
  }
  record->parma[record->numParma].name = name;
  record->parma[record->numParma].value = value;
  ++record->numParma;
  return 0;
}

int WSQL_AddFilter(WSQL_Request_t* record, const char* column, const char* oper, const char* value,
                   bool attribute) {
  if (record->numFilters < 0 || record->numFilters >= WSQL_MAX_FILTERS) return WSQL_ST_NO_STORAGE;
  WSQL_Filter_t& filter = record->filters[record->numFilters++];
  filter.column = column;
  filter.oper = oper;
  filter.value = value;
  filter.attribute = attribute ? 1 : 0;
  return 0;
}

int WSQL_AddColumnPair(WSQL_Request_t* record, const char* column, const char* value) {
  int status = 0;
  if (record->numColumns < static_cast<uint32_t>(WSQL_MAX_COLUMNS)) {
    record->columns[record->numColumns++] = column;
  } else {
    status = WSQL_ST_NO_STORAGE;
  }
  if (record->numValues >= 0 && record->numValues < WSQL_MAX_VALUES) {
    record->values[record->numValues++] = value;
  } else {
    status = WSQL_ST_NO_STORAGE;
  }
  return status;
}

int WSQL_AddColumn(WSQL_Request_t* record, const char* column) {
  if (record->numColumns >= static_cast<uint32_t>(WSQL_MAX_COLUMNS)) return WSQL_ST_NO_STORAGE;
  record->columns[record->numColumns++] = column;
  return 0;
}

int WSQL_SplitInPlace(char* text, char separator, int count, char** parts) {
  if (text == nullptr) return WSQL_ST_INVALID;
  char* marks[4] = {};
  if (count < 1 || count > 4) return WSQL_ST_INVALID;
  char* at = text;
  for (int i = 0; i < count; ++i) {
    at = std::strchr(at, separator);
    if (at == nullptr) return WSQL_ST_INVALID;
    marks[i] = at++;
  }
  parts[0] = text;
  for (int i = 0; i < count; ++i) {
    *marks[i] = '\0';
    parts[i + 1] = marks[i] + 1;
  }
  return 0;
}

void WSQL_ClientAddress(const char* client, char (&area)[WSQL_FIXED_TEXT]) {
  const char* text = client != nullptr ? client : "";
  size_t n = std::strlen(text);
  const char* colon = std::strchr(text, ':');
  // Only an IPv4 address or a name carries a single ':' before its port.
  if (colon != nullptr && std::strchr(colon + 1, ':') == nullptr) n = static_cast<size_t>(colon - text);
  if (n > sizeof(area)) n = sizeof(area);
  (void)WSQL_SetFixedText(area, text, static_cast<long>(n));  // n is at most the area
}
