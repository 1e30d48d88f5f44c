// Fuzz target of the attribute-file parser: the input is one attribute file. It is read
// through the parser's own file reading into a catalog of its own, which is then looked
// through the way request threads use it. Checks the invariants of what the parser builds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "catalog/atrp.h"
#include "catalog/cat.h"

namespace {

std::string ScratchFile() {
  const char* base = std::getenv("TMPDIR");  // NOLINT(concurrency-mt-unsafe): the first input, one thread
  return std::string(base != nullptr ? base : "/tmp") + "/websql-attrparser-fuzz-" + std::to_string(getpid()) + ".atr";
}

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Inspect(WSQL_Catalog& catalog, WSQL_Table* table) {
  // Names as the parser cuts them: application 9, '.', table 11; column 11.
  Check(std::strlen(table->TableName()) <= 21);
  Check(std::strchr(table->TableName(), '.') != nullptr);
  Check(table->ObjectName()[0] != '\0');
  Check(catalog.GetTable(table->TableName()) == table);
  Check(catalog.GetTableByObject(table->ObjectName()) != nullptr);
  Check(catalog.GetUnqualifiedTable(table->UnqualifiedTableName()) != nullptr);
  WSQL_Table copy(*table);
  Check(copy.Columns()->NumEntries() == table->Columns()->NumEntries());
  LinkedListIter it(table->Columns());
  while (void* entry = it.Next()) {
    WSQL_Column* column = static_cast<WSQL_Column*>(entry);
    Check(column->ColName()[0] != '\0' && std::strlen(column->ColName()) <= 11);
    Check(column->AttrName() != nullptr && column->AttrName()[0] != '\0');
    Check(std::strlen(column->AttrName()) <= 79);
    const int32_t type = column->GetType();
    Check(type == 0 || type == 452 || type == 496 || type == 1022);
    Check(column->GetScale() >= 0 && column->GetScale() <= WSQL_AttrParser::kMaxScale);
    Check(table->GetColumn(column->ColName()) != nullptr);
    Check(table->GetAttr(column->AttrName()) != nullptr);
    Check(column->GetEnumeration("1") != nullptr);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = ScratchFile();
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return 0;
  // A short write would hand the parser another input than this one.
  const bool written = std::fwrite(data, 1, size, out) == size;
  if (std::fclose(out) != 0 || !written) return 0;

  WSQL_Catalog catalog;
  {
    WSQL_AttrParser parser(&catalog);
    const size_t slash = path.rfind('/');
    (void)parser.parseFile(path.substr(0, slash).c_str(), path.substr(slash + 1).c_str());
  }
  catalog.ForEachTable([&catalog](WSQL_Table* table) { return Inspect(catalog, table); });

  // The same bytes as one line handed straight to the dispatcher, and as an attribute name.
  std::string line(reinterpret_cast<const char*>(data), size);
  line = line.substr(0, line.find('\0'));
  {
    WSQL_AttrParser parser(&catalog);
    parser.parse(line.data());
    parser.doPending();
  }
  WSQL_ConvertAttr(line.data());
  for (const char* p = line.c_str(); *p != '\0'; ++p) {
    Check((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_');
  }
  return 0;
}
