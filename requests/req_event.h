// An event: a value posted by one thread and taken by a waiting one. The posted flag stays
// set until a wait takes it, so a post that comes before the wait is not lost.
#ifndef WEBSQL_REQUESTS_REQ_EVENT_H
#define WEBSQL_REQUESTS_REQ_EVENT_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

class WSQL_Event {
 public:
  enum : int { EVENT_TIMEOUT = 110 };
  WSQL_Event() = default;
  WSQL_Event(const WSQL_Event&) = delete;
  WSQL_Event& operator=(const WSQL_Event&) = delete;

  // Stores `value`, sets the posted flag and wakes a waiter.
  void post(uint32_t value);
  // Waits until posted, then takes the value into *value and resets value and flag.
  // Returns 0.
  int wait(uint32_t* value);
  // The same, giving up at the absolute time `untilSeconds` (seconds since the epoch):
  // 0 when posted, EVENT_TIMEOUT when the time came first (*value then 0).
  int waitUntil(int64_t untilSeconds, uint32_t* value);

  // The event's mutex, for callers that test or post under it (postLocked then).
  std::mutex& mutex() { return mutex_; }
  // Posts while the caller holds mutex().
  void postLocked(uint32_t value);

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  uint32_t value_ = 0;
  uint32_t posted_ = 0;
};

#endif
