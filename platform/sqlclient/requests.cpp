// Statements and requests, the part every back end shares: handle look-up and argument
// checks, the statement's one request, descriptors laid out from the prepared statement's
// types and filled from its rows, the request's states (open, run status), runs on a
// worker thread for requests with an exit record, close and drop. What a back end does its
// own way (preparation, binding, the run, the next row, the rewind) it does through its
// table (core.h).
#include <cstring>
#include <new>

#include "platform/sqlclient/core.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("sqlreq");

using namespace sqlclient;

int PrepareStatement(SqlHandle path, const char* text, SqlHandle* statement) {
  WGX_TRACE_ENTRY;
  if (statement != nullptr) *statement = SqlHandle{0, nullptr};
  if (text == nullptr || statement == nullptr) return SQL_ST_INVALID;
  std::shared_ptr<PathCore> p = GetPath(path);
  if (!p) return SQL_ST_STALE;
  std::shared_ptr<StatementCore> s;
  int st = p->backend->prepare(p, text, strlen(text), &s);
  assert(st != SQL_ST_OK || (s && s->path == p));
  if (st == SQL_ST_OK) st = NewObject(Kind::kStatement, statement, [&](SqlObject* o) WSQL_REQUIRES(o->mutex) { o->statement = s; });
  if (st != SQL_ST_OK) WGX_TRACE_AT(TRC_ERROR, "Statement not prepared, status %d", st);
  return st;
}

void ReleaseStatement(SqlHandle statement) {
  std::shared_ptr<StatementCore> s = GetStatement(statement);
  if (!s || ReleaseObject(statement, Kind::kStatement) != SQL_ST_OK) return;
  // A request still made from the statement has been given up by its owner (it was left
  // open): drop it now, so that its connection goes back to the pool. One whose
  // asynchronous run has not ended yet is left to its path.
  std::shared_ptr<RequestCore> r;
  {
    WSQL_MutexLock guard(s->mutex);
    r = s->request.lock();
  }
  if (r && !r->running.load()) (void)DropRequestState(r);  // 2: its path dropped it meanwhile
}

int CreateRequest(SqlHandle path, SqlHandle* request, int, int, SqlExit* exit, int, int, SqlHandle* statement,
                  SqlHandle** resultRef, int) {
  WGX_TRACE_ENTRY;
  if (request == nullptr || statement == nullptr || resultRef == nullptr || *resultRef == nullptr) {
    return SQL_ST_INVALID;
  }
  std::shared_ptr<PathCore> p = GetPath(path);
  if (!p) return SQL_ST_STALE;
  std::shared_ptr<StatementCore> s = GetStatement(*statement);
  if (!s) return SQL_ST_STALE;
  // A statement of another path (of another database or back end too) is a wrong argument.
  if (s->path != p) return SQL_ST_INVALID;
  bool expected = false;
  if (!s->inUse.compare_exchange_strong(expected, true)) return SQL_ST_INVALID;
  std::shared_ptr<RequestCore> r = p->backend->newRequest();
  if (!r) {
    s->inUse = false;
    return SQL_ST_NO_STORAGE;
  }
  r->backend = p->backend;
  r->path = p;
  r->statement = s;
  if (exit != nullptr && exit->kind == 2 && exit->routine != nullptr) {
    r->async = true;
    r->exit = *exit;
  }
  const PreparedShape& shape = s->shape();
  LayOutDescriptor(&r->inBlock, &r->inBuffers, shape.inputTypes, shape.dialect.markerColumns, true);
  LayOutDescriptor(&r->outBlock, &r->outBuffers, shape.outputTypes, shape.outputNames, false);
  int st = NewObject(Kind::kRequest, &r->self, [&](SqlObject* o) WSQL_REQUIRES(o->mutex) { o->request = r; });
  if (st == SQL_ST_OK) {
    st = NewObject(Kind::kResult, &r->result, [&](SqlObject* o) WSQL_REQUIRES(o->mutex) { o->request = r; });
    if (st != SQL_ST_OK) (void)ReleaseObject(r->self, Kind::kRequest);  // just made: current
  }
  if (st != SQL_ST_OK) {
    s->inUse = false;
    return st;
  }
  {
    WSQL_MutexLock guard(p->mutex);
    p->requests.push_back(r->self);
  }
  {
    WSQL_MutexLock guard(s->mutex);
    s->request = r;
  }
  *request = r->self;
  **resultRef = r->result;
  return SQL_ST_OK;
}

