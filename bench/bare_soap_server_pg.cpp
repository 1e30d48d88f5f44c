// The bare comparison program of bench/soap_get_pg.sh: a libmicrohttpd server that answers
// a posted QW_Get envelope naming a table, its columns and one EQ filter with the rows of a
// PostgreSQL database (libpq, one connection per serving thread; each query sent with its
// parameter in one round trip, as bare_soap_server prepares each SQLite query anew),
// written in the gateway's success envelope byte for byte. No catalog, no request
// objects, no routing: what a request costs at least with the same libraries.
//
//   bare_soap_server_pg PORT URI OBJECT COLUMN=ATTRIBUTE[:n] ...
// (see bare_soap_server_common.h).
#include <libpq-fe.h>

#include <cctype>
#include <string>

#include "bare_soap_server_common.h"

namespace {

// One connection per serving thread.
PGconn* threadConnection() {
  thread_local PGconn* c = nullptr;
  if (c == nullptr) c = PQconnectdb(bare::gDatabase.c_str());
  return c;
}

// The table as PostgreSQL folds an unquoted name.
std::string lower(const std::string& table) {
  std::string s = table;
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool answer(const std::string& body, std::string* out) {
  bare::Query q;
  std::string sql;
  std::string value;
  if (!bare::parseQuery(body, lower, "$1", &q, &sql, &value)) return false;
  const char* values[] = {value.c_str()};
  PGresult* rows = PQexecParams(threadConnection(), sql.c_str(), q.filter.empty() ? 0 : 1, nullptr, values, nullptr,
                                nullptr, 0);
  if (PQresultStatus(rows) != PGRES_TUPLES_OK) {
    PQclear(rows);
    return false;
  }
  bare::appendHead(out, q);
  int count = PQntuples(rows);
  for (int r = 0; r < count; ++r) {
    bare::appendRow(out, q, r == 0, [rows, r](int i) { return PQgetvalue(rows, r, i); });
  }
  PQclear(rows);
  bare::appendTail(out, count);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  return bare::serve(argc, argv, "bare_soap_server_pg", "PORT URI OBJECT COLUMN=ATTRIBUTE[:n] ...", answer);
}
