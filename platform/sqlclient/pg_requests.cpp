// Statements and requests of the PostgreSQL back end: translation into PostgreSQL SQL and
// preparation on a pooled connection (kept there for the next statement of the same user
// and text), descriptors typed from the declared column types, runs (on a worker thread
// for requests with an exit record), rows streamed from the connection as they are
// fetched, close and drop.
//
// A statement holds one pooled connection from its preparation until both it and its
// request are gone. Every change runs as one statement in autocommit mode, so a refused
// change leaves the database as it was.
#include <poll.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/sqlclient/pg_internal.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("sqlpgreq");

namespace sqlclient {

PgStatementState::~PgStatementState() {
  // A statement too long to be kept is deallocated; the others stay on the connection.
  PgConnection* c = lease.get();
  if (prepared && c != nullptr && prepared->key.empty()) c->forget(prepared);
}

PgRequestState::~PgRequestState() {
  join();
  clearRows();
}

namespace {

// How many rows of a run ended early are read and dropped, when they have arrived
// already, before the rest is cancelled: a short rest costs less than a cancel request
// (a connection of its own to the server).
constexpr int kDroppedRowsMost = 256;

// Rows a result of a streamed run holds where libpq can give them in chunks (else one).
constexpr int kChunkRows = 256;

// True for a result that holds some of a streamed run's rows, more to follow.
bool IsPartOfRows(ExecStatusType status) {
#ifdef LIBPQ_HAS_CHUNK_MODE
  if (status == PGRES_TUPLES_CHUNK) return true;
#endif
  return status == PGRES_SINGLE_TUPLE;
}

// Reads and drops the results left of the connection's statement, until it is idle.
void DrainResults(PGconn* c) {
  while (PGresult* r = PQgetResult(c)) PQclear(r);
}

// Reads and drops the results of the connection's statement that arrived already, without
// waiting for more (at most kDroppedRowsMost). True when the statement's results ended.
bool DropArrived(PGconn* c) {
  int dropped = 0;
  for (;;) {
    if (PQconsumeInput(c) == 0) return false;
    while (!PQisBusy(c)) {
      PGresult* r = PQgetResult(c);
      if (r == nullptr) return true;
      dropped += PQntuples(r);
      PQclear(r);
      if (dropped > kDroppedRowsMost) return false;
    }
    pollfd p{PQsocket(c), POLLIN, 0};
    if (p.fd < 0 || poll(&p, 1, 0) <= 0) return false;  // nothing more has arrived
  }
}

}  // namespace

void PgRequestState::clearRows() {
  PQclear(rows);
  rows = nullptr;
  nextRow = 0;
  if (!streaming) return;
  streaming = false;
  PgConnection* connection = static_cast<PgStatementState*>(statement.get())->lease.get();
  PGconn* c = connection->handle;
  if (!DropArrived(c) && PQstatus(c) == CONNECTION_OK) {
    // The server stops making the rows nobody reads; what it sent meanwhile, and its
    // refusal of the cancelled statement, are read and dropped below. A cancel that
    // arrives after the statement ended is ignored by the server.
    char message[256] = "";
    PGcancel* cancel = PQgetCancel(c);
    if (cancel == nullptr || PQcancel(cancel, message, sizeof message) == 0) {
      WGX_TRACE_AT(TRC_ERROR, "The rest of a run's rows could not be cancelled (they are read): %s", message);
    }
    PQfreeCancel(cancel);
  }
  DrainResults(c);
  // A connection that is not idle now cannot serve the statement's next run.
  if (PQstatus(c) != CONNECTION_OK || PQtransactionStatus(c) != PQTRANS_IDLE) connection->discard = true;
}

namespace {

constexpr Oid kBpchar = 1042;
constexpr Oid kVarchar = 1043;
constexpr Oid kInt4 = 23;
constexpr Oid kInt2 = 21;
constexpr Oid kFloat8 = 701;
constexpr Oid kFloat4 = 700;

// The back end's own states behind the core's (the back end made them all).
PgPathState* Own(PathCore* p) {
  assert(p->backend == &kPgBackend);
  return static_cast<PgPathState*>(p);
}
PgRequestState* Own(RequestCore* r) {
  assert(r->backend == &kPgBackend);
  return static_cast<PgRequestState*>(r);
}
PgStatementState* StatementOf(PgRequestState* r) {
  PgStatementState* s = static_cast<PgStatementState*>(r->statement.get());
  assert(s != nullptr && s->prepared != nullptr);  // a request's statement is prepared
  return s;
}

std::string Lower(const std::string& s) {
  std::string l(s);
  for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return l;
}

std::string Upper(const std::string& s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// The declared type, in the schema's words, of a column of type `type` with modifier
// `mod`: what the SQLite back end reads from its schema, so that both give the same
// descriptor entries. "" for types without a declared counterpart (a varying text then).
std::string DeclaredOf(Oid type, int mod, bool national) {
  switch (type) {
    case kBpchar:
      return mod > 4 ? std::string(national ? "NCHAR(" : "CHAR(") + std::to_string(mod - 4) + ")" : "";
    case kVarchar:
      return mod > 4 ? "VARCHAR(" + std::to_string(mod - 4) + ")" : "";
    case kInt4:
      return "INTEGER";
    case kInt2:
      return "SMALLINT";
    case kFloat8:
    case kFloat4:
      return "DOUBLE";
    default:
      return "";
  }
}

// One parameterised read of the catalog (as the client role: the catalogs are public).
// Returns the result (PGRES_TUPLES_OK) or null.
PGresult* CatalogRead(PGconn* c, const char* sql, const std::string& a, const std::string& b) {
  const char* values[] = {a.c_str(), b.c_str()};
  PGresult* r = PQexecParams(c, sql, 2, nullptr, values, nullptr, nullptr, 0);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    PQclear(r);
    return nullptr;
  }
  return r;
}

const char kColumnQuery[] =
    "SELECT a.atttypid, a.atttypmod, col_description(a.attrelid, a.attnum) = 'NCHAR' FROM pg_attribute a "
    "WHERE a.attrelid = to_regclass($1) AND a.attname = $2 AND a.attnum > 0 AND NOT a.attisdropped";

// Looks columns up through the statement's own connection; `table` in the dialect's
// words ("DEMO.DISK") or as stored ("demo.disk").
class ConnectionSchema : public DialectSchema {
 public:
  explicit ConnectionSchema(PGconn* c) : c_(c) {}
  bool hasColumn(const std::string& table, const std::string& column) override {
    PGresult* r = CatalogRead(c_, kColumnQuery, Lower(table), Lower(column));
    bool found = r != nullptr && PQntuples(r) > 0;
    PQclear(r);
    return found;
  }