int GetInputDescriptor(SqlHandle request, SqlDescriptor** descriptor) {
  std::shared_ptr<RequestCore> r = GetRequest(request, Kind::kRequest);
  if (!r || descriptor == nullptr) return SQL_ST_STALE;
  *descriptor = r->input();
  return SQL_ST_OK;
}

int GetOutputDescriptor(SqlHandle result, SqlDescriptor** descriptor) {
  std::shared_ptr<RequestCore> r = GetRequest(result, Kind::kResult);
  if (!r || descriptor == nullptr) return SQL_ST_STALE;
  *descriptor = r->output();
  return SQL_ST_OK;
}

int OpenRequest(SqlHandle request, SqlDescriptor* input) {
  WGX_TRACE_ENTRY;
  std::shared_ptr<RequestCore> r = GetRequest(request, Kind::kRequest);
  if (!r) return SQL_ST_STALE;
  std::lock_guard<std::mutex> guard(r->mutex);
  r->join();
  if (r->open) return SQL_ST_STATE;
  int st = r->backend->bind(r.get(), input != nullptr ? input : r->input());
  if (st != SQL_ST_OK) return st;
  r->runStatus = SQL_ST_OK;
  if (r->async) {
    RequestCore* raw = r.get();
    try {
      // The worker only touches the request's own state; every other operation joins it
      // first. The state outlives it: its destructor joins as well.
      r->running = true;
      r->worker = std::thread([raw] {
        raw->runStatus = raw->backend->run(raw);
        raw->exit.routine(raw->runStatus, raw->exit.userData);
        raw->running = false;
      });
    } catch (const std::exception&) {
      r->running = false;
      WGX_TRACE_AT(TRC_ERROR, "No worker thread for an asynchronous request");
      return SQL_ST_NO_STORAGE;
    }
    r->open = true;
    return SQL_ST_OK;
  }
  st = r->backend->run(r.get());
  if (st == SQL_ST_OK) r->open = true;
  return st;
}

namespace {

// The next row of `r` (its mutex held) into `output`, or with `each` the rows (see
// Backend::fetch).
int FetchLocked(RequestCore* r, SqlDescriptor* output, int (*each)(void* user), void* user) {
  r->join();
  if (!r->open) return SQL_ST_STATE;
  if (r->runStatus != SQL_ST_OK) return r->runStatus;
  if (output == nullptr) output = r->output();
  // The result's own descriptor grows to the values; a caller's own is filled as it is.
  return r->backend->fetch(r, output, output == r->output() ? &r->outGrown : nullptr, each, user);
}

}  // namespace

int FetchRow(SqlHandle result, SqlDescriptor* output) {
  std::shared_ptr<RequestCore> r = GetRequest(result, Kind::kResult);
  if (!r) return SQL_ST_STALE;
  std::lock_guard<std::mutex> guard(r->mutex);
  return FetchLocked(r.get(), output, nullptr, nullptr);
}

int FetchRows(SqlHandle result, SqlDescriptor* output, int (*each)(void* user), void* user) {
  if (each == nullptr) return SQL_ST_INVALID;
  std::shared_ptr<RequestCore> r = GetRequest(result, Kind::kResult);
  if (!r) return SQL_ST_STALE;
  // One look-up, one lock and one call of the back end for all the rows.
  std::lock_guard<std::mutex> guard(r->mutex);
  return FetchLocked(r.get(), output, each, user);
}

