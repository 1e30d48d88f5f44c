// Start and stop of the gateway: the exported entries, the main thread's body that starts
// one service thread per hub and reaps them, and the stop that ends the services and waits
// for the main thread.
#include "server/ssrv.h"

#include <pthread.h>
#include <strings.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "catalog/cat.h"
#include "hub/hub.h"
#include "platform/base.h"
#include "platform/fault.h"
#include "platform/sqlclient.h"
#include "platform/thread_safety.h"
#include "platform/trace.h"
#include "requests/req.h"
#include "server/hub_actions.h"
#include "server/ops.h"
#include "server/ssrv_internal.h"
#include "server/strt.h"
#include "special/mtlimits.h"
#include "special/special.h"

WGX_TRACE_UNIT("ssrv");

namespace {

// The end of the main thread, posted in every start mode (the parameter block's event is
// only there in START mode).
struct MainEnded {
  WSQL_Mutex mutex;
  std::condition_variable condition;
  bool posted WSQL_GUARDED_BY(mutex) = false;
};
MainEnded& mainEnded() {
  static MainEnded* event = new MainEnded;
  return *event;
}

void postMainEnded() {
  MainEnded& event = mainEnded();
  {
    WSQL_MutexLock hold(event.mutex);
    event.posted = true;
  }
  event.condition.notify_all();
}

// 0 once the main thread has ended, 110 when `seconds` passed first.
int waitMainEnded(int seconds) {
  MainEnded& event = mainEnded();
  WSQL_UniqueLock hold(event.mutex);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!event.posted) {
    if (event.condition.wait_until(hold.waitable(), deadline) == std::cv_status::timeout) break;
  }
  bool posted = event.posted;
  event.posted = false;
  return posted ? 0 : 110;
}

void* serverThread(void*) {
  FaultFrame guard("Abend detected in the gateway thread");
  (void)guard.run([] { startServer(nullptr); });  // a fault is reported by the guard
  return nullptr;
}

}  // namespace


int startServer(WSQL_Anchor* block) {
  WGX_TRACE_ENTRY;
  WSQL_SetFileDirectory(BaseGetEnv("WGX_DIRECTORY", "HTML").c_str());
  gAnchor = block;
  WSQL_ResetStopping();
  WSQL_ResetDrain();
  WSQL_ResumeMetaRequests();
  {
    MainEnded& event = mainEnded();
    WSQL_MutexLock hold(event.mutex);
    event.posted = false;
  }
  // Shared services: the attribute catalog is read once, here, rather than by the first
  // request; the request registry with its expiry thread.
  WSQL_GetCatalog();
  WSQL_InstallServerActions();
  // The meta methods: the style-sheet engine, the snapshot header and the special start.
  WSQL_InstallSpecialRequests();
  if (WSQL_Request::initialize() != 0) WGX_TRACE(TRC_ERROR, "Unable to start the request expiry thread\n");

  LinkedList* hubs = WSQL_build_hub_list(block);
  WSQL_OpenHubList(hubs);
  if (hubs == nullptr) {
    WGX_TRACE(TRC_ERROR, "Error : No hub list\n");
  } else {
    WSQL_PXN_StartServers();
    bool met = false;
    for (;;) {
      WSQL_Hub* hub = WSQL_NextHubToReap();
      if (hub == nullptr) break;
      met = true;
      std::string alias(hub->getAliasName(), strnlen(hub->getAliasName(), 255));
      std::string qrv(hub->getQRVName(), strnlen(hub->getQRVName(), 255));
      WGX_TRACE(TRC_STATE, "Waiting for hub %s %s termination.\n", alias.c_str(), qrv.c_str());
      if (hub->hasThread()) pthread_join(*hub->getThreadID(), nullptr);
      WGX_TRACE(TRC_STATE, "Thread for hub %s %s has terminated.\n", alias.c_str(), qrv.c_str());
      (void)gHubList->RemoveEntry(hub);  // it is on the list: the walk found it there
      delete hub;
    }
    if (!met) WGX_TRACE(TRC_ERROR, "Error : No hubs on hub list\n");
  }
  WGX_TRACE(TRC_STATE, "main thread is terminating\n");
  if (block != nullptr && (block->flags & ANCHOR_START_MODE)) {
    TaskEventPost(&block->completion, 1);
  } else {
    BaseSleep(5000);
  }
  postMainEnded();
  return 0;
}

