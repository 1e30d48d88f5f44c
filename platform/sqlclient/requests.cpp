// Statements and requests: translation and preparation, descriptors typed from the
// schema's declared column types, runs (on a worker thread for requests with an exit
// record), row fetch into the output descriptor, close and drop.
//
// A statement holds one pooled connection from its preparation until both it and its
// request are gone. Every change runs as one SQLite statement in autocommit mode, so a
// refused change (constraint, full disk) leaves the database as it was.
//
// Statements are prepared and run in the connection's client mode (what they may use, the
// time-out, the interrupt at stop: see ClientRun). A change first makes sure that the
// connection's file is still the one under the database's name.
#include <cstring>
#include <new>

#include "platform/sqlclient/internal.h"
#include "platform/sqlclient/pg_internal.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("sqlreq");

using namespace sqlclient;

namespace sqlclient {

StatementState::~StatementState() {
  // The statements go back to the connection's cache, ready for the next use of the text
  // (or are finalized there when they are not to be kept).
  Connection* connection = lease.connection();
  if (prepared && connection != nullptr) {
    sqlite3_reset(prepared->main);
    sqlite3_clear_bindings(prepared->main);
    if (prepared->logInsert != nullptr) {
      sqlite3_reset(prepared->logInsert);
      sqlite3_clear_bindings(prepared->logInsert);
    }
    connection->cache.put(std::move(prepared));
  }
}

RequestState::~RequestState() { join(); }

}  // namespace sqlclient

namespace {

// Looks columns up through the statement's own connection.
class ConnectionSchema : public DialectSchema {
 public:
  explicit ConnectionSchema(sqlite3* c) : c_(c) {}
  bool hasColumn(const std::string& table, const std::string& column) override {
    return !DeclaredType(c_, table, column).empty();
  }