 private:
  PGconn* c_;
};

std::string DeclaredColumn(PGconn* c, const std::string& table, const std::string& column) {
  PGresult* r = CatalogRead(c, kColumnQuery, Lower(table), Lower(column));
  std::string declared;
  if (r != nullptr && PQntuples(r) > 0) {
    declared =
        DeclaredOf(static_cast<Oid>(std::strtoul(PQgetvalue(r, 0, 0), nullptr, 10)),
                   static_cast<int>(std::strtol(PQgetvalue(r, 0, 1), nullptr, 10)), PQgetvalue(r, 0, 2)[0] == 't');
  }
  PQclear(r);
  return declared;
}

// Prepares `sql` under `name`. Returns 0 or the status of the refusal.
int Prepare(PgConnection* connection, const std::string& name, const std::string& sql) {
  PGresult* r = PQprepare(connection->handle, name.c_str(), sql.c_str(), 0, nullptr);
  int st = PQresultStatus(r) == PGRES_COMMAND_OK ? 0 : PgStatus(connection->handle, r);
  if (st != 0) WGX_TRACE_AT(TRC_ERROR, "Prepare failed (%d): %s", st, PQresultErrorMessage(r));
  PQclear(r);
  return st;
}

int TranslateAndPrepare(PgConnection* connection, const PgPathState& p, const char* text, size_t length,
                        PgPrepared* out) {
  PGconn* c = connection->handle;
  ConnectionSchema schema(c);
  int st = DialectTranslate(text, length, p.userId, &schema, &out->dialect, DialectTarget::kPostgres);
  if (st != 0) return st;
  out->name = connection->newName();
  st = Prepare(connection, out->name, out->dialect.sql);
  if (st == 0 && out->dialect.command) {
    out->logName = connection->newName();
    st = Prepare(connection, out->logName, out->dialect.commandInsert);
  }
  if (st != 0) {
    connection->forget(std::shared_ptr<PgPrepared>(out, [](PgPrepared*) {}));
    out->name.clear();
    out->logName.clear();
    return st;
  }
  const DialectResult& d = out->dialect;
  PGresult* binder = PQdescribePrepared(c, (out->logName.empty() ? out->name : out->logName).c_str());
  PGresult* main = out->logName.empty() ? binder : PQdescribePrepared(c, out->name.c_str());
  if (PQresultStatus(binder) != PGRES_COMMAND_OK || PQresultStatus(main) != PGRES_COMMAND_OK) {
    st = PgStatus(c, PQresultStatus(binder) != PGRES_COMMAND_OK ? binder : main);
  } else {
    out->markers = PQnparams(binder);
    for (int i = 0; i < out->markers; ++i) {
      std::string column = i < static_cast<int>(d.markerColumns.size()) ? d.markerColumns[static_cast<size_t>(i)] : "";
      std::string declared = column.empty() ? "" : DeclaredColumn(c, d.table, column);
      out->inputTypes.push_back(TypeOfDeclared(declared.c_str()));
    }
    for (int i = 0; i < PQnfields(main); ++i) {
      // Only a table's own column has a declared type (as in SQLite); expressions are texts.
      Oid table = PQftable(main, i);
      int column = PQftablecol(main, i);
      std::string declared;
      if (table != InvalidOid && column > 0) {
        Oid type = PQftype(main, i);
        declared = DeclaredOf(type, PQfmod(main, i), type == kBpchar && connection->isNational(table, column));
      }
      out->outputTypes.push_back(TypeOfDeclared(declared.c_str()));
      out->outputNames.push_back(Upper(PQfname(main, i)));
    }
  }
  if (main != binder) PQclear(main);
  PQclear(binder);
  return st;
}

// The text of input entry `v` as a parameter value; false for a null value.
bool InputText(const SqlVariable* v, std::string* text) {
  const InputValue value = ReadInput(v);
  char number[64];
  switch (value.form) {
    case InputValue::kNull: return false;
    case InputValue::kInteger:
      std::snprintf(number, sizeof number, "%lld", static_cast<long long>(value.integer));
      text->assign(number);
      break;
    case InputValue::kDouble:
      std::snprintf(number, sizeof number, "%.17g", value.number);
      text->assign(number);
      break;
    default: text->assign(value.text, static_cast<size_t>(value.length)); break;
  }
  return true;
}

// Copies row `row` of `rows` into the output descriptor, growing the buffers of text
// entries (`grown`, see FitValue) so that no value is cut. Returns 0, or SQL_ST_TOO_LONG
// when a value does not fit its entry.
int FillRow(const PGresult* rows, int row, SqlDescriptor* out, GrownValues* grown) {
  int status = 0;
  int fields = PQnfields(rows);
  for (int i = 0; i < out->used && i < fields; ++i) {
    SqlVariable* v = SqlDescriptorEntry(out, i);
    bool null = PQgetisnull(rows, row, i) != 0;
    const char* text = PQgetvalue(rows, row, i);
    v->isNull = null ? 1 : 0;
    int type = v->type;
    if (type == SQL_TYPE_INTEGER) {
      int32_t x = null ? 0 : static_cast<int32_t>(std::strtoll(text, nullptr, 10));
      std::memcpy(v->data, &x, 4);
      v->length = 4;
    } else if (type == SQL_TYPE_SMALLINT) {
      int16_t x = null ? 0 : static_cast<int16_t>(std::strtol(text, nullptr, 10));
      std::memcpy(v->data, &x, 2);
      v->length = 2;
    } else if (type == SQL_TYPE_DOUBLE) {
      double x = null ? 0 : std::strtod(text, nullptr);
      std::memcpy(v->data, &x, 8);
      v->length = 8;
    } else {
      int n = null ? 0 : PQgetlength(rows, row, i);
      if (FillTextEntry(v, i, text, n, grown) != SQL_ST_OK) status = SQL_ST_TOO_LONG;
    }
  }
  return status;
}

// After a failed run or fetch of statement `s`: a connection-level failure closes the
// connection and the idle ones beside it; a table changed under a kept statement ("cached
// plan must not change result type") makes it anew next time.
void AfterFailure(PgStatementState* s, int st) {
  PgConnection* connection = s->lease.get();
  if (IsConnectionStatus(st)) {
    connection->discard = true;
    s->lease.db()->Flush();
  } else if (st == SQL_ST_EXECUTE) {
    connection->forget(s->prepared);
  }
}

// Reads the next result of the run's statement from the connection into r->rows (the
// rows fetched before are freed): 0 with rows to fetch, SQL_ST_END when the statement's
// results ended, or the failure the server reported (the rest is read: the connection is
// idle again).
int NextResult(PgRequestState* r) {
  assert(r->streaming);
  PQclear(r->rows);
  r->rows = nullptr;
  r->nextRow = 0;
  PgStatementState* s = StatementOf(r);
  PGconn* c = s->lease.get()->handle;
  PGresult* result = PQgetResult(c);
  const ExecStatusType status = PQresultStatus(result);
  if (IsPartOfRows(status)) {
    r->rows = result;
    return SQL_ST_OK;
  }
  int st = SQL_ST_END;
  if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
    // The statement's last result (with every row when single-row mode was not had).
    if (PQntuples(result) > 0) {
      r->rows = result;
      st = SQL_ST_OK;
    } else {
      PQclear(result);
    }
  } else if (result != nullptr || PQstatus(c) != CONNECTION_OK) {
    st = PgStatus(c, result);
    WGX_TRACE_AT(TRC_ERROR, "Statement failed (%d): %s", st, result ? PQresultErrorMessage(result) : PQerrorMessage(c));
    PQclear(result);
  }
  if (result != nullptr) DrainResults(c);
  r->streaming = false;
  if (st != SQL_ST_OK && st != SQL_ST_END) AfterFailure(s, st);
  return st;
}

// Sends the run's statement (prepared as `name`, `count` parameters) with its rows to come
// a few at a time, and reads its first result (see NextResult; a statement without rows
// ends there).
int Stream(PgRequestState* r, PgConnection* connection, const std::string& name, int count) {
  std::vector<const char*> values(static_cast<size_t>(count), nullptr);
  for (size_t i = 0; i < values.size(); ++i) values[i] = r->present[i] ? r->texts[i].c_str() : nullptr;
  PGconn* c = connection->handle;
  if (PQsendQueryPrepared(c, name.c_str(), count, count ? values.data() : nullptr, nullptr, nullptr, 0) == 0) {
    int st = PgStatus(c, nullptr);
    WGX_TRACE_AT(TRC_ERROR, "Statement not sent (%d): %s", st, PQerrorMessage(c));
    AfterFailure(StatementOf(r), st);
    return st;
  }
  // Without the mode (never refused right after the send) the rows would come whole.
#ifdef LIBPQ_HAS_CHUNK_MODE
  (void)PQsetChunkedRowsMode(c, kChunkRows);
#else
  (void)kChunkRows;
  (void)PQsetSingleRowMode(c);
#endif
  r->streaming = true;
  const int st = NextResult(r);
  return st == SQL_ST_END ? SQL_ST_OK : st;
}

// Runs one prepared statement; *rows gets its result when it succeeded.
int Execute(PgConnection* connection, const std::string& name, const std::vector<std::string>& texts,
            const std::vector<bool>& present, int count, PGresult** rows) {
  std::vector<const char*> values(static_cast<size_t>(count), nullptr);
  for (size_t i = 0; i < values.size(); ++i) values[i] = present[i] ? texts[i].c_str() : nullptr;
  PGresult* r = PQexecPrepared(connection->handle, name.c_str(), count, count ? values.data() : nullptr, nullptr,
                               nullptr, 0);
  ExecStatusType status = PQresultStatus(r);
  if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
    *rows = r;
    return SQL_ST_OK;
  }
  int st = PgStatus(connection->handle, r);
  WGX_TRACE_AT(TRC_ERROR, "Statement failed (%d): %s", st, r ? PQresultErrorMessage(r) : PQerrorMessage(connection->handle));
  PQclear(r);
  return st;
}

