// A select of 1, 100 and 1000 rows of 5 columns run as a request (InitReq, Start, Fetch
// into the server object's response buffer: statement building, log-on over the hub's
// shared path, translation, preparation, rows written as XML) against a bare sqlite3 loop
// that runs the same select and writes the same XML with one formatted write per column.
// Goal: the request keeps at least 0.6 of the bare loop's rows per second.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "catalog/catalog.h"
#include "hub/hub.h"
#include "requests/prs_record.h"
#include "requests/req.h"
#include "response/http.h"
#include "tests/support/hub_db.h"

namespace {

const std::filesystem::path kSource = std::filesystem::path(__FILE__).parent_path().parent_path();

// A hub database whose DEMO.DISK has 1, 100 and 1000 rows for the nodes bench1, bench100
// and bench1000; made once per process.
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
    for (int n : {1, 100, 1000}) {
      for (int i = 0; i < n; ++i) {
        std::string sql = "INSERT INTO \"DEMO.DISK\" VALUES ('bench" + std::to_string(n) + "', '/mount/point/" +
                          std::to_string(i) + "', " + std::to_string(1000 + i) + ", " + std::to_string(i) +
                          ", 1, '1261222080000000')";
        run(c, sql.c_str());
      }
    }
    run(c, "COMMIT");
    if (sqlite3_close(c) != SQLITE_OK) std::abort();
    // Made before the first benchmark runs, on the only thread there is then.
    setenv("WGX_DATASERVERS", db.directory().c_str(), 1);    // NOLINT(concurrency-mt-unsafe)
    setenv("QW_ATTRLIB", (kSource / "attrlib").c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    WSQL_GetCatalog();
  }
};

BenchDb& Db() {
  static BenchDb db;
  return db;
}

// A server object whose response stays in its buffer.
class BufferServer : public WSQL_HttpServer {
 public:
  BufferServer() { setBuffer(0); }
  const char* getRequestMethod() override { return "POST"; }
  char* getQueryString() override { return empty_; }
  char* getPathInfo() override { return empty_; }
  char* getPathTranslated() override { return empty_; }
  const char* getRequestClient() override { return "127.0.0.1"; }
  int writeHeaders(uint32_t, uint32_t, uint32_t, uint32_t, const HttpHeader*) override { return 0; }
  int writeClient(const void*, uint32_t*) override { return 0; }
  int writeClientUTF8(const void*, uint32_t*) override { return 0; }
  int readClient(char**, uint32_t*) override { return 0; }

 private:
  char empty_[1] = {0};
};

void BM_Request(benchmark::State& state) {
  Db();
  const std::string node = "bench" + std::to_string(state.range(0));
  WSQL_Hub hub("HUB_BENCH", "soap", "HUB_BENCH", nullptr);
  BufferServer server;
  int64_t rows = 0;
  for ([[maybe_unused]] auto _ : state) {
    server.getBuffer()->clear();
    WSQL_Request_t record;
    WSQL_ClearRequest(&record);
    record.table = "DEMO.DISK";
    const char* columns[] = {"ORIGINNODE", "MOUNTPT", "SIZEMB", "USEDMB", "TIMESTAMP"};
    for (const char* c : columns) record.columns[record.numColumns++] = c;
    record.filters[0] = WSQL_Filter_t{"ORIGINNODE", "EQ", node.c_str(), 0};
    record.numFilters = 1;
    WSQL_Request request(&hub, &server);
    int st = request.InitReq(&record, "select");
    if (st == 0) st = request.Start();
    if (st == 0) st = request.Fetch("select");
    request.Done(st);
    if (st != 0) state.SkipWithError("request failed");
    rows += state.range(0);
  }
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_Request)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_BareSqlite(benchmark::State& state) {
  Db();
  const std::string node = "bench" + std::to_string(state.range(0));
  std::string out;
  out.reserve(1 << 20);
  int64_t rows = 0;
  // One connection for the run, as the request keeps the hub's shared path; the statement
  // is prepared per run, as each request prepares its own.
  sqlite3* c = nullptr;
  if (sqlite3_open_v2(Db().db.file().c_str(), &c, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    state.SkipWithError("the bench database does not open");
  }
  for ([[maybe_unused]] auto _ : state) {
    out.clear();
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(
            c, "SELECT ORIGINNODE, MOUNTPT, SIZEMB, USEDMB, TIMESTAMP FROM \"DEMO.DISK\" WHERE ORIGINNODE = ?", -1, &s,
            nullptr) != SQLITE_OK ||
        sqlite3_bind_text(s, 1, node.c_str(), -1, SQLITE_STATIC) != SQLITE_OK) {
      sqlite3_finalize(s);
      state.SkipWithError("the statement does not prepare");
      break;
    }
    char line[512];
    out += "<TABLE name=\"DEMO.DISK\">\n<OBJECT>Demo_Disk</OBJECT>\n";
    int n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      if (n++ == 0) out += "<DATA>\n";
      out += "<ROW>\n";
      std::snprintf(line, sizeof(line), "<System_Name>%s</System_Name>\n", sqlite3_column_text(s, 0));
      out += line;
      std::snprintf(line, sizeof(line), "<Mount_Point>%s</Mount_Point>\n", sqlite3_column_text(s, 1));
      out += line;
      std::snprintf(line, sizeof(line), "<Size_MB dt=\"number\">%d</Size_MB>\n", sqlite3_column_int(s, 2));
      out += line;
      std::snprintf(line, sizeof(line), "<Used_MB dt=\"number\">%d</Used_MB>\n", sqlite3_column_int(s, 3));
      out += line;
      std::snprintf(line, sizeof(line), "<Timestamp>%s</Timestamp>\n", sqlite3_column_text(s, 4));
      out += line;
      out += "</ROW>\n";
    }
    if (n > 0) out += "</DATA>";
    out += "\n</TABLE>\n";
    sqlite3_finalize(s);
    benchmark::DoNotOptimize(out.data());
    rows += state.range(0);
  }
  sqlite3_close(c);
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_BareSqlite)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
