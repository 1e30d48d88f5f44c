// The request record: everything a client asked for, collected by request parsing (query
// string or SOAP method call), completed by the method steps and read by request
// initialisation when the record becomes a request object and SQL.
//
// The record owns nothing: every text pointer points into storage that lives at least as
// long as the request is being started (the parsed SOAP document, the query items, the
// method-defaults buffer, or a constant). The fixed 16-byte areas (user id, password,
// client address) hold their text in the record itself and are not terminated when the
// text fills them; fill them only through WSQL_SetFixedText, which never writes past the
// area and refuses a text that does not fit.
//
// A record is zero-filled before parsing starts (WSQL_ClearRequest): every count, flag and
// pointer starts at zero.
#ifndef WEBSQL_REQUESTS_PRS_RECORD_H
#define WEBSQL_REQUESTS_PRS_RECORD_H

#include <cstddef>
#include <cstdint>

// `methods` bits. The upper half names the method (from the method table); the low bits
// record the action.
enum : uint32_t {
  WSQL_M_ALERT = 0x80000000u,        // QW_Alert
  WSQL_M_ACKNOWLEDGE = 0x40000000u,  // QW_Acknowledge
  WSQL_M_RESET = 0x20000000u,        // QW_Reset
  WSQL_M_RESURFACE = 0x10000000u,    // QW_Resurface
  WSQL_M_GET = 0x08000000u,          // QW_Get
  WSQL_M_SQL = 0x04000000u,          // QW_SQL
  WSQL_M_WTO = 0x02000000u,          // QW_WTO
  WSQL_M_ACTION = 0x01000000u,       // QW_Action, and whenever an `action` element is present
  WSQL_M_ACTIVATE = 0x00800000u,     // QW_Activate
  WSQL_M_DEACTIVATE = 0x00400000u,   // QW_Deactivate
  WSQL_M_THRESHOLDS = 0x00200000u,   // QW_Thresholds
  WSQL_M_LOGIN = 0x00100000u,        // QW_Login
  WSQL_M_EMAIL = 0x00080000u,        // QW_EMail or QW_Email
  WSQL_M_EXPORT = 0x00040000u,       // QW_Export
  WSQL_M_REDIRECT = 0x00020000u,     // QW_Redirect
  WSQL_M_EXECUTE = 0x00010000u,      // QW_Execute
  WSQL_M_EVENTS = 0x00000010u,       // action "events"
  WSQL_M_START = 0x00000008u,        // action "start" (also QW_Get without an action)
  WSQL_M_INSERT = 0x00000004u,       // action "insert"
  WSQL_M_DELETE = 0x00000002u,       // action "delete"
  WSQL_M_UPDATE = 0x00000001u,       // action "update"

  WSQL_M_STATUS_MASK = 0xF0000000u,      // the status methods (Alert .. Resurface)
  WSQL_M_ACTIVATION_MASK = 0x00C00000u,  // Activate, Deactivate
  WSQL_M_META_MASK = 0x000F0000u,        // e-mail, export, redirect, execute
  WSQL_M_SOAP_MASK = 0xFFEF0000u,        // every method the SOAP start accepts (not Login)
};

// `presence` bits: one per SOAP element found.
enum : uint32_t {
  WSQL_P_USERID = 0x00000001u,
  WSQL_P_PASSWORD = 0x00000002u,
  WSQL_P_TIMESTAMP = 0x00000008u,
  WSQL_P_ROW = 0x00000010u,
  WSQL_P_DATA = 0x00000020u,
  WSQL_P_RESULTS = 0x00000040u,
  WSQL_P_TYPE = 0x00000080u,  // cleared again when the type is ignored
  WSQL_P_ITEM = 0x00000100u,
  WSQL_P_SEVERITY = 0x00000200u,
  WSQL_P_CATEGORY = 0x00000400u,
  WSQL_P_TARGET = 0x00001000u,  // `targets` or `target`
  WSQL_P_OBJECT = 0x00002000u,  // `table` holds an object name (cleared by `table`)
  WSQL_P_SOURCE = 0x00004000u,
  WSQL_P_NAME = 0x00008000u,
  WSQL_P_PERSIST = 0x00010000u,  // PersistRequest, or persist="yes" on the method element
  WSQL_P_THRESHOLDDEFAULT = 0x00020000u,
  WSQL_P_THRESHOLDVALUE = 0x00040000u,
  WSQL_P_THRESHOLDNAME = 0x00080000u,
  WSQL_P_KEYVALUE = 0x00200000u,
  WSQL_P_KEYNAME = 0x00400000u,
  WSQL_P_OVERRIDES = 0x00800000u,
};

