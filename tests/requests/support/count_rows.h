// The integer first column of the first row of a query on a hub's global path: how the
// request tests look at the rows a request wrote.
#ifndef WEBSQL_TESTS_PRS_SUPPORT_COUNT_ROWS_H
#define WEBSQL_TESTS_PRS_SUPPORT_COUNT_ROWS_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sqlclient.h"
#include "requests/dsr.h"

// `sql` in this system's dialect; -1 when it cannot be run or answers no row.
inline int CountRows(WSQL_Hub* hub, const std::string& sql) {
  DS_SQLSelect select(hub, sql.c_str());
  select.useGlobalPath();
  int n = -1;
  if (select.login(0) == 0 && select.create(0, nullptr) == 0 && select.open() == 0 && select.fetch() == 0) {
    SqlVariable* v = SqlDescriptorEntry(select.getOutputSQLDA(), 0);
    if (v->type == 496) {
      int32_t value = 0;
      std::memcpy(&value, v->data, sizeof value);
      n = value;
    } else {
      n = std::atoi(std::string(v->data, static_cast<size_t>(v->length)).c_str());
    }
    select.close();
  }
  return n;
}

#endif