 private:
  sqlite3* c_;
};

bool OnlyBlanks(const char* p) {
  for (; p != nullptr && *p; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return false;
  }
  return true;
}

int Prepare(Connection* connection, const std::string& sql, sqlite3_stmt** stmt) {
  WGX_TRACE_ENTRY;
  sqlite3* c = connection->handle;
  const char* tail = nullptr;
  int rc;
  {
    ClientRun client(connection, nullptr);
    rc = sqlite3_prepare_v3(c, sql.c_str(), static_cast<int>(sql.size() + 1), SQLITE_PREPARE_PERSISTENT, stmt, &tail);
  }
  if (rc != SQLITE_OK) {
    WGX_TRACE(TRC_ERROR, "Prepare failed (%d): %s", rc, sqlite3_errmsg(c));
    sqlite3_finalize(*stmt);
    *stmt = nullptr;
    int st = FailureStatus(connection, rc);
    return st == 0 ? SQL_ST_UNKNOWN : st;
  }
  if (*stmt == nullptr) return SQL_ST_SYNTAX;
  if (!OnlyBlanks(tail)) {
    sqlite3_finalize(*stmt);
    *stmt = nullptr;
    return SQL_ST_MULTIPLE;
  }
  return 0;
}

// Lays out a descriptor of n entries in `block` with buffers of the given types.
// The entries' value buffers lie one after another in `storage` (one allocation for the
// whole descriptor), each its maximum length plus one spare byte, which keeps a full text
// terminated for callers that read it as text.
void BuildDescriptor(std::vector<uint64_t>* block, std::vector<char>* storage, const std::vector<ColumnType>& types,
                     const std::vector<std::string>& names, bool input) {
  size_t n = types.size();
  block->assign((sizeof(SqlDescriptor) + n * sizeof(SqlVariable) + 7) / 8, 0);
  SqlDescriptor* d = reinterpret_cast<SqlDescriptor*>(block->data());
  d->allocated = static_cast<int16_t>(n);
  d->used = static_cast<int16_t>(n);
  size_t total = 0;
  for (const ColumnType& t : types) total += static_cast<size_t>(t.maxLength) + 1;
  storage->assign(total, 0);
  size_t offset = 0;
  for (size_t i = 0; i < n; ++i) {
    SqlVariable* v = SqlDescriptorEntry(d, static_cast<int>(i));
    const ColumnType& t = types[i];
    char* data = storage->data() + offset;
    offset += static_cast<size_t>(t.maxLength) + 1;
    v->type = t.type;
    v->maxLength = t.maxLength;
    bool fixed = t.type == SQL_TYPE_CHAR || t.type == SQL_TYPE_NCHAR;
    v->length = (t.type == SQL_TYPE_VARCHAR || t.type == SQL_TYPE_NVARCHAR) && input ? 0 : t.maxLength;
    if (fixed) std::memset(data, ' ', t.maxLength);
    v->data = data;
    const std::string& name = i < names.size() ? names[i] : std::string();
    size_t len = name.size() < sizeof(v->name) ? name.size() : sizeof(v->name);
    std::memcpy(v->name, name.data(), len);
    v->nameLength = static_cast<int16_t>(len);
  }
}

// Binds input entry i to marker i+1 of `stmt`.
int BindInput(sqlite3_stmt* stmt, SqlDescriptor* in, int count) {
  for (int i = 0; i < count && i < in->used; ++i) {
    SqlVariable* v = SqlDescriptorEntry(in, i);
    int type = SqlBaseType(v->type);
    int rc;
    int cap = v->maxLength;
    int len = v->length < 0 ? 0 : (v->length > cap ? cap : v->length);
    if (v->data == nullptr) {
      rc = sqlite3_bind_null(stmt, i + 1);
    } else if (type == SQL_TYPE_INTEGER || type == SQL_TYPE_UNSIGNED) {
      int32_t x;
      std::memcpy(&x, v->data, 4);
      rc = type == SQL_TYPE_UNSIGNED ? sqlite3_bind_int64(stmt, i + 1, static_cast<uint32_t>(x)) : sqlite3_bind_int(stmt, i + 1, x);
    } else if (type == SQL_TYPE_SMALLINT || type == SQL_TYPE_SHORT) {
      int16_t x;
      std::memcpy(&x, v->data, 2);
      rc = sqlite3_bind_int(stmt, i + 1, x);
    } else if (type == SQL_TYPE_DOUBLE || type == SQL_TYPE_FLOAT) {
      double x;
      std::memcpy(&x, v->data, 8);
      rc = sqlite3_bind_double(stmt, i + 1, x);
    } else {
      if (type == SQL_TYPE_CHAR || type == SQL_TYPE_NCHAR) {
        len = cap;
        while (len > 0 && v->data[len - 1] == ' ') --len;  // CHAR values compare without their padding
      } else if (type == SQL_TYPE_STRING) {
        len = static_cast<int>(strnlen(v->data, cap));
      }
      rc = sqlite3_bind_text(stmt, i + 1, v->data, len, SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) return SQL_ST_INPUT;
  }
  return 0;
}

// Copies the current row of `stmt` into the output descriptor, growing the buffers of text
// entries (`grown`, see FitValue) so that no value is cut. The column values are read
// through sqlite3_column_value: the connection belongs to this request alone, and this
// spares the per-call checks of the column accessors on every value of every row.
// Returns 0, or SQL_ST_TOO_LONG when a value does not fit its entry.
int FillRow(sqlite3_stmt* stmt, SqlDescriptor* out, GrownValues* grown) {
  int status = 0;
  for (int i = 0; i < out->used; ++i) {
    SqlVariable* v = SqlDescriptorEntry(out, i);
    sqlite3_value* value = sqlite3_column_value(stmt, i);
    int type = v->type;
    if (type == SQL_TYPE_INTEGER || type == SQL_TYPE_SMALLINT || type == SQL_TYPE_DOUBLE) v->isNull = sqlite3_value_type(value) == SQLITE_NULL ? 1 : 0;
    if (type == SQL_TYPE_INTEGER) {
      int32_t x = static_cast<int32_t>(sqlite3_value_int64(value));
      std::memcpy(v->data, &x, 4);
      v->length = 4;
    } else if (type == SQL_TYPE_SMALLINT) {
      int16_t x = static_cast<int16_t>(sqlite3_value_int(value));
      std::memcpy(v->data, &x, 2);
      v->length = 2;
    } else if (type == SQL_TYPE_DOUBLE) {
      double x = sqlite3_value_double(value);
      std::memcpy(v->data, &x, 8);
      v->length = 8;
    } else {
      const char* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
      v->isNull = text == nullptr ? 1 : 0;
      int n = text == nullptr ? 0 : sqlite3_value_bytes(value);
      if (FillTextEntry(v, i, text, n, grown) != 0) status = SQL_ST_TOO_LONG;
    }
  }
  return status;
}

// The status of a failed step (a full disk is SQLITE_FULL: 204; other I/O failures are
// connection statuses; see FailureStatus).
int StepStatus(Connection* c, int rc) {
  int st = FailureStatus(c, rc);
  return st == 0 ? SQL_ST_EXECUTE : st;
}

// The run's deadline for a step, or null when there is no time-out.
const std::chrono::steady_clock::time_point* Deadline(RequestState* r) { return r->timed ? &r->deadline : nullptr; }

// One run: the command log insert of a command, then the first step.
int Run(RequestState* r) {
  StatementState* s = r->statement.get();
  Connection* c = s->lease.connection();
  int st = 0;
  // No change goes into a file that is no longer the database's: the connection is given
  // up, and the caller's path with it (a connection status).
  // A change looks at the file and at its shared-memory file just before it runs (a stat
  // and a statx; reads look once per interval, when the connection is handed out).
  const bool change = s->prepared->logInsert != nullptr || !sqlite3_stmt_readonly(s->prepared->main);
  if (change && c->fileMoved()) {
    WGX_TRACE_AT(TRC_ERROR, "Change refused: the database file was deleted or replaced while open");
    c->discard = true;
    return SQL_ST_CONN_MOVED;
  }
  if (change && c->database != nullptr && !c->database->SharedMemoryUsable(nullptr)) {
    WGX_TRACE_AT(TRC_ERROR, "Change refused: the shared-memory file cannot be written");
    return SQL_ST_CONN_IO;
  }
  ClientRun client(c, Deadline(r));
  if (s->prepared->logInsert != nullptr) {
    int rc = sqlite3_step(s->prepared->logInsert);
    sqlite3_reset(s->prepared->logInsert);
    if (rc != SQLITE_DONE) {
      WGX_TRACE_AT(TRC_ERROR, "Command log insert failed (%d): %s", rc, sqlite3_errmsg(s->lease.get()));
      return StepStatus(c, rc);
    }
  }
  int rc = sqlite3_step(s->prepared->main);
  // The statement now reads in the transaction the log-on's statement held open (or in
  // its own): the log-on's is reset.
  s->lease.releaseHeldRead();
  if (rc == SQLITE_ROW) {
    r->pendingRow = true;
  } else if (rc == SQLITE_DONE) {
    r->done = true;
  } else {
    WGX_TRACE_AT(TRC_ERROR, "Statement failed (%d, errno %d): %s", rc, sqlite3_system_errno(s->lease.get()), sqlite3_errmsg(s->lease.get()));
    st = StepStatus(c, rc);
    sqlite3_reset(s->prepared->main);
  }
  return st;
}

// Translates and prepares `text` for `p` on `connection` into `out`.
int TranslateAndPrepare(Connection* connection, const PathState& p, const char* text, size_t length, Prepared* out) {
  sqlite3* c = connection->handle;
  ConnectionSchema schema(c);
  int st = DialectTranslate(text, length, p.userId, &schema, &out->dialect);
  if (st == 0) st = Prepare(connection, out->dialect.sql, &out->main);
  if (st == 0 && out->dialect.command) st = Prepare(connection, out->dialect.commandInsert, &out->logInsert);
  if (st != 0) return st;
  const DialectResult& d = out->dialect;
  sqlite3_stmt* binder = out->logInsert != nullptr ? out->logInsert : out->main;
  int markers = sqlite3_bind_parameter_count(binder);
  for (int i = 0; i < markers; ++i) {
    std::string column = i < static_cast<int>(d.markerColumns.size()) ? d.markerColumns[i] : "";
    std::string declared = column.empty() ? "" : DeclaredType(c, d.table, column);
    out->inputTypes.push_back(TypeOfDeclared(declared.c_str()));
  }
  int columns = sqlite3_column_count(out->main);
  for (int i = 0; i < columns; ++i) {
    out->outputTypes.push_back(TypeOfDeclared(sqlite3_column_decltype(out->main, i)));
    const char* name = sqlite3_column_name(out->main, i);
    out->outputNames.push_back(name ? name : "");
  }
  return 0;
}

}  // namespace

int PrepareStatement(SqlHandle path, const char* text, SqlHandle* statement) {
  WGX_TRACE_ENTRY;
  if (statement != nullptr) *statement = SqlHandle{0, nullptr};
  if (text == nullptr || statement == nullptr) return SQL_ST_INVALID;
  if (PgOwns(path)) return PgPrepareStatement(path, text, statement);
  std::shared_ptr<PathState> p = GetPath(path);
  if (!p) return SQL_ST_STALE;
  auto s = std::make_shared<StatementState>();
  s->path = p;
  int st = 0;
  // The schema version comes first: an entry made now is never older than it says. The
  // path's first statement takes the one its log-on read in the transaction it adopts.
  int version = -1;
  {
    // The log-on's connection and read transaction, when the log-on was a moment ago;
    // an older one is given back (its transaction would read an old state).
    std::lock_guard<std::mutex> guard(p->mutex);
    if (p->parked.connection() != nullptr) {
      if (std::chrono::steady_clock::now() - p->parkedAt <= std::chrono::milliseconds(kParkedReadMillis)) {
        s->lease.adopt(&p->parked);
        version = p->parkedSchemaVersion;
      } else {
        p->parked.reset();
      }
    }
  }
  if (s->lease.connection() == nullptr) st = s->lease.acquire(p->db);
  if (st != 0) return st;
  Connection* connection = s->lease.connection();
  size_t length = strlen(text);
  if (version < 0) version = connection->cache.schemaVersion();
  std::string key;
  if (version >= 0 && length <= StatementCache::kLongestText) {
    key.reserve(p->userId.size() + 1 + length);
    key.append(p->userId).push_back('\0');
    key.append(text, length);
    s->prepared = connection->cache.take(key, version);
  }
  if (s->prepared) {
    WGX_TRACE(TRC_DETAIL, "Prepared statement reused: %s", s->prepared->dialect.sql.c_str());
  } else {
    std::unique_ptr<Prepared> made(new (std::nothrow) Prepared);
    if (!made) return SQL_ST_NO_STORAGE;
    connection->cache.refreshSchema(version);
    st = TranslateAndPrepare(connection, *p, text, length, made.get());
    if (st == 0) {
      made->schemaVersion = key.empty() ? -1 : version;
      made->key = std::move(key);
      s->prepared = std::move(made);
    }
  }
  // A change must not run in a read transaction begun earlier (another connection's commit
  // in between would make it fail): the held read ends here for anything but a query.
  if (st == 0 && (s->prepared->logInsert != nullptr || !sqlite3_stmt_readonly(s->prepared->main))) {
    s->lease.releaseHeldRead();
  }
  if (st == 0) st = NewObject(Kind::kStatement, statement, [&](SqlObject* o) { o->statement = s; });
  if (st != 0) WGX_TRACE(TRC_ERROR, "Statement not prepared, status %d", st);
  return st;
}

void ReleaseStatement(SqlHandle statement) {
  if (PgOwns(statement)) return PgReleaseStatement(statement);
  std::shared_ptr<StatementState> s = GetStatement(statement);
  if (!s || ReleaseObject(statement, Kind::kStatement) != 0) return;
  // A request still made from the statement has been given up by its owner (it was left
  // open): drop it now, so that its connection goes back to the pool. One whose
  // asynchronous run has not ended yet is left to its path.
  std::shared_ptr<RequestState> r;
  {
    std::lock_guard<std::mutex> guard(s->mutex);
    r = s->request.lock();
  }
  if (r && !r->running.load()) DropRequestState(r);
}

int CreateRequest(SqlHandle path, SqlHandle* request, int, int, SqlExit* exit, int, int, SqlHandle* statement,
                  SqlHandle** resultRef, int) {
  WGX_TRACE_ENTRY;
  if (request == nullptr || statement == nullptr || resultRef == nullptr || *resultRef == nullptr) {
    return SQL_ST_INVALID;
  }
  if (PgOwns(path)) return PgCreateRequest(path, request, exit, statement, resultRef);
  std::shared_ptr<PathState> p = GetPath(path);
  if (!p) return SQL_ST_STALE;
  std::shared_ptr<StatementState> s = GetStatement(*statement);
  if (!s) return SQL_ST_STALE;
  if (s->path != p) return SQL_ST_INVALID;
  bool expected = false;
  if (!s->inUse.compare_exchange_strong(expected, true)) return SQL_ST_INVALID;
  auto r = std::make_shared<RequestState>();
  r->path = p;
  r->statement = s;
  if (exit != nullptr && exit->kind == 2 && exit->routine != nullptr) {
    r->async = true;
    r->exit = *exit;
  }
  const Prepared& prepared = *s->prepared;
  BuildDescriptor(&r->inBlock, &r->inBuffers, prepared.inputTypes, prepared.dialect.markerColumns, true);
  BuildDescriptor(&r->outBlock, &r->outBuffers, prepared.outputTypes, prepared.outputNames, false);
  int st = NewObject(Kind::kRequest, &r->self, [&](SqlObject* o) { o->request = r; });
  if (st == 0) {
    st = NewObject(Kind::kResult, &r->result, [&](SqlObject* o) { o->request = r; });
    if (st != 0) ReleaseObject(r->self, Kind::kRequest);
  }
  if (st != 0) {
    s->inUse = false;
    return st;
  }
  {
    std::lock_guard<std::mutex> guard(p->mutex);
    p->requests.push_back(r->self);
  }
  {
    std::lock_guard<std::mutex> guard(s->mutex);
    s->request = r;
  }
  *request = r->self;
  **resultRef = r->result;
  return 0;
}

int GetInputDescriptor(SqlHandle request, SqlDescriptor** descriptor) {
  if (PgOwns(request)) return PgGetInputDescriptor(request, descriptor);
  std::shared_ptr<RequestState> r = GetRequest(request, Kind::kRequest);
  if (!r || descriptor == nullptr) return SQL_ST_STALE;
  *descriptor = r->input();
  return 0;
}

int GetOutputDescriptor(SqlHandle result, SqlDescriptor** descriptor) {
  if (PgOwns(result)) return PgGetOutputDescriptor(result, descriptor);
  std::shared_ptr<RequestState> r = GetRequest(result, Kind::kResult);
  if (!r || descriptor == nullptr) return SQL_ST_STALE;
  *descriptor = r->output();
  return 0;
}

int OpenRequest(SqlHandle request, SqlDescriptor* input) {
  WGX_TRACE_ENTRY;
  if (PgOwns(request)) return PgOpenRequest(request, input);
  std::shared_ptr<RequestState> r = GetRequest(request, Kind::kRequest);
  if (!r) return SQL_ST_STALE;
  std::lock_guard<std::mutex> guard(r->mutex);
  r->join();
  if (r->open) return SQL_ST_STATE;
  StatementState* s = r->statement.get();
  sqlite3_stmt* binder = s->prepared->logInsert != nullptr ? s->prepared->logInsert : s->prepared->main;
  sqlite3_reset(s->prepared->main);
  sqlite3_clear_bindings(binder);
  int markers = sqlite3_bind_parameter_count(binder);
  if (markers > 0) {
    if (input == nullptr) input = r->input();
    int st = BindInput(binder, input, markers);
    if (st != 0) return st;
  }
  r->pendingRow = false;
  r->done = false;
  r->runStatus = 0;
  std::chrono::nanoseconds timeout = StatementTimeout();
  r->timed = timeout.count() > 0;
  if (r->timed) r->deadline = std::chrono::steady_clock::now() + timeout;
  if (r->async) {
    RequestState* raw = r.get();
    try {
      // The worker only touches the request's own state; every other operation joins it
      // first. The state outlives it: its destructor joins as well.
      r->running = true;
      r->worker = std::thread([raw] {
        raw->runStatus = Run(raw);
        raw->exit.routine(raw->runStatus, raw->exit.userData);
        raw->running = false;
      });
    } catch (const std::exception&) {
      r->running = false;
      WGX_TRACE(TRC_ERROR, "No worker thread for an asynchronous request");
      return SQL_ST_NO_STORAGE;
    }
    r->open = true;
    return 0;
  }
  int st = Run(r.get());
  if (st == 0) r->open = true;
  return st;
}

namespace {

// The next row of `r` (its mutex held) into `output`.
int FetchLocked(RequestState* r, SqlDescriptor* output) {
  r->join();
  if (!r->open) return SQL_ST_STATE;
  if (r->runStatus != 0) return r->runStatus;
  if (output == nullptr) output = r->output();
  StatementState* s = r->statement.get();
  // The result's own descriptor grows to the values; a caller's own is filled as it is.
  GrownValues* grown = output == r->output() ? &r->outGrown : nullptr;
  if (r->pendingRow) {
    r->pendingRow = false;
    return FillRow(s->prepared->main, output, grown);
  }
  if (r->done) return SQL_ST_END;
  int rc;
  {
    ClientRun client(s->lease.connection(), Deadline(r));
    rc = sqlite3_step(s->prepared->main);
  }
  if (rc == SQLITE_ROW) return FillRow(s->prepared->main, output, grown);
  if (rc == SQLITE_DONE) {
    r->done = true;
    return SQL_ST_END;
  }
  WGX_TRACE_AT(TRC_ERROR, "Fetch failed (%d): %s", rc, sqlite3_errmsg(s->lease.get()));
  r->done = true;
  return StepStatus(s->lease.connection(), rc);
}

}  // namespace

int FetchRow(SqlHandle result, SqlDescriptor* output) {
  if (PgOwns(result)) return PgFetchRow(result, output);
  std::shared_ptr<RequestState> r = GetRequest(result, Kind::kResult);
  if (!r) return SQL_ST_STALE;
  std::lock_guard<std::mutex> guard(r->mutex);
  return FetchLocked(r.get(), output);
}

int FetchRows(SqlHandle result, SqlDescriptor* output, int (*each)(void* user), void* user) {
  if (each == nullptr) return SQL_ST_INVALID;
  if (PgOwns(result)) {
    int st;
    while ((st = PgFetchRow(result, output)) == 0) {
      if (each(user) != 0) return 0;
    }
    return st;
  }
  std::shared_ptr<RequestState> r = GetRequest(result, Kind::kResult);
  if (!r) return SQL_ST_STALE;
  // One look-up and one lock for all the rows.
  std::lock_guard<std::mutex> guard(r->mutex);
  int st;
  while ((st = FetchLocked(r.get(), output)) == 0) {
    if (each(user) != 0) return 0;
  }
  return st;
}

int CloseRequest(SqlHandle request) {
  if (PgOwns(request)) return PgCloseRequest(request);
  std::shared_ptr<RequestState> r = GetRequest(request, Kind::kRequest);
  if (!r) return SQL_ST_STALE;
  std::lock_guard<std::mutex> guard(r->mutex);
  r->join();
  if (!r->open) return SQL_ST_STATE;
  sqlite3_reset(r->statement->prepared->main);
  r->open = false;
  r->pendingRow = false;
  r->done = false;
  return 0;
}

namespace sqlclient {

int DropRequestState(const std::shared_ptr<RequestState>& r) {
  SqlHandle self;
  SqlHandle result;
  {
    std::lock_guard<std::mutex> guard(r->mutex);
    r->join();
    self = r->self;
    result = r->result;
    if (ReleaseObject(self, Kind::kRequest) != 0) return SQL_ST_STALE;
    ReleaseObject(result, Kind::kResult);
    sqlite3_reset(r->statement->prepared->main);
    r->open = false;
    r->statement->inUse = false;
  }
  std::lock_guard<std::mutex> guard(r->path->mutex);
  auto& list = r->path->requests;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->object == self.object && it->generation == self.generation) {
      list.erase(it);
      break;
    }
  }
  return 0;
}

