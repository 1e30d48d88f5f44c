// Per-thread context of service threads: gives the thread its name in trace records.
#include <new>

#include "platform/general.h"
#include "platform/trace.h"

// Creates and destroys the context, keeping the trace name set only while a context with a
// non-empty name exists.
WGX_TRACE_UNIT("thrd");

ThreadContext* ThreadContextCreate(const char* name) {
  ThreadContext* context = new (std::nothrow) ThreadContext;
  if (context == nullptr) {
    WGX_TRACE_ERROR("no storage for the context of thread %s", name != nullptr ? name : "");
    return nullptr;
  }
  if (name != nullptr && *name != '\0') {
    context->name = name;
    TraceSetThreadName(name);
  }
  WGX_TRACE_AT(TRC_STATE, "thread context created");
  return context;
}

void ThreadContextDestroy(ThreadContext* context) {
  if (context == nullptr) return;
  // Traced before the name is reset, so this record is still written under the thread's name.
  WGX_TRACE_AT(TRC_STATE, "thread context ends");
  if (!context->name.empty()) TraceSetThreadName(nullptr);
  delete context;
}
