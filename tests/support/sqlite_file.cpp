// Test support: one value read straight from a database file.
#include "tests/support/sqlite_file.h"

#include <sqlite3.h>

int SqliteScalar(const std::string& file, const std::string& sql, std::string* text) {
  sqlite3* c = nullptr;
  int value = -1;
  if (sqlite3_open_v2(file.c_str(), &c, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      value = sqlite3_column_int(st, 0);
      if (text != nullptr) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        *text = t ? reinterpret_cast<const char*>(t) : "";
      }
    }
    sqlite3_finalize(st);
  }
  sqlite3_close_v2(c);
  return value;
}
