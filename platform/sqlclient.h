// Data-server SQL client: server lookup, paths with their attributes, statements, requests,
// descriptors, row fetch and asynchronous completion, over an embedded SQLite database or
// a PostgreSQL server (chosen by the data server's address: "sqlite:FILE" or a libpq
// connection URI "postgresql://..."; both back ends answer with the same statuses, type
// codes and descriptor layout).
//
// Every client object (path, statement, request, result, lookup) is reached through a
// SqlHandle: a 16-bit generation and the object. An object keeps its current generation and
// changes it when it is dropped or released, so a handle kept past that is stale:
// SqlHandleValid() tells, and every operation given a stale handle returns 2 without doing
// anything. Object storage is never returned while the process runs (it is reused), so a
// stale handle may always be tested.
//
// Statuses (SQL_ST_*): 0 success; 2 stale handle; 5 nothing found; 6 invalid argument (also
// a current handle of the wrong path); 7 no storage; 8 a file the client reads cannot be read;
// 150-199 connection-level failures (the database cannot be opened, is not a database or
// is corrupt, an I/O failure, an unknown server path, the file was deleted or replaced
// under the open database: the caller rebuilds its path);
// 200-219 statement failures (see SQL_ST_*); 514 no more rows; 1005 log-on refused.
//
// Statements run under three rules of their own:
// - What a statement may use: reads of the system's tables (named APPL.TABLE, other than
//   the data server's own SYSTEM.USERS and SYSTEM.SETTINGS), inserts, updates and deletes
//   on them, common table expressions, and an allow-list of the usual scalar, aggregate,
//   text and date functions. Anything else (pragmas, attaching, schema changes, virtual
//   tables, other functions) is refused when the statement is prepared, with 210.
// - A time-out: a run that spends longer than WGX_SQL_TIMEOUT_MS milliseconds (default
//   30000; 0 for none) inside the database, summed over its steps, ends with 211.
// - SqlInterruptRunning() ends the runs in flight at that moment with 212.
// A write never goes into a database file that was deleted or replaced while it was
// open: the change fails with 154 and the connections to the old file are given up; the
// next log-on opens the file that stands under the name now (150 when there is none).
//
// The statements speak this system's SQL dialect; each is translated before it runs (see
// platform/sqlclient/dialect.h).
#ifndef WEBSQL_PLATFORM_SQLCLIENT_H
#define WEBSQL_PLATFORM_SQLCLIENT_H

#include <cstddef>
#include <cstdint>

enum : int {
  SQL_ST_OK = 0,
  SQL_ST_STALE = 2,           // the handle's generation is not the object's
  SQL_ST_NOT_FOUND = 5,
  SQL_ST_INVALID = 6,         // a null or wrong-kind argument
  SQL_ST_NO_STORAGE = 7,
  SQL_ST_FAULT = 8,           // a file the client reads (the data-server directory) cannot be read
  SQL_ST_CONN_OPEN = 150,     // the database cannot be opened (missing, unreadable)
  SQL_ST_CONN_CORRUPT = 151,  // the file is not a database or is corrupt
  SQL_ST_CONN_IO = 152,       // an I/O failure while using the database
  SQL_ST_CONN_ADDRESS = 153,  // the server path or address names no usable database
  SQL_ST_CONN_MOVED = 154,    // the database file was deleted or replaced while open
  SQL_ST_SYNTAX = 200,        // the statement is not valid in the dialect
  SQL_ST_MULTIPLE = 201,      // more than one statement in the text
  SQL_ST_UNKNOWN = 202,       // the database refused the statement (unknown table, column ...)
  SQL_ST_CONSTRAINT = 203,    // a constraint refused the change; nothing was changed
  SQL_ST_FULL = 204,          // the disk or database is full, or the file met the process's
                              // file-size limit; nothing was changed
  SQL_ST_BUSY = 205,          // the database stayed locked past the busy time-out
  SQL_ST_EXECUTE = 206,       // another failure while the statement ran
  SQL_ST_INPUT = 207,         // an input value could not be bound
  SQL_ST_STATE = 208,         // the request is not open, or already open
  SQL_ST_READONLY = 209,      // the database is read-only
  SQL_ST_NOT_ALLOWED = 210,   // the statement uses what statements may not (see above)
  SQL_ST_TIMEOUT = 211,       // the run took longer than the statement time-out
  SQL_ST_INTERRUPTED = 212,   // the run was ended by SqlInterruptRunning (the server stops)
  SQL_ST_TOO_LONG = 213,      // a fetched value is longer than a result column can hold
                              // (SQL_VALUE_MAX bytes): the row is not whole
  SQL_ST_END = 514,           // no more rows
  SQL_ST_LOGON = 1005,        // the user id or password was refused
};

