// Task framework calls and the completion event of the parameter block.
#include "platform/task.h"

#include <cerrno>
#include <ctime>

#include "platform/trace.h"

// Passes a value from one thread to another through an event, and forwards two calls to the host.
// A post stores the value and the posted mark under the mutex, and a wait takes both out under the
// same mutex, so a post made before the wait begins is still seen.
WGX_TRACE_UNIT("task");

int TaskEventInit(TaskEvent* event) {
  event->value = 0;
  event->posted = 0;
  int rc = pthread_mutex_init(&event->mutex, nullptr);
  if (rc != 0) return rc;
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  // Deadlines are epoch seconds, so the condition must time its waits by the same clock.
  pthread_condattr_setclock(&attributes, CLOCK_REALTIME);
  rc = pthread_cond_init(&event->condition, &attributes);
  pthread_condattr_destroy(&attributes);
  // A failed init leaves no mutex behind for the caller to destroy.
  if (rc != 0) pthread_mutex_destroy(&event->mutex);
  return rc;
}

void TaskEventDestroy(TaskEvent* event) {
  pthread_cond_destroy(&event->condition);
  pthread_mutex_destroy(&event->mutex);
}

void TaskEventPost(TaskEvent* event, uint32_t value) {
  pthread_mutex_lock(&event->mutex);
  event->value = value;
  event->posted = 1;
  pthread_cond_broadcast(&event->condition);
  pthread_mutex_unlock(&event->mutex);
}

int TaskEventWait(TaskEvent* event, int64_t deadlineSeconds, uint32_t* value) {
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(deadlineSeconds);
  int rc = 0;
  pthread_mutex_lock(&event->mutex);
  while (event->posted == 0 && rc == 0) rc = pthread_cond_timedwait(&event->condition, &event->mutex, &deadline);
  // The mark outranks the clock: a post that lands just as the wait times out still counts as
  // success.
  if (event->posted != 0) rc = 0;
  if (value != nullptr) *value = event->value;
  // Taking the post rearms the event; of several woken waiters, the first to get the mutex
  // consumes it and the others wait on.
  event->value = 0;
  event->posted = 0;
  pthread_mutex_unlock(&event->mutex);
  return rc == ETIMEDOUT ? 110 : rc;
}

int QueryLocalServer(WSQL_Anchor* anchor, uint64_t* hostHandle, const LocalServerInfo** localServer, int reserved) {
  WGX_TRACE_ENTRY;
  if (anchor == nullptr || anchor->framework == nullptr || anchor->framework->queryLocalServer == nullptr) {
    WGX_TRACE(TRC_ERROR, "No task framework in the parameter block\n");
    return 6;
  }
  return anchor->framework->queryLocalServer(anchor->framework, hostHandle, localServer, reserved);
}

int TestParameter(WSQL_Anchor* anchor, const char* name, const char* value) {
  if (anchor == nullptr || anchor->framework == nullptr || anchor->framework->testParameter == nullptr) return 6;
  return anchor->framework->testParameter(anchor->framework, name, value);
}