bool FitValue(SqlVariable* v, int index, int n, bool fixed, GrownValues* grown) {
  const int capacity = ValueCapacity(v);
  if (n <= capacity) return true;
  const int most = fixed ? 32767 : SQL_VALUE_MAX;
  if (grown == nullptr || index < 0 || n > most) return false;
  const size_t slot = static_cast<size_t>(index);
  if (grown->buffers.size() <= slot) {
    grown->buffers.resize(slot + 1);
    grown->sizes.resize(slot + 1, 0);
  }
  // A varying text gets twice the old size at least, so that values growing row by row are
  // copied seldom; a fixed one the value's size (it is padded to its buffer).
  int size = fixed ? n : std::max(n, static_cast<int>(std::min<int64_t>(2 * static_cast<int64_t>(capacity), most)));
  const size_t others = grown->bytes - grown->sizes[slot];
  if (others + static_cast<size_t>(n) + 1 > GrownValues::kGrownBytesMax) return false;
  if (others + static_cast<size_t>(size) + 1 > GrownValues::kGrownBytesMax) size = n;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
  if (buffer == nullptr) return false;
  grown->buffers[slot] = std::move(buffer);
  grown->sizes[slot] = static_cast<size_t>(size) + 1;
  grown->bytes = others + grown->sizes[slot];
  v->data = grown->buffers[slot].get();
  v->maxLength = static_cast<int16_t>(std::min(size, 32767));
  v->longCapacity = size > 32767 ? size : 0;
  return true;
}