struct SqlObject;  // opaque client object

// A handle: copied by value; the object part is null for "no object".
struct SqlHandle {
  uint16_t generation;  // the generation the object had when the handle was issued
  SqlObject* object;    // the client object, or null
};

// True when the handle designates an object and the object still has its generation.
[[nodiscard]] bool SqlHandleValid(const SqlHandle& handle);

// The 48-byte login record: three fixed fields padded with zero bytes, each possibly full
// (then not terminated).
struct SqlLogin {
  char userId[16];    // user id
  char password[16];  // password
  char client[16];    // client address
};
static_assert(sizeof(SqlLogin) == 48, "login record layout");

// The longest text value a fetch fills into a result column (the database's own limit on
// a value): a varying text up to it is fetched whole, past 32767 bytes with its length in
// the entry's long length (see SqlValueLength); fixed texts up to 32767 bytes.
constexpr int32_t SQL_VALUE_MAX = 16 * 1024 * 1024;

// The data server's type codes of descriptor entries. Above 383 an odd code is the form of
// the even code below it that may hold a null: SqlBaseType gives the even one.
enum : int16_t {
  SQL_TYPE_UNTYPED = 0,
  SQL_TYPE_SHORT = 2,         // 16-bit integer, read unsigned
  SQL_TYPE_VARCHAR = 448,     // varying characters
  SQL_TYPE_CHAR = 452,        // fixed characters, blank padded
  SQL_TYPE_STRING = 460,      // terminated characters
  SQL_TYPE_DOUBLE = 480,      // 8-byte floating point
  SQL_TYPE_DECIMAL = 484,     // a number written as text
  SQL_TYPE_INTEGER = 496,     // 32-bit integer
  SQL_TYPE_SMALLINT = 500,    // 16-bit integer
  SQL_TYPE_FLOAT = 1000,      // 8-byte floating point
  SQL_TYPE_UNSIGNED = 1006,   // 32-bit unsigned integer
  SQL_TYPE_BYTES = 1008,      // raw bytes (up to 4 of them also read as a hexadecimal number)
  SQL_TYPE_NVARCHAR = 1018,   // varying national characters
  SQL_TYPE_NCHAR = 1022,      // fixed national characters, blank padded
};
inline int32_t SqlBaseType(int32_t type) { return type > 383 ? (type & ~1) : type; }

// One entry of a descriptor: 80 bytes, fields at fixed offsets.
struct SqlVariable {
  int16_t type;         // 0: type code (SQL_TYPE_...)
  int16_t length;       // 2: current length of a varying value, else the value buffer's size
  int16_t maxLength;    // 4: maximum length of a value (the buffer's size)
  int16_t isNull;       // 6: client's own: 1 when the fetched value was null
  int32_t longLength;   // 8: client's own: a fetched text's length when it is more than
                        //    `length` can hold (32767), else 0
  int32_t longCapacity; // 12: client's own: the value buffer's size when it is more than
                        //    `maxLength` can hold, else 0
  char* data;           // 16: value buffer, owned by the client
  char reserved2[24];   // 24
  int16_t nameLength;   // 48: length of the column name
  char name[30];        // 50: column name, not terminated
};
static_assert(sizeof(SqlVariable) == 80, "descriptor entry layout");
static_assert(offsetof(SqlVariable, longLength) == 8, "descriptor entry layout");
static_assert(offsetof(SqlVariable, data) == 16, "descriptor entry layout");
static_assert(offsetof(SqlVariable, nameLength) == 48, "descriptor entry layout");

