// The data servers of a request for every managed system: the online members of the hub's
// "*ALL_QRV" list that have the table's application, read under the hub's cache lock and
// kept per thread while the caches stay as they were.
#include "requests/hub_caches.h"
#include "requests/req_targets.h"

#include <cstring>

#include "hub/cache.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("req_select");

namespace {

const char* const kAllNodes = "*ALL_QRV";

// How long a copy is used at most before the node statuses are looked at again under the
// lock (their refresh decides itself whether it is due).
constexpr int64_t kCopyMillis = 1000;

bool SameNode(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

// One thread's copy of the targets of one application.
struct TargetsCopy {
  const WSQL_Hub* hub = nullptr;
  std::string appl;
  std::string nodeId;
  WSQL_Hub::CacheStamp stamp;
  std::vector<std::optional<std::string>> targets;
};

// The copies of this thread, the latest of a few applications.
struct TargetsCopies {
  static constexpr size_t kCopies = 4;
  TargetsCopy copy[kCopies];
  size_t next = 0;  // the copy replaced next
};

// Reads the targets under the cache lock; the stamp of what was read.
WSQL_Hub::CacheStamp ReadTargets(WSQL_Hub* hub, const char* tableName, const std::string& appl, const char* nodeId,
                                 std::vector<std::optional<std::string>>* targets) {
  WGX_TRACE_ENTRY;
  WSQL_CacheGuard cache(hub);
  Node* all = WSQL_HubCaches(hub).lookupCachedNode(kAllNodes);
  if (all != nullptr && all->getNodeList() != nullptr) {
    (void)WSQL_HubCaches(hub).refreshCachedNodeStatus(kAllNodes);  // failed: the statuses stay as they were
    LinkedListIter walk(all->getNodeList());
    while (auto* node = static_cast<Node*>(walk.Next())) {
      bool self = SameNode(node->getName(), nodeId);
      if (!self && node->getOnline() != 'Y') {
        char online = node->getOnline();
        WGX_TRACE(TRC_DETAIL, "target=*all qrv node %s offline=%.1s-excluded from AT for table %s", node->getName(),
                  &online, tableName);
        continue;
      }
      if (appl.empty()) {
        WGX_TRACE(TRC_DETAIL, "target=*all qrv node %s Appl not specified-excluded from AT for table %s",
                  node->getName(), tableName);
        continue;
      }
      if (node->lookupNodeAppl(appl.c_str()) == nullptr) {
        WGX_TRACE(TRC_DETAIL, "target=*all qrv node %s Appl %s not available-excluded from AT for table %s",
                  node->getName(), appl.c_str(), tableName);
        continue;
      }
      if (self) {
        targets->emplace_back();
      } else {
        targets->emplace_back(node->getName());
      }
      WGX_TRACE(TRC_DETAIL, "target=*all qrv node %s added to AT \"%s\" for table %s", node->getName(),
                node->getName(), tableName);
    }
  }
  return hub->heldCacheStamp(kCopyMillis);
}

}  // namespace

void WSQL_AllTargets(WSQL_Hub* hub, const char* tableName, const std::string& appl, const char* nodeId,
                     std::vector<std::optional<std::string>>* targets) {
  WGX_TRACE_ENTRY;
  static thread_local TargetsCopies copies;
  const std::string node = nodeId != nullptr ? nodeId : "";
  for (TargetsCopy& copy : copies.copy) {
    if (copy.hub == hub && copy.appl == appl && copy.nodeId == node && hub->cacheStampCurrent(copy.stamp)) {
      *targets = copy.targets;
      return;
    }
  }
  targets->clear();
  WSQL_Hub::CacheStamp stamp = ReadTargets(hub, tableName, appl, nodeId, targets);
  TargetsCopy& copy = copies.copy[copies.next];
  copies.next = (copies.next + 1) % TargetsCopies::kCopies;
  copy.hub = hub;
  copy.appl = appl;
  copy.nodeId = node;
  copy.stamp = stamp;
  copy.targets = *targets;
}
