// The file server's cache of small documents.
#include "server/file_cache.h"

#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <shared_mutex>
#include <unordered_map>

#include "platform/base.h"
#include "platform/thread_safety.h"
#include "platform/trace.h"

// A lookup needs a fresh stat from its caller; after a null the caller can hand the open
// descriptor to the load, which reads the bytes and stores them. Both work on one process-wide map
// of shared pointers to const data, so a reader keeps its contents alive after the map has dropped
// them. Lookups share the lock, and a load takes it exclusively only once its file is read.
WGX_TRACE_UNIT("filecache");

namespace {

// A std::shared_mutex the analysis knows: lookups share it, loads hold it alone.
class WSQL_CAPABILITY("mutex") SharedMutex {
 public:
  void lock() WSQL_ACQUIRE() { m_.lock(); }
  void unlock() WSQL_RELEASE() { m_.unlock(); }
  void lock_shared() WSQL_THREAD_ANNOTATION(acquire_shared_capability()) { m_.lock_shared(); }
  void unlock_shared() WSQL_THREAD_ANNOTATION(release_shared_capability()) { m_.unlock_shared(); }

 private:
  std::shared_mutex m_;
};

class WSQL_SCOPED_CAPABILITY SharedLock {
 public:
  explicit SharedLock(SharedMutex& m) WSQL_THREAD_ANNOTATION(acquire_shared_capability(m)) : m_(m) {
    m_.lock_shared();
  }
  ~SharedLock() WSQL_RELEASE() { m_.unlock_shared(); }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;

 private:
  SharedMutex& m_;
};

class WSQL_SCOPED_CAPABILITY ExclusiveLock {
 public:
  explicit ExclusiveLock(SharedMutex& m) WSQL_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~ExclusiveLock() WSQL_RELEASE() { m_.unlock(); }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

 private:
  SharedMutex& m_;
};

struct Cache {
  SharedMutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const WSQL_CachedFile>> entries WSQL_GUARDED_BY(mutex);
  size_t total WSQL_GUARDED_BY(mutex) = 0;  // bytes held
};

Cache& cache() {
  static Cache* c = new Cache;  // request threads may outlive static destruction
  return *c;
}

bool describes(const WSQL_CachedFile& file, const struct stat& info) {
  return file.device == info.st_dev && file.inode == info.st_ino && file.size == info.st_size &&
         file.modified.tv_sec == info.st_mtim.tv_sec && file.modified.tv_nsec == info.st_mtim.tv_nsec;
}

}  // namespace

std::shared_ptr<const WSQL_CachedFile> WSQL_FileCacheLookup(const std::string& path, const struct stat& info) {
  Cache& c = cache();
  SharedLock hold(c.mutex);
  auto it = c.entries.find(path);
  if (it == c.entries.end() || !describes(*it->second, info)) return nullptr;
  return it->second;
}

std::shared_ptr<const WSQL_CachedFile> WSQL_FileCacheLoad(const std::string& path, int fd, const struct stat& info) {
  WGX_TRACE_ENTRY;
  static const long kTotal = BaseGetEnvNumber("WGX_FILE_CACHE_SIZE", 16L * 1024 * 1024);
  static const long kEntry = BaseGetEnvNumber("WGX_FILE_CACHE_ENTRY", 256L * 1024);
  if (kTotal <= 0 || info.st_size < 0 || info.st_size > kEntry || info.st_size > kTotal) return nullptr;
  auto file = std::make_shared<WSQL_CachedFile>();
  file->device = info.st_dev;
  file->inode = info.st_ino;
  file->size = info.st_size;
  file->modified = info.st_mtim;
  file->data.resize(static_cast<size_t>(info.st_size));
  size_t have = 0;
  while (have < file->data.size()) {
    ssize_t n = pread(fd, &file->data[have], file->data.size() - have, static_cast<off_t>(have));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return nullptr;  // shorter than its size: changing under us, not kept
    have += static_cast<size_t>(n);
  }
  Cache& c = cache();
  ExclusiveLock hold(c.mutex);
  auto it = c.entries.find(path);
  if (it != c.entries.end()) {
    assert(c.total >= it->second->data.size());  // total is the bytes the entries hold
    c.total -= it->second->data.size();
    c.entries.erase(it);
  }
  if (c.total + file->data.size() > static_cast<size_t>(kTotal)) {
    WGX_TRACE(TRC_STATE, "File cache full (%zu bytes): emptied\n", c.total);
    c.entries.clear();
    c.total = 0;
  }
  c.total += file->data.size();
  c.entries.emplace(path, file);
  assert(c.total <= static_cast<size_t>(kTotal));
  return file;
}
