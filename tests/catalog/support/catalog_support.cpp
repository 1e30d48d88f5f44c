// Helpers of the catalog tests: descriptions of catalogs and tables.
#include "tests/catalog/support/catalog_support.h"

#include "catalog/enum.h"

// Turns catalog tables into one line of text, so that a test can compare them with a string
// literal. DescribeCatalog walks the tables and joins what DescribeTable returns for each;
// DescribeTable walks the columns and the value pairs of the enumerated ones.
std::string DescribeTable(WSQL_Table& table) {
  std::string text = std::string(table.TableName()) + "[" + table.ObjectName() + "]:";
  LinkedListIter columns(table.Columns());
  while (void* entry = columns.Next()) {
    const WSQL_Column* column = static_cast<const WSQL_Column*>(entry);
    text += std::string(" ") + column->ColName() + "(" + (column->AttrName() ? column->AttrName() : "(null)") +
            "," + std::to_string(column->GetType());
    // Scale 0 leaves no mark: type 3 with scale 2 reads "3,s2", with scale 0 just "3".
    if (column->GetScale() != 0) text += ",s" + std::to_string(column->GetScale());
    if (column->Enumerated()) {
      text += ",{";
      LinkedListIter enums(column->Enums());
      bool first = true;
      while (void* e = enums.Next()) {
        const WSQL_Enum* value = static_cast<const WSQL_Enum*>(e);
        text += std::string(first ? "" : ",") + value->Vale() + "=" + value->Vali();
        first = false;
      }
      text += "}";
    }
    text += ")";
  }
  return text;
}

std::string DescribeCatalog(WSQL_Catalog& catalog) {
  std::string text;
  catalog.ForEachTable([&text](WSQL_Table* table) {
    if (!text.empty()) text += " | ";
    text += DescribeTable(*table);
    return true;
  });
  return text;
}
