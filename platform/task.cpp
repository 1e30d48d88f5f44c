// Task framework calls and the completion event of the parameter block.
#include "platform/task.h"

#include <cerrno>
#include <ctime>

#include "platform/status.h"
#include "platform/trace.h"

// Keeps a one-value event as a value and a flag under one mutex, and forwards two calls to the
// function pointers of the host's framework. A post stores both fields before it wakes the
// waiters; a wait sleeps until the flag is set, then clears both, so the same event can be posted
// again. TaskEventInit has to come before the first wait or post.
WGX_TRACE_UNIT("task");

int TaskEventInit(TaskEvent* event) {
  {
    WSQL_MutexLock hold(event->mutex);
    event->value = 0;
    event->posted = 0;
  }
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  // Has to be the clock of TaskEventWait's deadline, which is in epoch seconds; on another clock
  // the wait would end at the wrong time.
  pthread_condattr_setclock(&attributes, CLOCK_REALTIME);
  int rc = pthread_cond_init(&event->condition, &attributes);
  pthread_condattr_destroy(&attributes);
  return rc;
}

void TaskEventDestroy(TaskEvent* event) { pthread_cond_destroy(&event->condition); }

void TaskEventPost(TaskEvent* event, uint32_t value) {
  WSQL_MutexLock hold(event->mutex);
  event->value = value;
  event->posted = 1;
  pthread_cond_broadcast(&event->condition);
}

int TaskEventWait(TaskEvent* event, int64_t deadlineSeconds, uint32_t* value) {
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(deadlineSeconds);
  int rc = 0;
  WSQL_MutexLock hold(event->mutex);
  // The wait gives the mutex up and takes it back before it returns.
  while (event->posted == 0 && rc == 0) {
    rc = pthread_cond_timedwait(&event->condition, event->mutex.native().native_handle(), &deadline);
  }
  // A post that lands just as the time runs out still counts: the flag, read under the mutex,
  // overrides the time-out status.
  if (event->posted != 0) rc = 0;
  // After a time-out this stores 0, since the value is 0 whenever nothing is posted.
  if (value != nullptr) *value = event->value;
  event->value = 0;
  event->posted = 0;
  return rc == ETIMEDOUT ? 110 : rc;
}

int QueryLocalServer(WSQL_Anchor* anchor, uint64_t* hostHandle, const LocalServerInfo** localServer, int reserved) {
  WGX_TRACE_ENTRY;
  if (anchor == nullptr || anchor->framework == nullptr || anchor->framework->queryLocalServer == nullptr) {
    WGX_TRACE(TRC_ERROR, "No task framework in the parameter block\n");
    return WSQL_ST_INVALID;
  }
  return anchor->framework->queryLocalServer(anchor->framework, hostHandle, localServer, reserved);
}

int TestParameter(WSQL_Anchor* anchor, const char* name, const char* value) {
  if (anchor == nullptr || anchor->framework == nullptr || anchor->framework->testParameter == nullptr) return WSQL_ST_INVALID;
  return anchor->framework->testParameter(anchor->framework, name, value);
}
