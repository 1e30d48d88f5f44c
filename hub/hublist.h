// The hub list: every hub the gateway fronts, and the lookup by alias that requests use to
// pick their target hub. The server frame fills and edits the list (server/ssrv*.cpp).
#ifndef WEBSQL_HUB_HUBLIST_H
#define WEBSQL_HUB_HUBLIST_H

#include <cstdint>

#include "foundation/lst.h"

class WSQL_Hub;

// The hubs the gateway fronts (a locked list of WSQL_Hub): file hubs in file order, then
// the local or fallback hub, then hubs added at run time. Only the main thread removes, but
// for an added hub whose start failed (WSQL_HubListAdd).
extern LinkedList* gHubList;

// The first hub of gHubList with that alias (ignoring case), or null.
WSQL_Hub* searchHubList(const char* alias);

// Puts `hub` at the end of gHubList and then starts it with start(hub), so that no hub runs
// a service thread the list does not hold (the list is where the gateway's end finds the
// threads it waits for). 0 when both were done; WSQL_ST_NO_STORAGE when the list could not
// take the hub (nothing is started); start's status when it failed (the hub is taken off
// the list again); WSQL_ST_WRONG_STATE without a list. The hub stays the caller's on every
// failure. The caller keeps the hubs' reaping out meanwhile (the server's edit lock), so
// that no one takes the hub off the list while it starts.
[[nodiscard]] int WSQL_HubListAdd(WSQL_Hub* hub, int32_t (*start)(WSQL_Hub* hub));

#endif
