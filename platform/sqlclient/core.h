// The SqlClient's core, shared by its back ends: client objects with generations, the
// states behind paths, statements and requests as every back end keeps them, and the table
// of operations (Backend) through which the core reaches what a back end does its own way.
//
// The public operations (platform/sqlclient.h) are written once, in paths.cpp and
// requests.cpp: handle look-up, argument and state checks, request bookkeeping, the
// parked log-on connection's age, descriptors and their filling, asynchronous runs. Each
// back end (sqlite_*.cpp, pg_*.cpp) supplies one Backend table and derives its own states
// from PathCore, StatementCore and RequestCore; a path's back end is chosen once, by its
// server path text, when it is created, and its statements and requests carry its table.
// Only platform/sqlclient/ includes this header.
#ifndef WEBSQL_PLATFORM_SQLCLIENT_CORE_H
#define WEBSQL_PLATFORM_SQLCLIENT_CORE_H

#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/sqlclient.h"
#include "platform/sqlclient/dialect.h"
#include "platform/thread_safety.h"

namespace sqlclient {

enum class Kind { kFree, kPath, kStatement, kRequest, kResult, kLookup };

struct PathCore;
struct StatementCore;
struct RequestCore;
struct LookupState;

}  // namespace sqlclient

// A client object: a slot whose storage lives as long as the process, reused after release
// with a new generation.
struct SqlObject {
  std::atomic<uint16_t> generation{1};  // current generation; never 0
  WSQL_Mutex mutex;                     // guards the state pointers, and kind's changes
  // Changed under the mutex; read under it by the look-ups.
  std::atomic<sqlclient::Kind> kind{sqlclient::Kind::kFree};
  std::shared_ptr<sqlclient::PathCore> path WSQL_GUARDED_BY(mutex);
  std::shared_ptr<sqlclient::StatementCore> statement WSQL_GUARDED_BY(mutex);
  std::shared_ptr<sqlclient::RequestCore> request WSQL_GUARDED_BY(mutex);  // request and result objects
  std::shared_ptr<sqlclient::LookupState> lookup WSQL_GUARDED_BY(mutex);
};

