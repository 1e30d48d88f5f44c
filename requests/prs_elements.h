// The elements of the SOAP methods: one row per element that the method parser reads, with
// the methods whose requests it shapes and the form its content takes. The parser looks
// every element up through this table and the service description (prs_wsdl.cpp) is
// written from it, so that the description offers exactly the elements the parser reads.
#ifndef WEBSQL_REQUESTS_PRS_ELEMENTS_H
#define WEBSQL_REQUESTS_PRS_ELEMENTS_H

#include <cstdint>

#include "requests/prs_record.h"

// What an element holds.
enum WSQL_ElementForm : uint8_t {
  WSQL_EF_TEXT,     // one text
  WSQL_EF_NUMBER,   // one decimal number
  WSQL_EF_LIST,     // a text, repeated
  WSQL_EF_FLAG,     // present or not; its text is not read
  WSQL_EF_ROW,      // `column` elements with a `name` attribute and the value as text
  WSQL_EF_CONTENT,  // a text, or child elements (data items, an overrides document)
};

// Every method that runs a data request (all but the meta methods and QW_Login).
enum : uint32_t {
  WSQL_M_DATA_METHODS = WSQL_M_STATUS_MASK | WSQL_M_GET | WSQL_M_SQL | WSQL_M_WTO | WSQL_M_ACTION |
                        WSQL_M_ACTIVATION_MASK | WSQL_M_THRESHOLDS,
};

struct WSQL_SoapElement_t {
  const char* name;  // the local name, compared exactly
  uint32_t methods;  // the method type bits whose requests it shapes (0: read, ignored)
  WSQL_ElementForm form;
};

// Row numbers of WSQL_SoapElements.
enum WSQL_SoapElementId : int {
  WSQL_E_IMBED,
  WSQL_E_TABLE,
  WSQL_E_OBJECT,
  WSQL_E_RESULTS,
  WSQL_E_TIMESTAMP,
  WSQL_E_INTV,
  WSQL_E_TARGETS,
  WSQL_E_TARGET,
  WSQL_E_PARMA,
  WSQL_E_FILTER,
  WSQL_E_AFILTER,
  WSQL_E_HUB,
  WSQL_E_ACTION,
  WSQL_E_NAME,
  WSQL_E_SOURCE,
  WSQL_E_XSL,
  WSQL_E_HISTORY,
  WSQL_E_COLUMN,
  WSQL_E_ATTRIBUTE,
  WSQL_E_SQL,
  WSQL_E_THRUNODE,
  WSQL_E_DATA,
  WSQL_E_EXPIRE,
  WSQL_E_ROW,
  WSQL_E_SEVERITY,
  WSQL_E_CATEGORY,
  WSQL_E_ITEM,
  WSQL_E_TYPE,
  WSQL_E_USERID,
  WSQL_E_PASSWORD,
  WSQL_E_PERSISTREQUEST,
  WSQL_E_HANDLE,
  WSQL_E_OVERRIDES,
  WSQL_E_KEYNAME,
  WSQL_E_KEYVALUE,
  WSQL_E_THRESHOLDNAME,
  WSQL_E_THRESHOLDVALUE,
  WSQL_E_THRESHOLDDEFAULT,
  WSQL_E_LIMIT,
  WSQL_E_OFFSET,
  WSQL_E_COUNT,
};

// Indexed by WSQL_SoapElementId.
extern const WSQL_SoapElement_t WSQL_SoapElements[WSQL_E_COUNT];

// The attribute of a row's `column` element that names the column.
extern const char* const WSQL_ROW_COLUMN_NAME;

#endif