// One run: the command log insert of a command, then the statement.
int PgRun(RequestCore* request) {
  PgRequestState* r = Own(request);
  const std::vector<std::string>& texts = r->texts;
  const std::vector<bool>& present = r->present;
  PgStatementState* s = StatementOf(r);
  PgConnection* connection = s->lease.get();
  const PgPrepared& p = *s->prepared;
  if (!p.logName.empty()) {
    PGresult* logged = nullptr;
    const int st = Execute(connection, p.logName, texts, present, p.markers, &logged);
    PQclear(logged);
    if (st != SQL_ST_OK) {
      AfterFailure(s, st);
      return st;
    }
    return Stream(r, connection, p.name, 0);
  }
  return Stream(r, connection, p.name, p.markers);
}

int PgPrepare(const std::shared_ptr<PathCore>& path, const char* text, size_t length,
              std::shared_ptr<StatementCore>* statement) {
  PgPathState* p = Own(path.get());
  auto s = std::make_shared<PgStatementState>();
  s->path = path;
  {
    // The log-on's connection, when the log-on was a moment ago, the pool was not flushed
    // since and the server has not ended it (the pool's own check); otherwise it goes back
    // to the pool, which closes it when it is broken.
    WSQL_MutexLock guard(p->mutex);
    if (p->parked.get() != nullptr) {
      bool recent = ParkedRecently(*p) && p->db->flushes() == p->parkedFlushes;
      if (recent && p->parked.get()->alive()) {
        s->lease.adopt(&p->parked);
      } else {
        if (recent) p->parked.get()->discard = true;  // ended by the server
        p->parked.reset();
      }
    }
  }
  int st = s->lease.get() != nullptr ? SQL_ST_OK : s->lease.acquire(p->db);
  if (st != SQL_ST_OK) {
    if (IsConnectionStatus(st)) p->db->Flush();
    return st;
  }
  PgConnection* connection = s->lease.get();
  std::string key = CacheKey(p->userId, text, length);
  if (!key.empty()) s->prepared = connection->find(key);
  if (s->prepared) {
    WGX_TRACE_AT(TRC_DETAIL, "Prepared statement reused: %s", s->prepared->dialect.sql.c_str());
  } else {
    std::shared_ptr<PgPrepared> made(new (std::nothrow) PgPrepared);
    if (!made) return SQL_ST_NO_STORAGE;
    st = TranslateAndPrepare(connection, *p, text, length, made.get());
    if (st == SQL_ST_OK) {
      made->key = std::move(key);
      if (!made->key.empty()) connection->keep(made);
      s->prepared = std::move(made);
    }
  }
  if (IsConnectionStatus(st)) {
    connection->discard = true;
    p->db->Flush();
  }
  if (st != SQL_ST_OK) return st;
  *statement = std::move(s);
  return SQL_ST_OK;
}