namespace sqlclient {

// A new object of `kind` holding the given state (set by `fill`, which runs with the
// object's mutex held, before the handle is handed out). Returns 0, or 7 when no storage
// could be had.
[[nodiscard]] int NewObject(Kind kind, SqlHandle* handle, const std::function<void(SqlObject*)>& fill);
// Releases the object when the handle is current and of `kind`: the generation moves on
// and the state pointers are dropped. Returns 0 or 2.
[[nodiscard]] int ReleaseObject(const SqlHandle& handle, Kind kind);
// The state behind a current handle of `kind`, or null (stale, null, wrong kind).
std::shared_ptr<PathCore> GetPath(const SqlHandle& handle);
std::shared_ptr<StatementCore> GetStatement(const SqlHandle& handle);
std::shared_ptr<RequestCore> GetRequest(const SqlHandle& handle, Kind kind);
std::shared_ptr<LookupState> GetLookup(const SqlHandle& handle);

// Connection-level statuses (150-199): the caller rebuilds its path.
inline bool IsConnectionStatus(int status) { return status >= SQL_ST_CONN_OPEN && status <= 199; }

// The declared type of a column turned into a descriptor type and size.
struct ColumnType {
  int16_t type;       // SQL_TYPE_CHAR, VARCHAR, NCHAR, NVARCHAR, INTEGER, SMALLINT, DOUBLE
  int16_t maxLength;  // buffer size
};

// The declared type (in the schema's words: "CHAR(8)", "INTEGER" ...) as a descriptor
// entry's type and size; "" or null is a varying text.
ColumnType TypeOfDeclared(const char* declared);

// What every back end's prepared statement holds besides its own handles: the cache key,
// the translation, and the types and names its descriptors are laid out from.
struct PreparedShape {
  std::string key;                      // cache key (CacheKey), or "" for a text never kept
  DialectResult dialect;                // the translation
  std::vector<ColumnType> inputTypes;   // per marker
  std::vector<ColumnType> outputTypes;  // per result column
  std::vector<std::string> outputNames; // per result column
};

// Texts longer than this are prepared for one statement only, never kept for reuse.
constexpr size_t kLongestKeptText = 8192;

// The key under which a connection keeps the statement of `text` for user `userId`: the
// user id, a zero byte, the text; "" for a text too long to be kept.
std::string CacheKey(const std::string& userId, const char* text, size_t length);

// Value buffers of output entries that outgrew their place in the descriptor's storage,
// one slot per entry (empty until the entry grows), and their bytes together: at most
// kGrownBytesMax for one result, so that a statement of many long columns cannot make one
// request hold more.
struct GrownValues {
  static constexpr size_t kGrownBytesMax = size_t{64} * 1024 * 1024;
  std::vector<std::unique_ptr<char[]>> buffers;
  std::vector<size_t> sizes;  // each buffer's size
  size_t bytes = 0;           // the sizes together
};

// Makes text entry `v` able to hold a value of `n` bytes (and the spare byte): a value
// longer than the entry's buffer gets a larger buffer of its own in (*grown)[index],
// which keeps it for the rows that follow (past 32767 bytes its size is the entry's long
// capacity); `grown` null (a descriptor that is not the result's own) grows nothing.
// False when the value does not fit: longer than SQL_VALUE_MAX (32767 for a fixed text,
// `fixed`), past the result's kGrownBytesMax, no storage, or nothing to grow into.
[[nodiscard]] bool FitValue(SqlVariable* v, int index, int n, bool fixed, GrownValues* grown);
// The length of a fixed text of `n` bytes for a buffer of `capacity`: blanks past the
// capacity are padding (a server that pads to characters pads past the bytes), not value.
inline int FixedLength(const char* text, int n, int capacity) {
  while (n > capacity && text[n - 1] == ' ') --n;
  return n;
}
// The size of entry `v`'s value buffer (without the spare byte).
inline int ValueCapacity(const SqlVariable* v) { return v->longCapacity > 0 ? v->longCapacity : v->maxLength; }
// Fills text entry `v` (its buffer fitted, see FitValue) with the `n` bytes of `text`: a
// fixed text blank padded to the buffer, a varying one terminated, with its length
// (a length past 32767 as the long length).
void FillText(SqlVariable* v, const char* text, int n, bool fixed);
// A fetched text value into output entry `index` (`v`): its buffer fitted (a fixed text
// without the padding past its buffer) and filled. 0, or SQL_ST_TOO_LONG when it did not
// fit (the buffer then holds as much as fits).
[[nodiscard]] int FillTextEntry(SqlVariable* v, int index, const char* text, int n, GrownValues* grown);

// Lays out a descriptor of the given entry types and names in `block`, with the value
// buffers one after another in `storage` (each its maximum length plus a spare byte, which
// keeps a full text terminated). Input entries of varying types start empty.
void LayOutDescriptor(std::vector<uint64_t>* block, std::vector<char>* storage, const std::vector<ColumnType>& types,
                      const std::vector<std::string>& names, bool input);

// An input entry's value as the back ends bind it, by its base type: a null (no data), an
// integer (INTEGER, UNSIGNED read unsigned, SMALLINT, SHORT), a double (DOUBLE, FLOAT), or
// text bytes (a CHAR without its blank padding, a STRING up to its zero, a varying text
// of its length).
struct InputValue {
  enum Form { kNull, kInteger, kDouble, kText } form = kNull;
  int64_t integer = 0;
  double number = 0;
  const char* text = nullptr;
  int length = 0;
};
InputValue ReadInput(const SqlVariable* v);

// The log-on result for a user's stored hash ("" for an unknown user, which costs the same
// effort as a wrong password), for a log-on from `client` ("" when unknown): 0 or 1005.
[[nodiscard]] int CheckPassword(const std::string& userId, const std::string& password, const std::string& hash,
                                const std::string& client);

// Fills the values of a path attribute list (what this data server reports of itself),
// with the VALIDATE setting (1 or 0) and the path's code set.
void FillPathAttributes(int32_t* list, int32_t validate, int32_t codeSet);

// The operations a back end does its own way. Each back end has one constant table; the
// core calls through it with the states the back end made (which it casts back to its own).
struct Backend {
  const char* name;  // for traces
  // The database address the server path text names for this back end, or "" when it
  // names none of this back end's.
  std::string (*addressOf)(const char* serverPath);
  // Logs on to the database of `address` (what the back end's server path names) with
  // `login` (InitLogIn and CheckLogOn do the parts every back end shares) and makes the
  // path's state. Returns 0, 1005, 150-199, 6, 7.
  int (*logOn)(const std::string& address, const SqlLogin* login, std::shared_ptr<PathCore>* path);
  // Gives up the log-on's connection kept for the path's first statement (the path ends).
  void (*unpark)(PathCore* path);
  // The database's VALIDATE setting as it is now (*validate 1 or 0). Returns 0, 150-199, 7.
  int (*readValidate)(PathCore* path, int32_t* validate);
  // Translates and prepares `text` (`length` bytes) for the path into a new statement
  // state. Returns 0, 200-209, 150-199, 7.
  int (*prepare)(const std::shared_ptr<PathCore>& path, const char* text, size_t length,
                 std::shared_ptr<StatementCore>* statement);
  // A new request state of the back end (the core fills its common part).
  std::shared_ptr<RequestCore> (*newRequest)();
  // Ends whatever run the request had and binds `input` for the next (the request's mutex
  // held, its worker joined, not open). Returns 0, 207.
  int (*bind)(RequestCore* request, SqlDescriptor* input);
  // One run of a bound request (on the caller's thread or the request's worker). Returns 0,
  // 200-219, 150-199.
  int (*run)(RequestCore* request);
  // The next row of an open run whose run status is 0 into `output`, growing the result's
  // own entries into `grown` (null for a caller's descriptor); with `each`, the rows one
  // after another, calling each(user) after each row until it returns non-zero (then 0),
  // so that a fetch loop costs one call through the table, not one a row. Returns 0, 213,
  // 514 (no more rows), 150-219.
  int (*fetch)(RequestCore* request, SqlDescriptor* output, GrownValues* grown, int (*each)(void* user), void* user);
  // Ends the current run (close, drop): the request's rows and statement are reset.
  void (*rewind)(RequestCore* request);
};

// The back ends: SQLite (internal.h) and PostgreSQL (pg_internal.h).
extern const Backend kSqliteBackend;
extern const Backend kPgBackend;

// The state behind a path, as every back end keeps it.
struct PathCore {
  explicit PathCore(const Backend* b) : backend(b) {}
  virtual ~PathCore() = default;
  PathCore(const PathCore&) = delete;
  PathCore& operator=(const PathCore&) = delete;
  const Backend* const backend;
  std::string shown;         // the database as traces show it (never a password)
  std::string userId;        // the user the path logged on as, trailing zeros removed
  bool trusted = false;      // created with DefaultLogin's record
  WSQL_Mutex mutex;          // guards requests, the code set and the parked connection
  int32_t codeSet WSQL_GUARDED_BY(mutex) = 1208;  // attribute 9
  int32_t codeSetExtra WSQL_GUARDED_BY(mutex) = 0;  // attribute 10
  std::vector<SqlHandle> requests WSQL_GUARDED_BY(mutex);  // live requests created over the path
  // When the log-on's connection was parked for the path's first statement (each back end
  // keeps the connection itself).
  std::chrono::steady_clock::time_point parkedAt WSQL_GUARDED_BY(mutex);
};

// How long after its log-on a path's first statement may still take the log-on's
// connection (and, on SQLite, its read transaction) instead of one from the pool.
constexpr int kParkedMillis = 100;
// True when the path's parked connection is recent enough to be taken.
bool ParkedRecently(const PathCore& path) WSQL_REQUIRES(path.mutex);

// The part of a log-on every back end shares: the user id of `login` and whether it is
// DefaultLogin's record.
void InitLogIn(PathCore* path, const SqlLogin* login);
// The log-on's verdict for a non-trusted path: 0 when `validate` is off, else the user's
// password of `login` checked against its stored `hash` (0 or 1005; an empty user id is
// refused).
[[nodiscard]] int CheckLogOn(const PathCore& path, const SqlLogin* login, bool validate, const std::string& hash);

// The state behind a statement, as every back end keeps it.
struct StatementCore {
  virtual ~StatementCore() = default;
  std::shared_ptr<PathCore> path;
  std::atomic<bool> inUse{false};  // a request runs this statement
  WSQL_Mutex mutex;                // guards request
  std::weak_ptr<RequestCore> request WSQL_GUARDED_BY(mutex);  // the request made from the statement
  // The prepared statement's shape; valid once the statement object exists.
  virtual const PreparedShape& shape() const = 0;
};

// The state behind a request and its result, as every back end keeps it.
struct RequestCore {
  virtual ~RequestCore() { join(); }
  const Backend* backend = nullptr;
  std::shared_ptr<PathCore> path;
  std::shared_ptr<StatementCore> statement;
  SqlHandle self{0, nullptr};
  SqlHandle result{0, nullptr};
  // Serialises callers of this request. Not annotated: the worker of an asynchronous run
  // uses the run's fields without it, and every other user joins the worker first.
  std::mutex mutex;
  std::vector<uint64_t> inBlock;  // input descriptor storage
  std::vector<uint64_t> outBlock; // output descriptor storage
  std::vector<char> inBuffers;    // value buffers of the input entries, one after another
  std::vector<char> outBuffers;   // value buffers of the output entries, one after another
  GrownValues outGrown;           // output entries' buffers that outgrew outBuffers
  bool open = false;              // a run was started and not closed
  int runStatus = 0;              // status of the run (asynchronous runs report it at fetch)
  bool async = false;
  std::atomic<bool> running{false};  // the asynchronous run has not ended yet
  SqlExit exit{};                    // copy of the caller's completion record
  std::thread worker;                // the asynchronous run; joined before the state is used again
  SqlDescriptor* input() { return reinterpret_cast<SqlDescriptor*>(inBlock.data()); }
  SqlDescriptor* output() { return reinterpret_cast<SqlDescriptor*>(outBlock.data()); }
  void join() {
    if (worker.joinable()) worker.join();
  }
};

struct LookupState {
  std::string nodeId;
  std::string address;
};

// Drops a request (joins its run, rewinds it, frees its statement, releases its objects,
// takes it off its path's list). Returns 0, or 2 when it was dropped already.
[[nodiscard]] int DropRequestState(const std::shared_ptr<RequestCore>& request);

}  // namespace sqlclient

#endif
