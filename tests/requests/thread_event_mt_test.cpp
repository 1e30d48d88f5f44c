// The thread event: a value posted by one thread and taken by the one waiting for it, a post
// under the event's own mutex, and a timed wait that ends without a post.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "platform/base.h"
#include "requests/thread_event.h"

namespace {

TEST(ThreadEvent, AValuePostedByAnotherThreadIsTakenOnce) {
  struct Case {
    const char* name;
    bool locked;  // posted under the event's mutex (postLocked)
    uint32_t value;
  } cases[] = {{"post", false, 1009}, {"postLocked", true, 4}, {"zero", false, 0}};
  for (const Case& c : cases) {
    WSQL_Event event;
    std::thread poster([&] {
      if (c.locked) {
        WSQL_MutexLock hold(event.mutex());
        event.postLocked(c.value);
      } else {
        event.post(c.value);
      }
    });
    uint32_t value = 12345;
    EXPECT_EQ(event.waitUntil(BaseGetTime().seconds + 30, &value), 0) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
    poster.join();
    // The post was taken: a second wait finds none.
    EXPECT_EQ(event.waitUntil(0, &value), WSQL_Event::EVENT_TIMEOUT) << c.name;
    EXPECT_EQ(value, 0u) << c.name;
  }
}

}  // namespace
