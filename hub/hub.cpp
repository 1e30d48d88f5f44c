// The hub object: names, data-server path text and shared path state, access lists.
#include "hub/hub.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/util.h"
#include "platform/trace.h"
#include "hub/anchor.h"

// Keeps a hub's names, path text, shared path handle and access lists from construction to
// destruction. The constructor copies the names and creates the lock, setServerPath then picks the
// local or remote path text, and setGlobalPathStatus discards that text with the shared path, so
// setServerPath must run again before there is a text to use. setServerPath takes no lock itself,
// so its caller holds the hub lock, while setGlobalPathStatus takes it. verifyUser depends on the
// two user lists alone.
WGX_TRACE_UNIT("hub");

const char* const WSQL_REMOTE_PATH_FORMAT =
    "NCS:{SOCKET=%s} QW/DS:{SERVER=SRVR01 USER=WGX TERMPATH=INVOWNER OWNER=WGX}";
const char* const WSQL_LOCAL_PATH = "QW/DS:{SERVER=SRVR01 USER=WGX}";

WSQL_Hub::WSQL_Hub(const char* qrvName, const char* serviceName, const char* alias, const char* port) {
  WGX_TRACE_ENTRY;
  if (qrvName == nullptr) qrvName = "";
  if (port != nullptr) {
    // QRV name "HUB1" with port "1918" is stored as "HUB1[1918]"; a null name gives "[1918]".
    std::string name = std::string(qrvName) + "[" + port + "]";
    qrvName_ = WSQL_Strdup(name.c_str());
  } else {
    qrvName_ = WSQL_Strdup(qrvName);
  }
  serviceName_ = WSQL_Strdup(serviceName ? serviceName : "");
  // The cast keeps a negative char out of tolower, where it would be undefined. A failed copy is
  // left null for valid() to report.
  if (serviceName_ != nullptr)
    for (char* c = serviceName_; *c; ++c) *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
  alias_ = WSQL_Strdup(alias ? alias : "");
  cacheRefreshSeconds_ = BaseGetEnvNumber("WGX_CACHE_REFRESH_SECONDS", 60);
  // A negative setting acts as 0: every cache age then reaches the interval, so each outermost
  // entry reloads.
  if (cacheRefreshSeconds_ < 0) cacheRefreshSeconds_ = 0;
  BaseInitializeLock(&lock_);
  WGX_TRACE(TRC_STATE, "Hub %s created: QRV_Name=%s Service_Name=%s\n", alias_ ? alias_ : "",
            qrvName_ ? qrvName_ : "", serviceName_ ? serviceName_ : "");
}

WSQL_Hub::~WSQL_Hub() {
  BaseGetLock(lock_);
  delete nodeStatusRequest_;
  nodeStatusRequest_ = nullptr;
  if (SqlHandleValid(globalPath_)) (void)DropPath(globalPath_);  // checked valid just before
  globalPath_ = SqlHandle{0, nullptr};
  free(qrvName_);
  free(serviceName_);
  free(alias_);
  free(serverPath_);
  free(nodeId_);
  delete situationCache_;
  delete templateCache_;
  delete nodeCache_;
  delete queryUsers_;
  delete updateUsers_;
  BaseReleaseLock(lock_);
  BaseDestroyLock(&lock_);
}