int FillTextEntry(SqlVariable* v, int index, const char* text, int n, GrownValues* grown) {
  const int type = v->type;
  const bool fixed = type == SQL_TYPE_CHAR || type == SQL_TYPE_NCHAR;
  if (fixed) n = FixedLength(text, n, ValueCapacity(v));
  int status = 0;
  if (!FitValue(v, index, n, fixed, grown)) {
    WGX_TRACE_AT(TRC_ERROR, "Value of %d bytes does not fit result column %d (at most %d bytes)", n, index + 1,
                 ValueCapacity(v));
    status = SQL_ST_TOO_LONG;
  }
  FillText(v, text, n, fixed);
  return status;
}

void FillText(SqlVariable* v, const char* text, int n, bool fixed) {
  const int capacity = ValueCapacity(v);
  const int copy = n < capacity ? n : capacity;
  if (copy > 0) std::memcpy(v->data, text, static_cast<size_t>(copy));
  if (fixed) {
    std::memset(v->data + copy, ' ', static_cast<size_t>(capacity - copy));
    v->length = static_cast<int16_t>(capacity);
    v->longLength = 0;
  } else {
    v->data[copy] = '\0';
    // A value longer than the buffer keeps its true length, so that the reader sees it
    // does not fit; only `copy` bytes are in the buffer.
    v->length = static_cast<int16_t>(n > 32767 ? 32767 : n);
    v->longLength = n > 32767 ? n : 0;
  }
}

void LayOutDescriptor(std::vector<uint64_t>* block, std::vector<char>* storage, const std::vector<ColumnType>& types,
                      const std::vector<std::string>& names, bool input) {
  BuildDescriptor(block, storage, types, names, input);
}

}  // namespace sqlclient

int DropRequest(SqlHandle request) {
  WGX_TRACE_ENTRY;
  if (PgOwns(request)) return PgDropRequest(request);
  std::shared_ptr<RequestState> r = GetRequest(request, Kind::kRequest);
  if (!r) return SQL_ST_STALE;
  return DropRequestState(r);
}