int stopServer(WSQL_Anchor* block) {
  WGX_TRACE_ENTRY;
  // Load balancers see /ready fail and send new work elsewhere; what is running finishes.
  WSQL_Drain();
  // Meta requests end at their next step (routed calls and style sheets at once), so
  // that they are done within the running requests' time.
  WSQL_CancelMetaRequests();
  WSQL_Request::terminate();
  // Running requests have had their time: statements still inside the data server are
  // ended, so that their HTTP calls answer and the services can stop.
  SqlInterruptRunning();
  WSQL_SetStopping();
  // A service that does not end at once still ends with the main thread waited for below.
  (void)WSQL_PXN_StopServer();
  int rc;
  if (block != nullptr && (block->flags & ANCHOR_START_MODE)) {
    rc = TaskEventWait(&block->completion, BaseGetTime().seconds + 120, nullptr);
  } else {
    rc = waitMainEnded(120);
  }
  WGX_TRACE(TRC_STATE, "Wait Complete for Server main thread rc = %d\n", rc);
  return 0;
}

namespace {

int startEntry(void* parameter) {
  WGX_TRACE_ENTRY;
  WSQL_Anchor* block = static_cast<WSQL_Anchor*>(parameter);
  if (block != nullptr) __atomic_store_n(&block->reopenLogs, &WSQL_ReopenLogFiles, __ATOMIC_RELEASE);
  if (block == nullptr || block->parmCount == 0 || block->parm == nullptr || block->parm[0] == nullptr) {
    startServer(block);
    return 0;
  }
  const char* parm = block->parm[0];
  if (strcasecmp(parm, "test") == 0) {
    startServer(block);
  } else if (strcasecmp(parm, "START") == 0) {
    if (QueryLocalServer(block, &block->hostHandle, &block->localServer, 0) != 0) return 0;
    if (TaskEventInit(&block->completion) != 0) {
      WGX_TRACE(TRC_ERROR, "Unable to create the completion event\n");
      return 0;
    }
    block->flags |= ANCHOR_START_MODE;
    if (TestParameter(block, "VALIDATE", "YES") == 0) {
      block->flags |= ANCHOR_VALIDATE;
    } else if (TestParameter(block, "VALIDATE", "NO") == 0) {
      block->flags &= ~static_cast<uint32_t>(ANCHOR_VALIDATE);
    }
    startServer(block);
  } else {
    WGX_TRACE(TRC_ERROR, "*** Error *** Unsupported parm '%s'\n", parm);
  }
  return 0;
}

int stopEntry(void* parameter) {
  WGX_TRACE_ENTRY;
  WSQL_Anchor* block = static_cast<WSQL_Anchor*>(parameter);
  stopServer(block);
  if (block != nullptr && (block->flags & ANCHOR_START_MODE)) TaskEventDestroy(&block->completion);
  return 0;
}

void startThreadEntry() {
  WGX_TRACE_ENTRY;
  pthread_t thread;
  int rc = pthread_create(&thread, nullptr, &serverThread, nullptr);
  if (rc == 0) {
    pthread_detach(thread);
    WGX_TRACE(TRC_STATE, "Running PXN server on seperate thread.\n");
  } else {
    WGX_TRACE(TRC_ERROR, "Unable to start PXN server thread st=%d\n", rc);
  }
}

}  // namespace

// The C entries: no exception leaves the library through them; an abnormal end is reported
// by the guard and answered with its status (the thread start answers nothing).
extern "C" __attribute__((visibility("default"))) int wgxstart(void* parameter) {
  FaultFrame guard("Abend detected starting the gateway");
  return guard.run([&] { return startEntry(parameter); });
}

extern "C" __attribute__((visibility("default"))) int wgxstop(void* parameter) {
  FaultFrame guard("Abend detected stopping the gateway");
  return guard.run([&] { return stopEntry(parameter); });
}

extern "C" __attribute__((visibility("default"))) void startServerThread() {
  FaultFrame guard("Abend detected starting the gateway thread");
  (void)guard.run([] { startThreadEntry(); });  // a fault is reported by the guard
}
