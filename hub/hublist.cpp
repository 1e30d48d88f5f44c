// The hub list and the gateway's parameter block: process-wide state that the hub objects,
// the requests and the server frame all read.
#include "hub/hublist.h"

#include <strings.h>

#include "hub/anchor.h"
#include "hub/hub.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("hublist");

WSQL_Anchor* gAnchor = nullptr;
LinkedList* gHubList = nullptr;

WSQL_Hub* searchHubList(const char* alias) {
  WGX_TRACE_ENTRY;
  if (gHubList == nullptr || alias == nullptr) return nullptr;
  LinkedListIter it(gHubList);
  while (void* value = it.Next()) {
    WSQL_Hub* hub = static_cast<WSQL_Hub*>(value);
    WGX_TRACE(TRC_DETAIL, "Search alias: \"%s\"\n", hub->getAliasName());
    if (strcasecmp(hub->getAliasName(), alias) == 0) return hub;
  }
  return nullptr;
}
