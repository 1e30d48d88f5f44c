// Statements and requests of the SQLite back end: translation and preparation (through the
// connection's statement cache), binding, runs and the row steps, with descriptors typed
// from the schema's declared column types.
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
#include "platform/trace.h"

WGX_TRACE_UNIT("sqlreq");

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

namespace {

// The back end's own states behind the core's (the back end made them all).
PathState* Own(PathCore* p) {
  assert(p->backend == &kSqliteBackend);
  return static_cast<PathState*>(p);
}
RequestState* Own(RequestCore* r) {
  assert(r->backend == &kSqliteBackend);
  return static_cast<RequestState*>(r);
}
StatementState* StatementOf(RequestState* r) {
  StatementState* s = static_cast<StatementState*>(r->statement.get());
  assert(s != nullptr && s->prepared != nullptr);  // a request's statement is prepared
  return s;
}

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
    return st == SQL_ST_OK ? SQL_ST_UNKNOWN : st;
  }
  if (*stmt == nullptr) return SQL_ST_SYNTAX;
  if (!OnlyBlanks(tail)) {
    sqlite3_finalize(*stmt);
    *stmt = nullptr;
    return SQL_ST_MULTIPLE;
  }
  return SQL_ST_OK;
}

// Binds input entry i to marker i+1 of `stmt`.
int BindInput(sqlite3_stmt* stmt, SqlDescriptor* in, int count) {
  for (int i = 0; i < count && i < in->used; ++i) {
    const InputValue value = ReadInput(SqlDescriptorEntry(in, i));
    int rc;
    switch (value.form) {
      case InputValue::kNull: rc = sqlite3_bind_null(stmt, i + 1); break;
      case InputValue::kInteger: rc = sqlite3_bind_int64(stmt, i + 1, value.integer); break;
      case InputValue::kDouble: rc = sqlite3_bind_double(stmt, i + 1, value.number); break;
      default: rc = sqlite3_bind_text(stmt, i + 1, value.text, value.length, SQLITE_TRANSIENT); break;
    }
    if (rc != SQLITE_OK) return SQL_ST_INPUT;
  }
  return SQL_ST_OK;
}

// Copies the current row of `stmt` into the output descriptor, growing the buffers of text
// entries (`grown`, see FitValue) so that no value is cut. The column values are read
// through sqlite3_column_value: the connection belongs to this request alone, and this
// spares the per-call checks of the column accessors on every value of every row.
// Returns 0, or SQL_ST_TOO_LONG when a value does not fit its entry.
int FillRow(sqlite3_stmt* stmt, SqlDescriptor* out, GrownValues* grown) {
  int status = SQL_ST_OK;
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
      if (FillTextEntry(v, i, text, n, grown) != SQL_ST_OK) status = SQL_ST_TOO_LONG;
    }
  }
  return status;
}

// The status of a failed step (a full disk is SQLITE_FULL: 204; other I/O failures are
// connection statuses; see FailureStatus).
int StepStatus(Connection* c, int rc) {
  int st = FailureStatus(c, rc);
  return st == SQL_ST_OK ? SQL_ST_EXECUTE : st;
}

// The run's deadline for a step, or null when there is no time-out.
const std::chrono::steady_clock::time_point* Deadline(RequestState* r) { return r->timed ? &r->deadline : nullptr; }

// Translates and prepares `text` for `p` on `connection` into `out`.
int TranslateAndPrepare(Connection* connection, const PathState& p, const char* text, size_t length, Prepared* out) {
  sqlite3* c = connection->handle;
  ConnectionSchema schema(c);
  int st = DialectTranslate(text, length, p.userId, &schema, &out->dialect);
  if (st == SQL_ST_OK) st = Prepare(connection, out->dialect.sql, &out->main);
  if (st == SQL_ST_OK && out->dialect.command) st = Prepare(connection, out->dialect.commandInsert, &out->logInsert);
  if (st != SQL_ST_OK) return st;
  const DialectResult& d = out->dialect;
  sqlite3_stmt* binder = out->logInsert != nullptr ? out->logInsert : out->main;
  int markers = sqlite3_bind_parameter_count(binder);
  for (int i = 0; i < markers; ++i) {
    std::string column = i < static_cast<int>(d.markerColumns.size()) ? d.markerColumns[static_cast<size_t>(i)] : "";
    std::string declared = column.empty() ? "" : DeclaredType(c, d.table, column);
    out->inputTypes.push_back(TypeOfDeclared(declared.c_str()));
  }
  int columns = sqlite3_column_count(out->main);
  for (int i = 0; i < columns; ++i) {
    out->outputTypes.push_back(TypeOfDeclared(sqlite3_column_decltype(out->main, i)));
    const char* name = sqlite3_column_name(out->main, i);
    out->outputNames.emplace_back(name ? name : "");
  }
  return SQL_ST_OK;
}

