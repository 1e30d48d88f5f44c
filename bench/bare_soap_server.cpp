// The bare comparison program of bench/soap_get.sh: a libmicrohttpd server that answers a
// posted QW_Get envelope naming a table, its columns and one EQ filter with the rows of an
// SQLite database, written in the gateway's success envelope byte for byte. No catalog,
// no request objects, no routing: what a request costs at least with the same libraries.
//
//   bare_soap_server PORT DATABASE OBJECT COLUMN=ATTRIBUTE[:n] ...
// (see bare_soap_server_common.h).
#include <sqlite3.h>

#include <string>

#include "bare_soap_server_common.h"

namespace {

// One connection per serving thread.
sqlite3* threadDatabase() {
  thread_local sqlite3* db = nullptr;
  if (db == nullptr) {
    sqlite3_open_v2(bare::gDatabase.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  }
  return db;
}

std::string quoted(const std::string& table) { return "\"" + table + "\""; }

bool answer(const std::string& body, std::string* out) {
  bare::Query q;
  std::string sql;
  std::string value;
  if (!bare::parseQuery(body, quoted, "?", &q, &sql, &value)) return false;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(threadDatabase(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return false;
  if (!q.filter.empty()) sqlite3_bind_text(st, 1, value.c_str(), -1, SQLITE_TRANSIENT);
  bare::appendHead(out, q);
  int rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    bare::appendRow(out, q, rows++ == 0, [st](int i) {
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      return text != nullptr ? text : "";
    });
  }
  sqlite3_finalize(st);
  bare::appendTail(out, rows);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Without memory statistics SQLite's allocator takes no process-wide mutex.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  sqlite3_initialize();
  return bare::serve(argc, argv, "bare_soap_server", "PORT DATABASE OBJECT COLUMN=ATTRIBUTE[:n] ...", answer);
}
