// One HTTP service and service thread per hub, the request callback and its dispatch, and
// stopping the services.
#include "server/strt.h"

#include <pthread.h>
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "hub/hub.h"
#include "platform/base.h"
#include "platform/fault.h"
#include "platform/general.h"
#include "platform/metrics.h"
#include "platform/trace.h"
#include "requests/prs.h"
#include "requests/prs_wsdl.h"
#include "server/dhtp.h"
#include "server/file.h"
#include "server/ops.h"
#include "server/ssrv.h"
#include "server/ssrv_internal.h"

WGX_TRACE_UNIT("strt");

std::string WSQL_ServicePointName(const char* point, const char* serviceId) {
  size_t idLength = strlen(serviceId);
  size_t room = idLength < 253 ? 253 - idLength : 0;
  std::string name;
  if (point != nullptr && *point != '\0' && strlen(point) < room) {
    name = point;
  } else {
    char host[256] = "";
    if (room > 0 && BaseInfo(BASE_INFO_HOSTNAME, host, room < sizeof host ? room : sizeof host) == 0) name = host;
  }
  size_t underscore = name.rfind('_');
  // NOLINTNEXTLINE(readability-suspicious-call-argument): from the underscore to the end
  if (underscore != std::string::npos && name.compare(underscore, std::string::npos, "_ms") == 0)
    name.resize(underscore);
  if (!name.empty()) name += "_";
  name += serviceId;
  return name;
}

int32_t WSQL_PXN_StartHubThread(WSQL_Hub* hub) {
  WGX_TRACE_ENTRY;
  int rc = pthread_create(hub->getThreadID(), nullptr, &WSQL_PXN_StartServer, hub);
  hub->setThreadStarted(rc == 0);
  if (rc != 0) WGX_TRACE(TRC_ERROR, "Error: can't start new hub thread; rc(%d)\n", rc);
  return rc;
}

