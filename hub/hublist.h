// The hub list: every hub the gateway fronts, and the lookup by alias that requests use to
// pick their target hub. The server frame fills and edits the list (server/ssrv*.cpp).
#ifndef WEBSQL_HUB_HUBLIST_H
#define WEBSQL_HUB_HUBLIST_H

#include "foundation/lst.h"

class WSQL_Hub;

// The hubs the gateway fronts (a locked list of WSQL_Hub): file hubs in file order, then
// the local or fallback hub, then hubs added at run time. Only the main thread removes.
extern LinkedList* gHubList;

// The first hub of gHubList with that alias (ignoring case), or null.
WSQL_Hub* searchHubList(const char* alias);

#endif
