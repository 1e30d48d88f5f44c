// Helpers of the catalog tests: a one-line description of a catalog's contents that tables
// of cases compare against.
#ifndef WEBSQL_TESTS_CATALOG_SUPPORT_H
#define WEBSQL_TESTS_CATALOG_SUPPORT_H

#include <string>

#include "catalog/cat.h"

// "APPL.TABLE[Object]: COL(Attr,type[,sN][,{vale=vali,...}]) ..." for each table in key
// order, tables separated by " | ". Empty for an empty catalog.
std::string DescribeCatalog(WSQL_Catalog& catalog);
// The same for one table.
std::string DescribeTable(WSQL_Table& table);

#endif