int CloseRequest(SqlHandle request) {
  std::shared_ptr<RequestCore> r = GetRequest(request, Kind::kRequest);
  if (!r) return SQL_ST_STALE;
  std::lock_guard<std::mutex> guard(r->mutex);
  r->join();
  if (!r->open) return SQL_ST_STATE;
  r->backend->rewind(r.get());
  r->open = false;
  return SQL_ST_OK;
}

int DropRequest(SqlHandle request) {
  WGX_TRACE_ENTRY;
  std::shared_ptr<RequestCore> r = GetRequest(request, Kind::kRequest);
  if (!r) return SQL_ST_STALE;
  return DropRequestState(r);
}

namespace sqlclient {

int DropRequestState(const std::shared_ptr<RequestCore>& r) {
  SqlHandle self;
  {
    std::lock_guard<std::mutex> guard(r->mutex);
    r->join();
    self = r->self;
    if (ReleaseObject(self, Kind::kRequest) != SQL_ST_OK) return SQL_ST_STALE;
    // The result object was made with the request and goes only with it: still current.
    const int released = ReleaseObject(r->result, Kind::kResult);
    assert(released == SQL_ST_OK);
    (void)released;
    r->backend->rewind(r.get());
    r->open = false;
    r->statement->inUse = false;
  }
  WSQL_MutexLock guard(r->path->mutex);
  auto& list = r->path->requests;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->object == self.object && it->generation == self.generation) {
      list.erase(it);
      break;
    }
  }
  return SQL_ST_OK;
}

std::string CacheKey(const std::string& userId, const char* text, size_t length) {
  std::string key;
  if (length > kLongestKeptText) return key;
  key.reserve(userId.size() + 1 + length);
  key.append(userId).push_back('\0');
  key.append(text, length);
  return key;
}

InputValue ReadInput(const SqlVariable* v) {
  InputValue value;
  if (v->data == nullptr) return value;
  const int type = SqlBaseType(v->type);
  const int cap = v->maxLength;
  if (type == SQL_TYPE_INTEGER || type == SQL_TYPE_UNSIGNED) {
    int32_t x;
    std::memcpy(&x, v->data, 4);
    value.form = InputValue::kInteger;
    value.integer = type == SQL_TYPE_UNSIGNED ? static_cast<int64_t>(static_cast<uint32_t>(x)) : x;
  } else if (type == SQL_TYPE_SMALLINT || type == SQL_TYPE_SHORT) {
    int16_t x;
    std::memcpy(&x, v->data, 2);
    value.form = InputValue::kInteger;
    value.integer = x;
  } else if (type == SQL_TYPE_DOUBLE || type == SQL_TYPE_FLOAT) {
    std::memcpy(&value.number, v->data, 8);
    value.form = InputValue::kDouble;
  } else {
    int len = v->length < 0 ? 0 : (v->length > cap ? cap : v->length);
    if (type == SQL_TYPE_CHAR || type == SQL_TYPE_NCHAR) {
      len = cap;
      while (len > 0 && v->data[len - 1] == ' ') --len;  // CHAR values compare without their padding
    } else if (type == SQL_TYPE_STRING) {
      len = static_cast<int>(strnlen(v->data, static_cast<size_t>(cap < 0 ? 0 : cap)));
    }
    value.form = InputValue::kText;
    value.text = v->data;
    value.length = len;
  }
  return value;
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
  assert(grown->sizes[slot] <= grown->bytes);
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
  int status = SQL_ST_OK;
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

// The entries' value buffers lie one after another in `storage` (one allocation for the
// whole descriptor), each its maximum length plus one spare byte, which keeps a full text
// terminated for callers that read it as text.
void LayOutDescriptor(std::vector<uint64_t>* block, std::vector<char>* storage, const std::vector<ColumnType>& types,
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
    if (fixed) std::memset(data, ' ', static_cast<size_t>(t.maxLength));
    v->data = data;
    const std::string& name = i < names.size() ? names[i] : std::string();
    size_t len = name.size() < sizeof(v->name) ? name.size() : sizeof(v->name);
    std::memcpy(v->name, name.data(), len);
    v->nameLength = static_cast<int16_t>(len);
  }
}

}  // namespace sqlclient
