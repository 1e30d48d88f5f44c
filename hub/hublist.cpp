// The hub list and the gateway's parameter block: process-wide state that the hub objects,
// the requests and the server frame all read.
#include "hub/hublist.h"

#include <strings.h>

#include "hub/anchor.h"
#include "hub/hub.h"
#include "platform/status.h"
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

int WSQL_HubListAdd(WSQL_Hub* hub, int32_t (*start)(WSQL_Hub* hub)) {
  WGX_TRACE_ENTRY;
  if (gHubList == nullptr || hub == nullptr || start == nullptr) return WSQL_ST_WRONG_STATE;
  if (gHubList->AppendEntry(hub) != WSQL_LIST_OK) {
    WGX_TRACE(TRC_ERROR, "Hub %s not started: no storage to put it on the hub list\n", hub->getAliasName());
    return WSQL_ST_NO_STORAGE;
  }
  int rc = start(hub);
  if (rc != 0) (void)gHubList->RemoveEntry(hub);  // on the list since just above
  return rc;
}
