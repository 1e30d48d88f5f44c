// libFuzzer target of the statement builder: the input fills a request record (a table of
// the shipped catalog, columns of that table or of the input, operators, values, request
// parameters, a routing node) and the request builds its SELECT, INSERT, UPDATE or DELETE
// from it, as a started request does. Whatever the record holds, the statement that comes
// out is one statement and every text of the input stays inside a literal:
//   - the statement is read with the dialect's quoting ("text", N"text", 'text', a quote
//     doubled inside); every literal ends, and no ';', "--" or "/*" stands outside one;
//   - each input value is wrapped in two marker bytes that nothing else writes, so a marker
//     outside a literal is a value that left its literal; each literal holds one whole
//     value (or a text of the builder's own);
//   - outside literals stand only identifiers, numbers, markers '?' and operators.
// A value that is a number (WSQL_IsNumber) is given bare as well, without markers.
// A violation aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "hub/hub.h"
#include "requests/prs_record.h"
#include "requests/req.h"
#include "requests/req_sqltext.h"
#include "tests/response/support/capture_server.h"

namespace {

const char kOpen = '\x01';
const char kClose = '\x02';

struct Table {
  std::string name;
  std::vector<std::string> columns;     // column names
  std::vector<std::string> attributes;  // attribute names
};

std::vector<Table>& Tables() {
  static std::vector<Table> tables;
  return tables;
}

WSQL_Hub* Hub() {
  static WSQL_Hub* hub = [] {
    auto* h = new WSQL_Hub("HUB_TEST", "soap", "HUB_TEST", nullptr);
    if (h->setServerPath("127.0.0.1", "HUB_LOCAL") < 0) std::abort();  // no storage at start
    return h;
  }();
  return hub;
}

// A text of the input without NUL and marker bytes.
std::string Plain(FuzzedDataProvider& in, size_t max) {
  std::string s = in.ConsumeRandomLengthString(max);
  std::string out;
  for (char c : s) {
    if (c != '\0' && c != kOpen && c != kClose) out += c;
  }
  return out;
}

struct Input {
  WSQL_Request_t r;
  std::vector<std::unique_ptr<std::string>> texts;
  std::set<std::string> literals;  // what a literal may hold
  const char* keep(const std::string& text) {
    texts.push_back(std::make_unique<std::string>(text));
    return texts.back()->c_str();
  }
  // A value: marked, or bare when it is a number.
  const char* value(FuzzedDataProvider& in) {
    std::string v = Plain(in, 40);
    if (in.ConsumeBool() && WSQL_IsNumber(v.c_str())) {
      literals.insert(v);
      return keep(v);
    }
    std::string marked = kOpen + v + kClose;
    literals.insert(marked);
    return keep(marked);
  }
  // A column name: one of the table's, one of its attributes, or a text of the input.
  const char* column(FuzzedDataProvider& in, const Table& t) {
    switch (in.ConsumeIntegralInRange(0, 2)) {
      case 0:
        if (!t.columns.empty()) return keep(t.columns[in.ConsumeIntegralInRange<size_t>(0, t.columns.size() - 1)]);
        break;
      case 1:
        if (!t.attributes.empty())
          return keep(t.attributes[in.ConsumeIntegralInRange<size_t>(0, t.attributes.size() - 1)]);
        break;
      default: break;
    }
    return keep(Plain(in, 24));
  }
};

bool Bare(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("_. ,()=<>?+-*", c);
}

// The checks of the header on one built statement.
void Check(const std::string& sql, const std::set<std::string>& literals) {
  size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    if (c == '"' || c == '\'') {
      std::string content;
      size_t k = i + 1;
      for (;;) {
        if (k >= sql.size()) std::abort();  // a literal that does not end
        if (sql[k] == c) {
          if (k + 1 < sql.size() && sql[k + 1] == c) {
            content += c;
            k += 2;
            continue;
          }
          break;
        }
        content += sql[k++];
      }
      // A literal is one whole value (markers and all) or a routing text of the builder.
      if (literals.count(content) == 0) std::abort();
      i = k + 1;
      continue;
    }
    if (!Bare(c)) std::abort();  // ';', a marker, or anything else outside a literal
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') std::abort();
    ++i;
  }
}

const char* const kActions[] = {"select", "insert", "update", "delete"};
const char* const kOperators[] = {"EQ", "NE", "GT", "ge", "LT", "LE", "LIKE", "AND", "OR", "BETWEEN"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QW_ATTRLIB", WEBSQL_SOURCE_DIR "/attrlib", 0);  // NOLINT(concurrency-mt-unsafe): one thread yet
  WSQL_Catalog* catalog = WSQL_GetCatalog();
  if (catalog == nullptr) std::abort();
  catalog->ForEachTable([](WSQL_Table* table) {
    Table t;
    t.name = table->TableName();
    LinkedListIter walk(table->Columns());
    while (auto* column = static_cast<WSQL_Column*>(walk.Next())) {
      t.columns.emplace_back(column->ColName());
      if (column->AttrName() != nullptr) t.attributes.emplace_back(column->AttrName());
    }
    Tables().push_back(t);
    return true;
  });
  if (Tables().empty()) std::abort();
  Hub();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Input input;
  WSQL_Request_t& r = input.r;
  WSQL_ClearRequest(&r);
  const char* action = kActions[in.ConsumeIntegralInRange(0, 3)];
  const Table& table = Tables()[in.ConsumeIntegralInRange<size_t>(0, Tables().size() - 1)];
  std::string name = table.name;
  // Now and then the view alias APPL.Vtable of the table.
  const size_t dot = name.find('.');
  if (dot != std::string::npos && in.ConsumeIntegralInRange(0, 7) == 0) name.insert(dot + 1, "V");
  r.table = input.keep(name);
  r.flags = WSQL_F_SOAP;
  if (in.ConsumeBool()) r.methods |= WSQL_M_ACTION;
  r.history = in.ConsumeIntegralInRange(0, 5) == 0 ? 1 : 0;
  r.orFilters = in.ConsumeBool() ? 1 : 0;
  r.attrColumns = in.ConsumeIntegralInRange(0, 3) == 0 ? 1 : 0;
  if (in.ConsumeIntegralInRange(0, 3) == 0) {
    std::string node = Plain(in, 16);
    input.literals.insert(node);
    r.thrunode = input.keep(node);
  }
  input.literals.insert("*HUB");
  const int columns = in.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < columns; ++i) r.columns[r.numColumns++] = input.column(in, table);
  const int values = in.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < values; ++i) r.values[r.numValues++] = input.value(in);
  const int filters = in.ConsumeIntegralInRange(0, 5);
  for (int i = 0; i < filters; ++i) {
    WSQL_Filter_t& f = r.filters[r.numFilters++];
    f.attribute = in.ConsumeIntegralInRange(0, 3) == 0 ? 1 : 0;
    f.column = input.column(in, table);
    f.oper = in.ConsumeBool() ? kOperators[in.ConsumeIntegralInRange(0, 9)] : input.keep(Plain(in, 8));
    f.value = input.value(in);
  }
  const int parma = in.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < parma; ++i) {
    std::string key = Plain(in, 12);
    input.literals.insert(key);
    r.parma[r.numParma].name = input.keep(key);
    r.parma[r.numParma].value = input.value(in);
    ++r.numParma;
  }
  (void)WSQL_SetFixedText(r.userid, "fuzz");  // fits: four characters

  CaptureServer server;
  auto request = std::make_unique<WSQL_Request>(Hub(), &server);
  int status = request->InitReq(&r, action);
  if (status == 0) Check(request->getSQL(), input.literals);
  return 0;
}
