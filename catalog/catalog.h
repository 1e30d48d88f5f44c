// The attribute catalog in one include: the catalog and its loading (cat.h), tables
// (tab.h), columns and type codes (col.h), enumerated values (enum.h) and the
// attribute-file parser with WSQL_ConvertAttr (atrp.h).
#ifndef WEBSQL_CATALOG_CATALOG_H
#define WEBSQL_CATALOG_CATALOG_H

#include "catalog/atrp.h"
#include "catalog/cat.h"
#include "catalog/col.h"
#include "catalog/enum.h"
#include "catalog/tab.h"

#endif