// `flags` bits set during parsing; the request object adds its own bits to its copy.
enum : uint32_t {
  WSQL_F_SOAP = 0x80000000u,        // the request came as a recognised SOAP method
  WSQL_F_GET_ALL = 0x20000000u,     // the target of a QW_Get is "*ALL"
  WSQL_F_SUBSQL = 0x10000000u,      // `subSql` supplies input values
  WSQL_F_INPUT = 0x00800000u,       // the statement takes input values (parameter markers)
  WSQL_F_OVERRIDES = 0x00000800u,   // QW_Thresholds carries an `overrides` document
};

enum : int {
  WSQL_MAX_PARMA = 10,
  WSQL_MAX_FILTERS = 20,
  WSQL_MAX_DATA_ITEMS = 10,
  WSQL_MAX_COLUMNS = 200,
  WSQL_MAX_VALUES = 200,
  WSQL_FIXED_TEXT = 16,  // width of the user id, password and client areas
};

// A named request parameter, written into the SQL as a SYSTEM.PARMA predicate.
struct WSQL_Parma_t {
  const char* name;
  const char* value;
};

// A filter or method parameter; `attribute` is set for `afilter`: the column text is an
// attribute name.
struct WSQL_Filter_t {
  const char* column;
  const char* oper;
  const char* value;
  uint8_t attribute;
};

struct WSQL_Request_t {
  const char* table;  // application.table, or an object name when WSQL_P_OBJECT is set
  int32_t intv;       // interval (recorded only)
  const char* target;  // target from target/targets (SOAP only)
  int32_t orFilters;   // non-zero: filters are joined with OR instead of AND
  int32_t numParma;    // used `parma` entries, 0..10
  WSQL_Parma_t parma[WSQL_MAX_PARMA];
  int32_t numFilters;  // used `filters` entries, 0..20
  WSQL_Filter_t filters[WSQL_MAX_FILTERS];
  WSQL_Filter_t dataItems[WSQL_MAX_DATA_ITEMS];  // children of `data`; operator "="
  uint8_t parseResults;  // `results` was "parse"
  int16_t history;       // non-zero: query the table's history (adds Write_Time)
  uint32_t flags;        // WSQL_F_* bits
  uint32_t methods;      // WSQL_M_* bits
  uint32_t presence;     // WSQL_P_* bits
  uint32_t numColumns;   // used `columns`, 0..200
  const char* columns[WSQL_MAX_COLUMNS];  // column names (attribute names with attrColumns)
  int32_t numRows;       // 1 once a `row` element was read
  int32_t numValues;     // used `values`, 0..200
  int32_t numDataItems;  // used `dataItems`, 0..10
  const char* values[WSQL_MAX_VALUES];  // value i belongs to column i (insert, update)
  char userid[WSQL_FIXED_TEXT];    // not terminated when 16 characters long
  char password[WSQL_FIXED_TEXT];  // not terminated when 16 characters long; never traced
  char client[WSQL_FIXED_TEXT];    // client address (SOAP start only)
  const char* sql;       // SQL text
  uint8_t viewAlias;     // set by request initialisation: found through the view alias
  uint8_t attrColumns;   // `columns` hold attribute names
  const char* thrunode;  // node through which the query is routed
  const char* subSql;    // statement run first to supply input values
  const char* handle;    // handle of a persistent request to resume
  const char* hub;       // alias of the hub that is to serve the request
  const char* sitName;   // situation name of a status method
  const char* expire;    // expiry of a status method
  // Paging of a select (null when not given): the most rows of the answer and the rows
  // skipped before them, as the client wrote them (checked by the statement builder).
  const char* limit;
  const char* offset;
};

// Zero-fills the record.
void WSQL_ClearRequest(WSQL_Request_t* record);

// Stores `text` (the first `length` characters, or the whole text when length is -1) in a
// fixed 16-byte area, zero padded and unterminated when exactly 16 characters long.
// Returns 0, or -1 when the text is longer than the area (the area is then left empty
// rather than holding a cut text, which for a password or user id would change meaning).
[[nodiscard]] int WSQL_SetFixedText(char (&area)[WSQL_FIXED_TEXT], const char* text, long length = -1);

// Copies a fixed area into `out` (at least 17 bytes) as a terminated text; returns `out`.
char* WSQL_FixedText(const char (&area)[WSQL_FIXED_TEXT], char* out);

#endif  // WEBSQL_REQUESTS_PRS_RECORD_H
