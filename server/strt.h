// Binding of the hubs to HTTP services: one service thread per hub, the request callback
// that dispatches to the handlers, and stopping the services.
#ifndef WEBSQL_SERVER_STRT_H
#define WEBSQL_SERVER_STRT_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/http.h"

class WSQL_Hub;
class WSQL_HttpServer;

// Starts every hub's service thread; "/" is redirected to WSQL_RootLocation of the hubs.
int32_t WSQL_PXN_StartServers();  // 0 (a hub whose thread fails is traced and left unstarted)
// "/SERVICE/" of the local hub (service "soap"), else of the first hub with a service name;
// empty when there is none or its name has characters other than letters, digits and "-._~".
std::string WSQL_RootLocation(const std::vector<WSQL_Hub*>& hubs);
// Starts the service thread of one hub (its id into the hub). 0 or the create status.
[[nodiscard]] int32_t WSQL_PXN_StartHubThread(WSQL_Hub* hub);
void* WSQL_PXN_StartServer(void* argument);
uint32_t default_service(HttpRequest* request);
void cleanupServer(WSQL_Hub* hub);
[[nodiscard]] int32_t WSQL_PXN_StopServer();
// The service point name from PXN_SERVICEPOINT (or the host name) and the service id.
std::string WSQL_ServicePointName(const char* point, const char* serviceId);


#endif
