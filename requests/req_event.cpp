// Events of the request registry: post, wait, timed wait.
#include "requests/req_event.h"

#include <chrono>

#include "platform/trace.h"

// One value slot and a flag under a mutex pass a value between threads; a second post before a
// wait overwrites the first, since nothing queues.
WGX_TRACE_UNIT("req_event");

void WSQL_Event::post(uint32_t value) {
  std::lock_guard<std::mutex> hold(mutex_);
  postLocked(value);
}

void WSQL_Event::postLocked(uint32_t value) {
  value_ = value;
  posted_ = 1;
  condition_.notify_all();
}

int WSQL_Event::wait(uint32_t* value) {
  std::unique_lock<std::mutex> hold(mutex_);
  condition_.wait(hold, [this] { return posted_ != 0; });
  *value = value_;
  value_ = 0;
  posted_ = 0;
  return 0;
}

int WSQL_Event::waitUntil(int64_t untilSeconds, uint32_t* value) {
  std::unique_lock<std::mutex> hold(mutex_);
  auto until = std::chrono::system_clock::time_point(std::chrono::seconds(untilSeconds));
  // The flag is tested before sleeping and again at the deadline, so an event already posted
  // returns 0 even when the time has passed.
  if (!condition_.wait_until(hold, until, [this] { return posted_ != 0; })) {
    *value = 0;
    return EVENT_TIMEOUT;
  }
  *value = value_;
  value_ = 0;
  posted_ = 0;
  return 0;
}