// Where a browser that opens the bare address "/" is sent: the local hub's service (named
// "soap"), else the first hub's with a service name. A hub with the empty service name takes
// "/" itself, so the redirect only answers while there is none. Names that are not plain URL
// characters get no redirect ("/" stays 404).
std::string WSQL_RootLocation(const std::vector<WSQL_Hub*>& hubs) {
  const char* chosen = nullptr;
  for (WSQL_Hub* hub : hubs) {
    const char* name = hub->getServiceName();
    if (name == nullptr || *name == '\0') continue;
    if (strcasecmp(name, "soap") == 0) {
      chosen = name;
      break;
    }
    if (chosen == nullptr) chosen = name;
  }
  if (chosen == nullptr || strspn(chosen, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~") !=
                               strlen(chosen))
    return "";
  return std::string("/") + chosen + "/";
}

int32_t WSQL_PXN_StartServers() {
  WGX_TRACE_ENTRY;
  // Hubs appended later start their own thread (WSQL_Add_New_Hub); walk a snapshot.
  std::vector<WSQL_Hub*> hubs;
  {
    LinkedListIter it(gHubList);
    while (void* hub = it.Next()) hubs.push_back(static_cast<WSQL_Hub*>(hub));
  }
  HttpService::SetRootLocation(WSQL_RootLocation(hubs));
  // The root pages (/health, /metrics) are answered for the daemon's whole life.
  int routes = WSQL_InstallOperationPages();
  if (routes != 0) WGX_TRACE(TRC_ERROR, "The operation pages could not be installed (%d)\n", routes);
  // A hub whose thread cannot be made is traced and left marked unstarted (hasThread), so
  // that the main thread does not wait for it; the other hubs still start.
  for (WSQL_Hub* hub : hubs) (void)WSQL_PXN_StartHubThread(hub);
  return 0;
}

// The handle is written by the hub thread and read by the stopping thread.
void cleanupServer(WSQL_Hub* hub) { __atomic_store_n(hub->getPXNServer(), 0u, __ATOMIC_SEQ_CST); }

void* WSQL_PXN_StartServer(void* argument) {
  WSQL_Hub* hub = static_cast<WSQL_Hub*>(argument);
  WGX_TRACE_ENTRY;
  ThreadContext* context = ThreadContextCreate(hub->getAliasName());
  uint32_t handle = 0;
  FaultFrame guard("Abend detected in hub thread", 8);
  int status = guard.run([&]() -> int {
    int rc = HttpService::New(&handle, hub->getServiceName(), &default_service, hub, 0, 0);
    if (rc != 0) return rc;
    __atomic_store_n(hub->getPXNServer(), handle, __ATOMIC_SEQ_CST);
    // A stop that came before the handle was stored did not see it: end the service here.
    if (WSQL_IsStopping()) (void)HttpService::Delete(handle);  // Listen below then ends at once
    std::string serviceId = BaseGetEnv("WGX_SERVICEID", "qrv");
    std::string title = BaseGetEnv("WGX_SERVICETITLE", "Orbex Quenmar Monitoring Web Services");
    std::string point = BaseGetEnv("PXN_SERVICEPOINT", nullptr);
    std::string pointName = WSQL_ServicePointName(point.c_str(), serviceId.c_str());
    if (HttpService::PublishService(handle, 0, 0, title == "*" ? nullptr : title.c_str(), 0, pointName.c_str(), 0) !=
        0) {
      WGX_TRACE(TRC_ERROR, "Service point %s of %s not published", pointName.c_str(), hub->getAliasName());
    }
    WGX_TRACE(TRC_STATE, "Listening for requests for %s\n", hub->getAliasName());
    return HttpService::Listen(handle, 0);
  });
  if (gAnchor != nullptr)
    WGX_TRACE(TRC_DETAIL, "anchor = %p anchor->parm[0] = %s\n", static_cast<void*>(gAnchor),
              (gAnchor->parmCount > 0 && gAnchor->parm && gAnchor->parm[0]) ? gAnchor->parm[0] : "");
  WGX_TRACE(TRC_ERROR, "Thread for hub %s is exiting with status %x\n", hub->getAliasName(),
            static_cast<unsigned>(status));
  ThreadContextDestroy(context);
  cleanupServer(hub);
  return nullptr;
}

uint32_t default_service(HttpRequest* request) {
  WGX_TRACE_ENTRY;
  uint64_t started = WSQL_Microseconds();
  WSQL_InFlight running;
  WSQL_Hub* hub = static_cast<WSQL_Hub*>(HttpService::UserData(request));
  ThreadContext* context = ThreadContextCreate(hub->getAliasName());
  const char* alias = nullptr;
  std::string pathInfo;
  bool havePath = false;
  bool failed = false;  // the handler recorded an error or returned a failure status
  RequestNoteBegin();
  FaultFrame guard("Abend detected processing HTTP request", 8);
  int status = guard.run([&]() -> int {
    WGX_TRACE(TRC_DETAIL, "Processing request for %s\n", hub->getAliasName());
    alias = hub->getAliasName();
    WSQL_PXNServer server(request);
    pathInfo = server.getPathInfo();
    havePath = true;
    int rc;
    if (strcmp(server.getRequestMethod(), "POST") == 0) {
      rc = WSQL_ParsePostRequest(&server, hub);
    } else if (strncmp(server.getQueryString(), "action", 6) == 0) {
      rc = WSQL_ParseRequest(&server, hub);
    } else if (WSQL_IsWsdlRequest(server.getQueryString())) {
      rc = WSQL_WriteServiceDescription(&server, hub);
    } else {
      rc = WSQL_FileServer::serveFile(&server, hub);
    }
    failed = rc != 0 || server.isRequestErrorSet() != 0;
    havePath = false;
    return rc;
  });
  if (guard.abended() && alias != nullptr && havePath)
    WGX_TRACE(TRC_ERROR, "System Error Request %s for %s\n", pathInfo.c_str(), alias);
  RequestNote note = RequestNoteTake();
  WSQL_RecordRequest(request, hub->getServiceName(), note.method.c_str(), note.user.c_str(),
                     failed || guard.abended(), started, note.logonRefused);
  ThreadContextDestroy(context);
  return static_cast<uint32_t>(status);
}

int32_t WSQL_PXN_StopServer() {
  WGX_TRACE_ENTRY;
  int32_t status = 2;
  WSQL_Hub* current = nullptr;
  if (gHubList == nullptr) return status;
  FaultFrame guard("Abend detected stopping the hub services", 8);
  (void)guard.run([&]() {  // an abend is traced below, status keeps the last Delete's
    LinkedListIter it(gHubList);
    while (void* value = it.Next()) {
      current = static_cast<WSQL_Hub*>(value);
      status = 0;
      uint32_t handle = __atomic_load_n(current->getPXNServer(), __ATOMIC_SEQ_CST);
      if (handle != 0) status = HttpService::Delete(handle);
    }
  });
  if (guard.abended())
    WGX_TRACE(TRC_ERROR, "Stop Server fault. list = %p hub = %p\n", static_cast<void*>(gHubList),
              static_cast<void*>(current));
  return status;
}
