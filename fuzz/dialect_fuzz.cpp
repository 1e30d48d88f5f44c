// Fuzz target of the dialect translator: any text either translates into one statement or
// is refused with a status; a translation never holds a second statement, and translating
// the same text twice gives the same result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/sqlclient/dialect.h"

namespace {

class Schema : public DialectSchema {
 public:
  bool hasColumn(const std::string& table, const std::string& column) override {
    return column == "ORIGINNODE" && table.size() % 2 == 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Schema schema;
  DialectResult first;
  const char* text = reinterpret_cast<const char*>(data);
  int st = DialectTranslate(text, size, "fuzz'user", &schema, &first);
  DialectResult second;
  if (DialectTranslate(text, size, "fuzz'user", &schema, &second) != st) std::abort();
  if (st != 0) return 0;
  if (first.sql != second.sql || first.markerColumns != second.markerColumns) std::abort();
  // Outside literals the output has no ';' and every quote is balanced.
  bool inLiteral = false;
  for (char c : first.sql) {
    if (c == '\'') inLiteral = !inLiteral;
    if (!inLiteral && c == ';') std::abort();
  }
  if (inLiteral) std::abort();
  return 0;
}