// The number of value bytes in entry `v`'s buffer: its length, or the long length of a
// fetched text longer than 32767 bytes; never more than the buffer holds.
inline int32_t SqlValueLength(const SqlVariable* v) {
  if (v->longLength > 0) {
    int32_t capacity = v->longCapacity > 0 ? v->longCapacity : v->maxLength;
    return v->longLength < capacity ? v->longLength : capacity;
  }
  return v->length < 0 ? 0 : (v->length > v->maxLength ? v->maxLength : v->length);
}

// A descriptor: a 16-byte head followed by `allocated` entries.
struct SqlDescriptor {
  char header[12];    // 0: not used by callers
  int16_t allocated;  // 12: entries allocated
  int16_t used;       // 14: entries in use (output: the number of result columns)
};
static_assert(sizeof(SqlDescriptor) == 16, "descriptor head layout");

// Entry `index` (0-based) of a descriptor; the caller checks the index.
inline SqlVariable* SqlDescriptorEntry(SqlDescriptor* descriptor, int index) {
  return reinterpret_cast<SqlVariable*>(reinterpret_cast<char*>(descriptor) + sizeof(SqlDescriptor)) + index;
}

// The completion record of an asynchronous request.
using SqlExitRoutine = void (*)(long status, void* userData);
struct SqlExit {
  int32_t kind;             // 0: 2 = call routine on completion
  char reserved1[12];       // 4
  SqlExitRoutine routine;   // 16: called once with the completion status and userData
  char reserved2[8];        // 24
  void* userData;           // 32
};
static_assert(offsetof(SqlExit, routine) == 16 && offsetof(SqlExit, userData) == 32, "exit layout");

// Path attribute identifiers.
enum : int32_t {
  SQL_ATTR_CODESET = 9,         // set: code set of the path's texts (1208 UTF-8)
  SQL_ATTR_CODESET_EXTRA = 10,  // set: companion value of the code set
  SQL_ATTR_NLS_CODESET = 11,    // query: code set the server stores (positive: national data)
  SQL_ATTR_NLS_LEVEL = 12,      // query: national-language level (positive: supported)
  SQL_ATTR_VERSION = 100,       // query: server version
  SQL_ATTR_LEVEL = 103,         // query: server level
  SQL_ATTR_OPTIONS = 108,       // query: option word (0)
  SQL_ATTR_BUILD = 110,         // query: server build
  SQL_ATTR_FEATURES = 111,      // query: feature word (0)
  SQL_ATTR_VALIDATE = 112,      // query: 1 when the server validates users, else 0
};

// The client's default login record: the gateway's own trusted identity. Its password is a
// secret made for this process; it never leaves the process.
const SqlLogin* DefaultLogin();

// Logs on to the data server that `serverPath` names and returns the path in *path.
// Path texts: "QW/DS:{...}" is the hub's own database (WGX_HUB_DB, default data/hub.db,
// or a PostgreSQL URI); "NCS:{SOCKET=sqlite:FILE} QW/DS:{...}" the database FILE;
// "NCS:{SOCKET=postgresql://...} QW/DS:{...}" the PostgreSQL database of that URI. A login
// that is not DefaultLogin's is checked against "SYSTEM.USERS" when the database's
// VALIDATE setting is YES. Returns 0, 1005 when refused, 150-199 when the database cannot
// be used (for PostgreSQL: 150 the server cannot be reached), 6, 7.
[[nodiscard]] int CreatePath(const char* serverPath, const SqlLogin* login, SqlHandle* path);

// Finds the data server of `qrvName` in the data-server directory (WGX_DATASERVERS,
// default "dataservers.txt": lines "QRVNAME NODEID ADDRESS", '#' starts a comment).
// *count is the room the caller has (1); it becomes the number found (0 or 1). *nodeId and
// *address point into the lookup object, valid until DestroyLookup. `flags` and the four
// reserved arguments are accepted as given. Returns 0 (also when nothing was found: then
// *count is 0), 8 when the directory cannot be read, 6.
[[nodiscard]] int LookupServer(uint32_t flags, const char* qrvName, int reserved1, int reserved2, int reserved3,
                 int reserved4, const char** nodeId, const char** address, int* count, SqlHandle* lookup);
