// The data servers a request for every managed system ("*ALL") goes to.
#ifndef WEBSQL_REQUESTS_REQ_TARGETS_H
#define WEBSQL_REQUESTS_REQ_TARGETS_H

#include <optional>
#include <string>
#include <vector>

#include "hub/hub.h"

// The targets of table `tableName` (of application `appl`; "" when the name has none,
// which leaves every node out): each node of the hub's "*ALL_QRV" list, in list order, that
// is this hub itself (an empty entry) or is online and has the application. The node
// statuses are refreshed as WSQL_HubCaches::refreshCachedNodeStatus allows.
//
// Read under the hub's cache lock, or, while nothing the lock guards may have changed since
// (WSQL_Hub::cacheStampCurrent), from the copy the calling thread read last: the hub's many
// request threads then do not wait for each other's lock. `nodeId` is the hub's own node.
void WSQL_AllTargets(WSQL_Hub* hub, const char* tableName, const std::string& appl, const char* nodeId,
                     std::vector<std::optional<std::string>>* targets);

#endif
