// Events of the request registry: post, wait, timed wait.
#include "requests/thread_event.h"

#include <chrono>

#include "platform/trace.h"

WGX_TRACE_UNIT("thread_event");

void WSQL_Event::post(uint32_t value) {
  WSQL_MutexLock hold(mutex_);
  postLocked(value);
}

void WSQL_Event::postLocked(uint32_t value) {
  value_ = value;
  posted_ = 1;
  condition_.notify_all();
}

int WSQL_Event::wait(uint32_t* value) {
  WSQL_UniqueLock hold(mutex_);
  // The predicate runs with the mutex held (the wait takes it back first).
  condition_.wait(hold.waitable(), [this]() WSQL_NO_THREAD_SAFETY_ANALYSIS { return posted_ != 0; });
  *value = value_;
  value_ = 0;
  posted_ = 0;
  return 0;
}

int WSQL_Event::waitUntil(int64_t untilSeconds, uint32_t* value) {
  WSQL_UniqueLock hold(mutex_);
  auto until = std::chrono::system_clock::time_point(std::chrono::seconds(untilSeconds));
  if (!condition_.wait_until(hold.waitable(), until, [this]() WSQL_NO_THREAD_SAFETY_ANALYSIS { return posted_ != 0; })) {
    *value = 0;
    return EVENT_TIMEOUT;
  }
  *value = value_;
  value_ = 0;
  posted_ = 0;
  return 0;
}