// Releases a lookup (also a failed one, whose handle has no object). Returns 0 or 2.
[[nodiscard]] int DestroyLookup(SqlHandle lookup);

// Ends a path. Requests created over it are dropped with it. Returns 0 or 2.
[[nodiscard]] int DropPath(SqlHandle path);

// `list`: a 32-bit count, then count pairs of a 32-bit identifier and a 32-bit value.
// Set: code set 1208 is the only one accepted (6 otherwise); unknown identifiers are
// ignored. Get: fills the values of the known identifiers, 0 for others; *detail gets 0.
[[nodiscard]] int SetPathAttributes(SqlHandle path, int32_t* list, int reserved1, int reserved2);
[[nodiscard]] int GetPathAttributes(SqlHandle path, int32_t* list, int32_t* detail, int reserved);

// True when `text` (this system's dialect, terminated) is a select on a command table
// (Q7SRV.CLACTLCL, Q7SRV.CLACTRMT): a command, which the data server records in its command
// log. A text the dialect refuses is no command (the data server refuses it as well).
[[nodiscard]] bool SqlIsCommand(const char* text);

// Translates and prepares `text` on the path. Returns 0, 200-209 for a statement the
// dialect or the database refuses, 150-199, 2, 6, 7.
[[nodiscard]] int PrepareStatement(SqlHandle path, const char* text, SqlHandle* statement);
// Releases a prepared statement. A request made from it that is still there (its owner
// left it open) is dropped with it, unless its asynchronous run has not ended yet: then
// it goes with its path.
void ReleaseStatement(SqlHandle statement);

// Creates a request for a prepared statement. *request gets the request and **resultRef the
// result handle. With `exit` (kind 2), OpenRequest runs the statement on a worker thread
// and calls exit->routine once with the completion status; fetches, close and drop wait
// for that run. `mode` and the reserved arguments are accepted as given. Returns 0, 2, 6, 7.
[[nodiscard]] int CreateRequest(SqlHandle path, SqlHandle* request, int reserved1, int mode, SqlExit* exit,
                  int reserved2, int reserved3, SqlHandle* statement, SqlHandle** resultRef,
                  int reserved4);

// The request's input descriptor (one entry per parameter marker, typed from the column
// the marker stands for) and the result's output descriptor (one entry per result column).
// Both belong to the request. Return 0, 2.
[[nodiscard]] int GetInputDescriptor(SqlHandle request, SqlDescriptor** descriptor);
[[nodiscard]] int GetOutputDescriptor(SqlHandle result, SqlDescriptor** descriptor);

// Runs the request with the input values of `input` (may be null when it has no markers).
// Returns 0 (asynchronous: the run was started), 200-209, 150-199, 2, 6.
[[nodiscard]] int OpenRequest(SqlHandle request, SqlDescriptor* input);
// The next row into `output` (the result's own descriptor). Returns 0, 514, 208 when not
// open, 150-199, 2.
[[nodiscard]] int FetchRow(SqlHandle result, SqlDescriptor* output);
// Fetches the rows one after another as FetchRow does, calling `each(user)` after each row
// is in `output`; the result is held for the caller's thread until the call returns, so
// `each` must not call this client for the same request. Returns 0 when `each` returned
// non-zero (the rows stop there), else what ended the rows as FetchRow returns it (514 at
// their end); 6 when `each` is null.
[[nodiscard]] int FetchRows(SqlHandle result, SqlDescriptor* output, int (*each)(void* user), void* user);
// Ends the current run; the request may be opened again. Returns 0, 208 when not open, 2.
[[nodiscard]] int CloseRequest(SqlHandle request);
// Ends the request and its result. Returns 0 or 2.
[[nodiscard]] int DropRequest(SqlHandle request);

// Ends every run that is inside the database at this moment (each returns 212 within a
// short while); runs started afterwards are not affected. For the server's stop, once its
// running requests have had their time. Safe from any thread.
void SqlInterruptRunning();

#endif
