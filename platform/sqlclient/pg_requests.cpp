// Statements and requests of the PostgreSQL back end: translation into PostgreSQL SQL and
// preparation on a pooled connection (kept there for the next statement of the same user
// and text), descriptors typed from the declared column types, runs (on a worker thread
// for requests with an exit record), row fetch, close and drop.
//
// A statement holds one pooled connection from its preparation until both it and its
// request are gone. Every change runs as one statement in autocommit mode, so a refused
// change leaves the database as it was.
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
  int st = 0;
  if (!p.logName.empty()) {
    PGresult* logged = nullptr;
    st = Execute(connection, p.logName, texts, present, p.markers, &logged);
    PQclear(logged);
    if (st == 0) st = Execute(connection, p.name, texts, present, 0, &r->rows);
  } else {
    st = Execute(connection, p.name, texts, present, p.markers, &r->rows);
  }
  if (IsConnectionStatus(st)) {
    connection->discard = true;
    s->lease.db()->Flush();
  } else if (st == SQL_ST_EXECUTE) {
    // A table changed under a kept statement ("cached plan must not change result type"):
    // it is made anew next time.
    connection->forget(s->prepared);
  }
  return st;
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
  const int rows = r->rows == nullptr ? 0 : PQntuples(r->rows);
  while (r->nextRow < rows) {
    const int st = FillRow(r->rows, r->nextRow++, output, grown);
    if (st != SQL_ST_OK) return st;
    if (each == nullptr || each(user) != 0) return SQL_ST_OK;
  }
  return SQL_ST_END;
}

void PgRewind(RequestCore* request) { Own(request)->clearRows(); }

}  // namespace

const Backend kPgBackend = {
    "postgresql", PgAddressOfServerPath, PgLogOn, PgUnpark, PgReadValidate, PgPrepare,
    PgNewRequest, PgBind,                PgRun,   PgFetch,  PgRewind,
};

}  // namespace sqlclient
