// Lock annotations for Clang's thread-safety analysis (-Wthread-safety), and the mutex and
// guard that carry them.
//
// std::mutex of libstdc++ is not annotated, so a member declared WSQL_GUARDED_BY(m) must
// name a WSQL_Mutex for the analysis to check it. Other compilers see empty macros and a
// plain std::mutex.
#ifndef WEBSQL_PLATFORM_THREAD_SAFETY_H
#define WEBSQL_PLATFORM_THREAD_SAFETY_H

#include <mutex>
#include <shared_mutex>

#if defined(__clang__)
#define WSQL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define WSQL_THREAD_ANNOTATION(x)
#endif

#define WSQL_CAPABILITY(x) WSQL_THREAD_ANNOTATION(capability(x))
#define WSQL_SCOPED_CAPABILITY WSQL_THREAD_ANNOTATION(scoped_lockable)
#define WSQL_GUARDED_BY(x) WSQL_THREAD_ANNOTATION(guarded_by(x))
#define WSQL_PT_GUARDED_BY(x) WSQL_THREAD_ANNOTATION(pt_guarded_by(x))
#define WSQL_REQUIRES(...) WSQL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define WSQL_REQUIRES_SHARED(...) WSQL_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define WSQL_EXCLUDES(...) WSQL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define WSQL_ACQUIRE(...) WSQL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define WSQL_ACQUIRE_SHARED(...) WSQL_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define WSQL_RELEASE(...) WSQL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define WSQL_RELEASE_SHARED(...) WSQL_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define WSQL_TRY_ACQUIRE(...) WSQL_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define WSQL_RETURN_CAPABILITY(x) WSQL_THREAD_ANNOTATION(lock_returned(x))
#define WSQL_NO_THREAD_SAFETY_ANALYSIS WSQL_THREAD_ANNOTATION(no_thread_safety_analysis)

// A std::mutex the analysis knows as a capability. It is also a standard Lockable, so
// std::condition_variable_any and std::unique_lock work with it where a wait needs them.
class WSQL_CAPABILITY("mutex") WSQL_Mutex {
 public:
  void lock() WSQL_ACQUIRE() { m_.lock(); }
  void unlock() WSQL_RELEASE() { m_.unlock(); }
  bool try_lock() WSQL_TRY_ACQUIRE(true) { return m_.try_lock(); }
  // The plain mutex, for WSQL_UniqueLock (condition-variable waits).
  std::mutex& native() WSQL_RETURN_CAPABILITY(this) { return m_; }

 private:
  std::mutex m_;
};

// Holds a WSQL_Mutex for a scope (the annotated std::lock_guard).
class WSQL_SCOPED_CAPABILITY WSQL_MutexLock {
 public:
  explicit WSQL_MutexLock(WSQL_Mutex& m) WSQL_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~WSQL_MutexLock() WSQL_RELEASE() { m_.unlock(); }
  WSQL_MutexLock(const WSQL_MutexLock&) = delete;
  WSQL_MutexLock& operator=(const WSQL_MutexLock&) = delete;

 private:
  WSQL_Mutex& m_;
};

// Holds a WSQL_Mutex for a scope and lends the std::unique_lock a std::condition_variable
// waits on. A wait gives the mutex up and takes it back before it returns, so to the
// analysis the mutex stays held for the whole scope, as it is for the code around the wait.
class WSQL_SCOPED_CAPABILITY WSQL_UniqueLock {
 public:
  explicit WSQL_UniqueLock(WSQL_Mutex& m) WSQL_ACQUIRE(m) : lock_(m.native()) {}
  ~WSQL_UniqueLock() WSQL_RELEASE() {}  // NOLINT(modernize-use-equals-default): the release annotation needs a body
  WSQL_UniqueLock(const WSQL_UniqueLock&) = delete;
  WSQL_UniqueLock& operator=(const WSQL_UniqueLock&) = delete;
  std::unique_lock<std::mutex>& waitable() { return lock_; }
  // Gives the mutex up within the scope, and takes it back.
  void unlock() WSQL_RELEASE() { lock_.unlock(); }
  void lock() WSQL_ACQUIRE() { lock_.lock(); }

 private:
  std::unique_lock<std::mutex> lock_;
};

// A std::recursive_mutex the analysis knows. The analysis counts no holds: taking it again
// in a function called with it held passes, while one function that takes it twice itself
// is reported, so such code takes it once per function.
class WSQL_CAPABILITY("mutex") WSQL_RecursiveMutex {
 public:
  void lock() WSQL_ACQUIRE() { m_.lock(); }
  void unlock() WSQL_RELEASE() { m_.unlock(); }
  bool try_lock() WSQL_TRY_ACQUIRE(true) { return m_.try_lock(); }

 private:
  std::recursive_mutex m_;
};

// A std::shared_mutex the analysis knows: many readers or one writer.
class WSQL_CAPABILITY("mutex") WSQL_SharedMutex {
 public:
  void lock() WSQL_ACQUIRE() { m_.lock(); }
  void unlock() WSQL_RELEASE() { m_.unlock(); }
  void lock_shared() WSQL_ACQUIRE_SHARED() { m_.lock_shared(); }
  void unlock_shared() WSQL_RELEASE_SHARED() { m_.unlock_shared(); }

 private:
  std::shared_mutex m_;
};

// Holds a WSQL_SharedMutex exclusively for a scope.
class WSQL_SCOPED_CAPABILITY WSQL_WriterLock {
 public:
  explicit WSQL_WriterLock(WSQL_SharedMutex& m) WSQL_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~WSQL_WriterLock() WSQL_RELEASE() { m_.unlock(); }
  WSQL_WriterLock(const WSQL_WriterLock&) = delete;
  WSQL_WriterLock& operator=(const WSQL_WriterLock&) = delete;

 private:
  WSQL_SharedMutex& m_;
};

// Holds a WSQL_SharedMutex shared for a scope.
class WSQL_SCOPED_CAPABILITY WSQL_ReaderLock {
 public:
  explicit WSQL_ReaderLock(WSQL_SharedMutex& m) WSQL_ACQUIRE_SHARED(m) : m_(m) { m_.lock_shared(); }
  ~WSQL_ReaderLock() WSQL_RELEASE() { m_.unlock_shared(); }
  WSQL_ReaderLock(const WSQL_ReaderLock&) = delete;
  WSQL_ReaderLock& operator=(const WSQL_ReaderLock&) = delete;

 private:
  WSQL_SharedMutex& m_;
};

#endif  // WEBSQL_PLATFORM_THREAD_SAFETY_H