std::shared_ptr<RequestCore> PgNewRequest() { return std::make_shared<PgRequestState>(); }

int PgBind(RequestCore* request, SqlDescriptor* input) {
  PgRequestState* r = Own(request);
  const PgPrepared& p = *StatementOf(r)->prepared;
  r->texts.assign(static_cast<size_t>(p.markers), std::string());
  r->present.assign(static_cast<size_t>(p.markers), false);
  for (int i = 0; i < p.markers && i < input->used; ++i) {
    r->present[static_cast<size_t>(i)] = InputText(SqlDescriptorEntry(input, i), &r->texts[static_cast<size_t>(i)]);
  }
  r->clearRows();
  return SQL_ST_OK;
}

int PgFetch(RequestCore* request, SqlDescriptor* output, GrownValues* grown, int (*each)(void* user), void* user) {
  PgRequestState* r = Own(request);
  for (;;) {
    if (r->rows != nullptr && r->nextRow < PQntuples(r->rows)) {
      const int st = FillRow(r->rows, r->nextRow++, output, grown);
      if (st != SQL_ST_OK) return st;
      if (each == nullptr || each(user) != 0) return SQL_ST_OK;
      continue;
    }
    if (!r->streaming) return SQL_ST_END;
    // A failure the server meets after some rows is this fetch's status.
    const int st = NextResult(r);
    if (st != SQL_ST_OK) return st;
  }
}

void PgRewind(RequestCore* request) { Own(request)->clearRows(); }

}  // namespace

const Backend kPgBackend = {
    "postgresql", PgAddressOfServerPath, PgLogOn, PgUnpark, PgReadValidate, PgPrepare,
    PgNewRequest, PgBind,                PgRun,   PgFetch,  PgRewind,
};

}  // namespace sqlclient