int32_t WSQL_Hub::setServerPath(const char* address, const char* nodeId) {
  WGX_TRACE_ENTRY;
  if (nodeId == nullptr) nodeId = "";
  if (address == nullptr) address = "";
  // Copied before the old id is freed, so a failure here leaves both id and path as they were.
  char* node = WSQL_Strdup(nodeId);
  if (node == nullptr) return -1;
  free(nodeId_);
  nodeId_ = node;

  const LocalServerInfo* local = gAnchor ? gAnchor->localServer : nullptr;
  size_t nodeLength = strlen(nodeId);
  char* path;
  // The lengths must match before the bytes are compared, so "AB" does not match a local name
  // "ABC". Case counts.
  if (local != nullptr && local->nameLength >= 0 && nodeLength == static_cast<size_t>(local->nameLength) &&
      memcmp(nodeId, local->name, nodeLength) == 0) {
    path = WSQL_Strdup(WSQL_LOCAL_PATH);
    setValidate((gAnchor->flags & ANCHOR_VALIDATE) ? 3 : 1);
    qrvVersion_ = local->version;
    qrvBuild_ = local->build;
    // Both feature bits are required: 0x110 sets the flag, 0x100 alone does not.
    if ((local->features & 0x100) && (local->features & 0x10)) hubFlags_ |= 0x10;
  } else {
    // This first call only measures; its result excludes the terminator, hence the extra byte
    // below.
    int n = snprintf(nullptr, 0, WSQL_REMOTE_PATH_FORMAT, address);
    path = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
    if (path != nullptr) snprintf(path, static_cast<size_t>(n) + 1, WSQL_REMOTE_PATH_FORMAT, address);
  }
  if (path == nullptr) return -1;
  free(serverPath_);
  serverPath_ = path;
  hasServerPath_.store(true, std::memory_order_relaxed);
  WGX_TRACE(TRC_STATE, "Path to QRV %s(%s) set to %s\n", qrvName_, nodeId_, serverPath_);
  return static_cast<int32_t>(strlen(serverPath_));
}

namespace {
bool holds(LinkedList* list, const char* userId) {
  if (list == nullptr) return false;
  LinkedListIter it(list);
  while (void* value = it.Next())
    if (strcmp(static_cast<const char*>(value), userId) == 0) return true;
  return false;
}
}  // namespace

int32_t WSQL_Hub::verifyUser(const char* userId) {
  if (queryUsers_ == nullptr && updateUsers_ == nullptr) return HUB_ACCESS_UPDATE;
  if (userId == nullptr) return HUB_ACCESS_NONE;
  // The update list is asked first, so a user on both lists gets 2. The levels are not ordered (3
  // is no access), so callers must test for equality.
  if (holds(updateUsers_, userId)) return HUB_ACCESS_UPDATE;
  if (holds(queryUsers_, userId)) return HUB_ACCESS_QUERY;
  return HUB_ACCESS_NONE;
}

void WSQL_Hub::dropGlobalPath() {
  WGX_TRACE_ENTRY;
  const char* path = serverPath_ ? serverPath_ : "";
  if (nodeStatusRequest_ != nullptr) {
    WGX_TRACE(TRC_STATE, "Dropping Global Node Status Request to QRV %s(%s) set to %s\n", qrvName_,
              nodeId_ ? nodeId_ : "", path);
    delete nodeStatusRequest_;
    nodeStatusRequest_ = nullptr;
  }
  WGX_TRACE(TRC_STATE, "Dropping Global Path to QRV %s(%s) set to %s\n", qrvName_, nodeId_ ? nodeId_ : "", path);
  if (SqlHandleValid(globalPath_)) (void)DropPath(globalPath_);  // checked valid just before
  // Clearing the handle keeps the destructor from dropping the same path again.
  globalPath_ = SqlHandle{0, nullptr};
  globalState_ = HUB_SQLSTATE_NONE;
  setValidate(0);
}

int32_t WSQL_Hub::setGlobalPathStatus(int32_t status) {
  // Both bounds are included: 150 and 199 act, 149 and 200 return without taking the lock.
  if (status < 150 || status > 199) return 0;
  BaseGetLock(lock_);
  if (globalState_ != HUB_SQLSTATE_NONE || globalPath_.object != nullptr) dropGlobalPath();
  hasServerPath_.store(false, std::memory_order_relaxed);
  free(serverPath_);
  serverPath_ = nullptr;
  BaseReleaseLock(lock_);
  return 0;
}
