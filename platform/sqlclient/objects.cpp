// Client objects and their generations. Slots are never freed while the process runs, so
// that a stale handle can always be compared with its object; a released slot gets a new
// generation and is reused. A slot whose generation would wrap is retired instead, so an
// old handle never matches a later object.
#include <new>

#include "platform/sqlclient/core.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("sqlobject");

namespace sqlclient {
namespace {

struct Pool {
  std::mutex mutex;
  std::vector<SqlObject*> free;     // released slots
  std::vector<SqlObject*> retired;  // slots past their last generation, kept for old handles
};

Pool& ThePool() {
  static Pool* pool = new Pool;  // lives as long as the process, like the slots
  return *pool;
}

// Every request thread makes and releases several objects per request: each thread keeps
// a few released slots of its own, so that the shared pool (and its lock) is only touched
// when a thread has none left or too many. A thread's slots go back to the pool when the
// thread ends.
constexpr size_t kStashLimit = 32;

struct Stash {
  std::vector<SqlObject*> free;
  ~Stash() {
    if (free.empty()) return;
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> guard(pool.mutex);
    pool.free.insert(pool.free.end(), free.begin(), free.end());
  }
};

Stash& ThreadStash() {
  thread_local Stash stash;
  return stash;
}

SqlObject* TakeSlot() {
  Stash& stash = ThreadStash();
  if (!stash.free.empty()) {
    SqlObject* object = stash.free.back();
    stash.free.pop_back();
    return object;
  }
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> guard(pool.mutex);
  if (pool.free.empty()) return nullptr;
  SqlObject* object = pool.free.back();
  pool.free.pop_back();
  return object;
}

void GiveSlot(SqlObject* object) {
  Stash& stash = ThreadStash();
  if (stash.free.size() < kStashLimit) {
    stash.free.push_back(object);
    return;
  }
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> guard(pool.mutex);
  pool.free.push_back(object);
}

}  // namespace

int NewObject(Kind kind, SqlHandle* handle, const std::function<void(SqlObject*)>& fill) {
  SqlObject* object = TakeSlot();
  if (object == nullptr) {
    object = new (std::nothrow) SqlObject;
    if (object == nullptr) return SQL_ST_NO_STORAGE;
  }
  WSQL_MutexLock guard(object->mutex);
  object->kind = kind;
  fill(object);
  handle->generation = object->generation.load();
  handle->object = object;
  return SQL_ST_OK;
}

int ReleaseObject(const SqlHandle& handle, Kind kind) {
  SqlObject* object = handle.object;
  if (object == nullptr) return SQL_ST_STALE;
  bool reuse = true;
  {
    WSQL_MutexLock guard(object->mutex);
    if (object->kind != kind || object->generation.load() != handle.generation) return SQL_ST_STALE;
    uint16_t next = static_cast<uint16_t>(handle.generation + 1);
    if (next == 0) reuse = false;  // retired: keeps a generation no handle will match again
    object->generation.store(next == 0 ? 0 : next);
    object->kind = Kind::kFree;
    object->path.reset();
    object->statement.reset();
    object->request.reset();
    object->lookup.reset();
  }
  if (!reuse) {
    // Old handles may still point at it: it is kept with the process's slots, never freed
    // and never handed out again (one slot per 65535 uses of a slot).
    WGX_TRACE_AT(TRC_STATE, "Client object %p retired after its last generation", static_cast<void*>(object));
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> guard(pool.mutex);
    pool.retired.push_back(object);
  }
  if (reuse) GiveSlot(object);
  return SQL_ST_OK;
}

template <class T>
static std::shared_ptr<T> Get(const SqlHandle& handle, Kind kind, std::shared_ptr<T> SqlObject::*member) {
  SqlObject* object = handle.object;
  if (object == nullptr || handle.generation == 0) return nullptr;
  WSQL_MutexLock guard(object->mutex);
  if (object->kind != kind || object->generation.load() != handle.generation) return nullptr;
  return object->*member;
}

std::shared_ptr<PathCore> GetPath(const SqlHandle& handle) { return Get(handle, Kind::kPath, &SqlObject::path); }
std::shared_ptr<StatementCore> GetStatement(const SqlHandle& handle) {
  return Get(handle, Kind::kStatement, &SqlObject::statement);
}
std::shared_ptr<RequestCore> GetRequest(const SqlHandle& handle, Kind kind) {
  assert(kind == Kind::kRequest || kind == Kind::kResult);
  return Get(handle, kind, &SqlObject::request);
}
std::shared_ptr<LookupState> GetLookup(const SqlHandle& handle) {
  return Get(handle, Kind::kLookup, &SqlObject::lookup);
}

}  // namespace sqlclient

bool SqlHandleValid(const SqlHandle& handle) {
  SqlObject* object = handle.object;
  if (object == nullptr || handle.generation == 0) return false;
  return object->generation.load() == handle.generation;
}