int SqlitePrepare(const std::shared_ptr<PathCore>& path, const char* text, size_t length,
                  std::shared_ptr<StatementCore>* statement) {
  PathState* p = Own(path.get());
  auto s = std::make_shared<StatementState>();
  s->path = path;
  // The schema version comes first: an entry made now is never older than it says. The
  // path's first statement takes the one its log-on read in the transaction it adopts.
  int version = -1;
  {
    // The log-on's connection and read transaction, when the log-on was a moment ago;
    // an older one is given back (its transaction would read an old state).
    WSQL_MutexLock guard(p->mutex);
    if (p->parked.connection() != nullptr) {
      if (ParkedRecently(*p)) {
        s->lease.adopt(&p->parked);
        version = p->parkedSchemaVersion;
      } else {
        p->parked.reset();
      }
    }
  }
  int st = SQL_ST_OK;
  if (s->lease.connection() == nullptr) st = s->lease.acquire(p->db);
  if (st != SQL_ST_OK) return st;
  Connection* connection = s->lease.connection();
  if (version < 0) version = connection->cache.schemaVersion();
  std::string key = version >= 0 ? CacheKey(p->userId, text, length) : std::string();
  if (!key.empty()) s->prepared = connection->cache.take(key, version);
  if (s->prepared) {
    WGX_TRACE_AT(TRC_DETAIL, "Prepared statement reused: %s", s->prepared->dialect.sql.c_str());
  } else {
    std::unique_ptr<Prepared> made(new (std::nothrow) Prepared);
    if (!made) return SQL_ST_NO_STORAGE;
    connection->cache.refreshSchema(version);
    st = TranslateAndPrepare(connection, *p, text, length, made.get());
    if (st == SQL_ST_OK) {
      made->schemaVersion = key.empty() ? -1 : version;
      made->key = std::move(key);
      s->prepared = std::move(made);
    }
  }
  if (st != SQL_ST_OK) return st;
  // A change must not run in a read transaction begun earlier (another connection's commit
  // in between would make it fail): the held read ends here for anything but a query.
  if (s->prepared->logInsert != nullptr || !sqlite3_stmt_readonly(s->prepared->main)) s->lease.releaseHeldRead();
  *statement = std::move(s);
  return SQL_ST_OK;
}

std::shared_ptr<RequestCore> SqliteNewRequest() { return std::make_shared<RequestState>(); }

int SqliteBind(RequestCore* request, SqlDescriptor* input) {
  RequestState* r = Own(request);
  StatementState* s = StatementOf(r);
  sqlite3_stmt* binder = s->prepared->logInsert != nullptr ? s->prepared->logInsert : s->prepared->main;
  sqlite3_reset(s->prepared->main);
  sqlite3_clear_bindings(binder);
  int markers = sqlite3_bind_parameter_count(binder);
  if (markers > 0) {
    int st = BindInput(binder, input, markers);
    if (st != SQL_ST_OK) return st;
  }
  r->pendingRow = false;
  r->done = false;
  std::chrono::nanoseconds timeout = StatementTimeout();
  r->timed = timeout.count() > 0;
  if (r->timed) r->deadline = std::chrono::steady_clock::now() + timeout;
  return SQL_ST_OK;
}

// One run: the command log insert of a command, then the first step.
int SqliteRun(RequestCore* request) {
  RequestState* r = Own(request);
  StatementState* s = StatementOf(r);
  Connection* c = s->lease.connection();
  int st = SQL_ST_OK;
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

// The next row of `r` (of statement `s`) into `output`.
int NextRow(RequestState* r, StatementState* s, SqlDescriptor* output, GrownValues* grown) {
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

int SqliteFetch(RequestCore* request, SqlDescriptor* output, GrownValues* grown, int (*each)(void* user), void* user) {
  RequestState* r = Own(request);
  StatementState* s = StatementOf(r);
  int st;
  while ((st = NextRow(r, s, output, grown)) == SQL_ST_OK) {
    if (each == nullptr || each(user) != 0) return SQL_ST_OK;
  }
  return st;
}

void SqliteRewind(RequestCore* request) {
  RequestState* r = Own(request);
  sqlite3_reset(StatementOf(r)->prepared->main);
  r->pendingRow = false;
  r->done = false;
}

}  // namespace

const Backend kSqliteBackend = {
    "sqlite",      SqliteFileOfServerPath, SqliteLogOn, SqliteUnpark, SqliteReadValidate, SqlitePrepare,
    SqliteNewRequest, SqliteBind,          SqliteRun,   SqliteFetch,  SqliteRewind,
};

}  // namespace sqlclient
