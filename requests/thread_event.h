// An event: a value posted by one thread and taken by a waiting one. The posted flag stays
// set until a wait takes it, so a post that comes before the wait is not lost.
#ifndef WEBSQL_REQUESTS_THREAD_EVENT_H
#define WEBSQL_REQUESTS_THREAD_EVENT_H

#include <condition_variable>
#include <cstdint>

#include "platform/thread_safety.h"

class WSQL_Event {
 public:
  enum : int { EVENT_TIMEOUT = 110 };
  WSQL_Event() = default;
  virtual ~WSQL_Event() = default;
  WSQL_Event(const WSQL_Event&) = delete;
  WSQL_Event& operator=(const WSQL_Event&) = delete;

  // Stores `value`, sets the posted flag and wakes a waiter.
  void post(uint32_t value) WSQL_EXCLUDES(mutex_);
  // Waits until posted, then takes the value into *value and resets value and flag.
  // Returns 0.
  int wait(uint32_t* value) WSQL_EXCLUDES(mutex_);
  // The same, giving up at the absolute time `untilSeconds` (seconds since the epoch):
  // 0 when posted, EVENT_TIMEOUT when the time came first (*value then 0).
  [[nodiscard]] int waitUntil(int64_t untilSeconds, uint32_t* value) WSQL_EXCLUDES(mutex_);

  // The event's mutex, for callers that test or post under it (postLocked then).
  WSQL_Mutex& mutex() WSQL_RETURN_CAPABILITY(mutex_) { return mutex_; }
  // Posts while the caller holds mutex().
  void postLocked(uint32_t value) WSQL_REQUIRES(mutex_);

 private:
  WSQL_Mutex mutex_;
  std::condition_variable condition_;
  uint32_t value_ WSQL_GUARDED_BY(mutex_) = 0;
  uint32_t posted_ WSQL_GUARDED_BY(mutex_) = 0;
};

#endif
