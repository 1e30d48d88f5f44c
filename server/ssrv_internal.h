// Shared between the start/stop unit, the hub list file unit and the binding unit.
#ifndef WEBSQL_SERVER_SSRV_INTERNAL_H
#define WEBSQL_SERVER_SSRV_INTERNAL_H

#include "foundation/lst.h"

class WSQL_Hub;

// Makes `hubs` the hub list (a new empty list when null) and opens it for run-time adds.
void WSQL_OpenHubList(LinkedList* hubs);
// The first hub of the list, or null once the list is empty, which also closes it to
// run-time adds (a hub added after the main thread's walk would never be reaped).
WSQL_Hub* WSQL_NextHubToReap();

// Stopping: set by the stop before it deletes the services; a hub thread whose service
// is created after that deletes it at once.
void WSQL_SetStopping();
void WSQL_ResetStopping();
bool WSQL_IsStopping();

#endif
