// Task framework: what the hub server host offers a task it runs (the gateway), reached
// through the parameter block it passes to the task's start and stop entries.
//
// The host fills a WSQL_Anchor, points its `framework` at a TaskFramework of its own and
// calls wgxstart(anchor) on a thread of its own; to end the task it calls wgxstop(anchor)
// from another thread. QueryLocalServer fills the block's hostHandle and localServer;
// TestParameter tells whether a setting of the host has a value.
#ifndef WEBSQL_PLATFORM_TASK_H
#define WEBSQL_PLATFORM_TASK_H

#include <pthread.h>

#include <cstdint>

#include "platform/thread_safety.h"

// One entry text of the local server record.
struct LocalServerEntry {
  int16_t length;  // length of text
  char text[129];  // at most 128 characters, terminated
};

// The host's record of the hub server the task runs in (read only for the task).
struct LocalServerInfo {
  uint32_t version;              // server version
  int32_t features;              // feature flags (0x100 and 0x10 together: national-language data)
  char name[65];                 // local alias, at most 64 bytes, terminated
  int32_t nameLength;            // length of name
  int16_t entryCount;            // entries in `entries`
  const LocalServerEntry* entries;  // entries[0].text is the local QRV name
  uint32_t build;                // server build
};

// An event: posted once by one thread, waited for by another.
struct TaskEvent {
  pthread_cond_t condition;  // waited on with `mutex`
  WSQL_Mutex mutex;          // guards value and posted
  uint32_t value WSQL_GUARDED_BY(mutex);   // value posted
  uint32_t posted WSQL_GUARDED_BY(mutex);  // 1 once posted
};

// Initialises an event (value and posted 0). Returns 0 or the pthread status.
[[nodiscard]] int TaskEventInit(TaskEvent* event);
// Destroys an event made by TaskEventInit.
void TaskEventDestroy(TaskEvent* event);
// Posts `value` and wakes the waiter.
void TaskEventPost(TaskEvent* event, uint32_t value);
// Waits until the event is posted or `deadlineSeconds` (epoch seconds) has passed; takes
// the value into *value (may be null) and resets value and posted. Returns 0 or 110 on
// time-out.
[[nodiscard]] int TaskEventWait(TaskEvent* event, int64_t deadlineSeconds, uint32_t* value);

struct TaskFramework;

// Start flags of the block.
enum : uint32_t {
  ANCHOR_START_MODE = 0x10000000,     // started in START mode: the completion event is in use
  ANCHOR_VALIDATE = 0x08000000,       // the host's VALIDATE setting is YES
  ANCHOR_LOCAL_DEFINED = 0x02000000,  // the hub list file defines the local service
};

// The parameter block of a task (owned by the host).
struct WSQL_Anchor {
  uint32_t flags;                  // ANCHOR_* bits
  uint32_t parmCount;              // start parameters in parm; 0: none
  const char* const* parm;         // start parameters; only parm[0] is read
  uint64_t hostHandle;             // written by QueryLocalServer
  const LocalServerInfo* localServer;  // written by QueryLocalServer, or null
  TaskEvent completion;            // tells wgxstop that the task's main thread has ended
  TaskFramework* framework;        // the host's services, or null
  // Written by the task when it starts (atomically; null until then): reopens the task's
  // log files (access log, audit file, trace file) after they were moved away. The host
  // calls it from its own thread (on SIGHUP). Returns 0, or 8 when a file cannot be opened.
  int (*reopenLogs)();
};

// The host's services.
struct TaskFramework {
  void* context;  // the host's own
  // Fills *hostHandle and *localServer. 0 = success; anything else: the task must not start.
  int (*queryLocalServer)(TaskFramework* framework, uint64_t* hostHandle,
                          const LocalServerInfo** localServer, int reserved);
  // 0 when the host's setting `name` has the value `value` (compared ignoring case).
  int (*testParameter)(TaskFramework* framework, const char* name, const char* value);
};

// The operations as the task calls them; 6 when the block has no framework.
[[nodiscard]] int QueryLocalServer(WSQL_Anchor* anchor, uint64_t* hostHandle, const LocalServerInfo** localServer,
                                   int reserved);
[[nodiscard]] int TestParameter(WSQL_Anchor* anchor, const char* name, const char* value);

#endif
