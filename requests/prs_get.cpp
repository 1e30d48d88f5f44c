// QW_Get setup: the default target of a plain QW_Get, and the check of every requested
// column and filter against the attribute catalog, so that a misspelt name is refused
// with a clear message before any SQL is built.
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/catalog.h"
#include "foundation/util.h"
#include "platform/fault.h"
#include "platform/status.h"
#include "platform/trace.h"
#include "requests/prs.h"
#include "requests/prs_fill.h"
#include "response/http.h"

WGX_TRACE_UNIT("prs_get");

namespace {

// Checks one name (a column, or an attribute cleaned in place) against the table. Returns
// true when it is known; otherwise *message is the refusal naming the name as given.
bool checkName(WSQL_Table* table, const char** name, bool attribute, int16_t history, const char* attrFormat,
               const char* colFormat, std::string* message) {
  // The name as given (an attribute is cleaned in place below), for the refusal.
  char shown[80];
  auto keepShown = [&shown, name] {
    const size_t n = *name != nullptr ? strnlen(*name, sizeof shown - 1) : 0;
    if (n > 0) std::memcpy(shown, *name, n);
    shown[n] = '\0';
  };
  char buffer[300];
  if (attribute) {
    if (history == 1 && WSQL_CaseCompare(*name, "Write_Time") == 0) return true;
    keepShown();
    // The record's text belongs to the parsed document or the query items: cleaned in place.
    char* text = const_cast<char*>(*name);
    if (text != nullptr) WSQL_ConvertAttr(text);
    if (text != nullptr && table->GetAttr(text) != nullptr) return true;
    std::snprintf(buffer, sizeof buffer, attrFormat, shown);
  } else {
    if (history == 1 && WSQL_CaseCompare(*name, "WRITETIME") == 0) return true;
    if (*name != nullptr && table->GetColumn(*name) != nullptr) return true;
    keepShown();
    std::snprintf(buffer, sizeof buffer, colFormat, shown);
  }
  *message = buffer;
  return false;
}

}  // namespace

int WSQL_SetupGetMethod(WSQL_HttpServer* server, WSQL_Request_t* record) {
  WGX_TRACE_ENTRY;
  std::string message;
  FaultFrame guard("Abend detected processing QW_Get Method values");
  int status = guard.run([&]() -> int {
    if ((record->methods & WSQL_M_ACTION) == 0 && (record->presence & WSQL_P_TARGET) == 0) {
      if (WSQL_AddParma(record, "NODELIST", "*ALL") != 0) return WSQL_ST_NO_STORAGE;
      record->flags |= WSQL_F_GET_ALL;
    }
    if (record->numColumns == 0 && record->numFilters == 0) return 0;
    WSQL_Catalog* catalog = WSQL_GetCatalog();
    bool byObject = (record->presence & WSQL_P_OBJECT) != 0;
    WSQL_Table* table = nullptr;
    if (catalog != nullptr && record->table != nullptr && record->table[0] != '\0') {
      table = byObject ? catalog->GetTableByObject(record->table) : catalog->GetTable(record->table);
    }
    if (table == nullptr) {
      if ((record->methods & WSQL_M_ACTION) != 0) return 0;
      char buffer[300];
      std::snprintf(buffer, sizeof buffer, byObject ? "QW_Get object \"%.200s\" Not Found." : "QW_Get table \"%.200s\" Not Found.",
                    record->table != nullptr ? record->table : "");
      message = buffer;
      return 400;
    }
    for (uint32_t i = 0; i < record->numColumns; ++i) {
      if (!checkName(table, &record->columns[i], record->attrColumns != 0, record->history,
                     "QW_Get attribute \"%s\" Not Found.", "QW_Get column \"%s\" Not Found.", &message)) {
        return 400;
      }
    }
    for (int i = 0; i < record->numFilters; ++i) {
      if (!checkName(table, &record->filters[i].column, record->filters[i].attribute != 0, record->history,
                     "QW_Get filter attribute \"%s\" Not Found.", "QW_Get filter column \"%s\" Not Found.",
                     &message)) {
        return 400;
      }
    }
    return 0;
  });
  if (guard.abended()) {
    WGX_TRACE(TRC_ERROR, "Abend detected processing QW_Get Method values");
    server->setRequestError(true, "QW_Get Method values abnormal end", nullptr, 0);
    return status;
  }
  if (status != 0) {
    if (status == 400) {
      server->setRequestError(true, message.c_str(), nullptr, 0);
    } else if (status == 7) {
      message = "Insufficient resources for QW_Get default values";
      server->setRequestMemoryError();
    } else {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "QW_Get method setup processing error. %d", status);
      message = buffer;
      server->setRequestError(true, message.c_str(), nullptr, 0);
    }
    char user[WSQL_FIXED_TEXT + 1];
    WGX_TRACE(TRC_ERROR, "%s Request %s %.16s", message.c_str(), server->getRequestClient(),
              WSQL_FixedText(record->userid, user));
  }
  return status;
}
