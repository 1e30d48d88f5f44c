// Fetching 1000 rows of 5 columns: through DS_SQLSelect (log-on over the hub's shared path,
// translation, preparation, descriptors) against a bare sqlite3 prepare/step loop over the
// same database. Goal: the client keeps at least 0.7 of the bare loop's rows per second.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "hub/hub.h"
#include "requests/dsr.h"
#include "tests/support/hub_db.h"

namespace {

constexpr int kRows = 1000;
const char kDialectSelect[] = "SELECT ORIGINNODE, MOUNTPT, SIZEMB, USEDMB, TIMESTAMP FROM DEMO.DISK";
// The dot is part of the table's name here; without the quotes SQLite would look for a table DISK
// in a database called DEMO.
const char kSqliteSelect[] = "SELECT ORIGINNODE, MOUNTPT, SIZEMB, USEDMB, TIMESTAMP FROM \"DEMO.DISK\"";

// A hub database with kRows rows in DEMO.DISK, made once per process.
// Runs one statement of the set-up; ends the program when it fails.
void run(sqlite3* c, const char* sql) {
  if (sqlite3_exec(c, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

struct BenchDb {
  ScratchHubDb db{false, "HUB_BENCH", "HUB_BENCH"};
  BenchDb() {
    if (db.status() != 0) std::abort();
    // A row that is not written would make every figure one of a smaller table: any
    // failure ends the program.
    sqlite3* c = nullptr;
    if (sqlite3_open(db.file().c_str(), &c) != SQLITE_OK) std::abort();
    run(c, "BEGIN");
    for (int i = 0; i < kRows; ++i) {
      std::string sql = "INSERT INTO \"DEMO.DISK\" VALUES ('Primary:bench" + std::to_string(i % 50) +
                        ":LZ', '/mount/point/" + std::to_string(i) + "', " + std::to_string(1000 + i) + ", " +
                        std::to_string(i) + ", 1, '1261222080000000')";
      run(c, sql.c_str());
    }
    run(c, "COMMIT");
    if (sqlite3_close(c) != SQLITE_OK) std::abort();
    // Made before the first benchmark runs, on the only thread there is then.
    setenv("WGX_DATASERVERS", db.directory().c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  }
};

BenchDb& Db() {
  // Built at the first call, so whichever benchmark runs first pays for it outside its timed loop.
  static BenchDb db;
  return db;
}

void BM_DsSqlSelect(benchmark::State& state) {
  Db();
  WSQL_Hub hub("HUB_BENCH", "soap", "HUB_BENCH", nullptr);
  char value[512];
  int64_t rows = 0;
  for ([[maybe_unused]] auto _ : state) {
    DS_SQLSelect s(&hub, kDialectSelect);
    s.useGlobalPath();
    int st = s.login(0);
    if (st == 0) st = s.create(0, nullptr);
    if (st == 0) st = s.open();
    while (st == 0 && (st = s.fetch()) == 0) {
      for (int c = 0; c < 5; ++c) {
        if (s.GetOutputValue(c, value) != 0) state.SkipWithError("value not read");
      }
      ++rows;
    }
    if (st != 514) state.SkipWithError("select failed");
    s.close();
  }
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_DsSqlSelect)->Unit(benchmark::kMicrosecond);

void BM_BareSqlite(benchmark::State& state) {
  sqlite3* c = nullptr;
  if (sqlite3_open_v2(Db().db.file().c_str(), &c, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    state.SkipWithError("the bench database does not open");
  }
  char value[512];
  int64_t rows = 0;
  for ([[maybe_unused]] auto _ : state) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(c, kSqliteSelect, -1, &s, nullptr) != SQLITE_OK) {
      state.SkipWithError("the statement does not prepare");
      break;
    }
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int col = 0; col < 5; ++col) {
        if (col == 2 || col == 3) {
          int32_t x = sqlite3_column_int(s, col);
          std::memcpy(value, &x, 4);
        } else {
          const unsigned char* t = sqlite3_column_text(s, col);
          int n = sqlite3_column_bytes(s, col);
          if (t != nullptr) std::memcpy(value, t, n < 512 ? static_cast<size_t>(n) : 512);
        }
      }
      ++rows;
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(c);
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_BareSqlite)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
