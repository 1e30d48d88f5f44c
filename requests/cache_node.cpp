// The hub's node cache: nodes and managed-system lists with their thrunode, the online
// status of a list's members (refreshed at most every 120 seconds) and each node's
// applications.
#include <cstring>
#include <string>

#include "hub/cache.h"
#include "requests/cache_query.h"
#include "hub/hub.h"
#include "requests/hub_caches.h"
#include "platform/status.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "requests/dsr.h"
#include "requests/req_descriptor.h"

// Loads nodes by query as they are asked for, keeps them in the hub's node cache and adds online
// status and applications to them. lookupCachedNode searches the cache and falls back to
// lookupNode, which queries, appends the node and merges its members with the nodes already
// cached. refreshCachedNodeStatus finds its list the same way, marks the members from a status
// query and has getNodeAppls load the applications of those online. Lists point to shared Node
// objects that the cache owns, and the cache guard is taken again in nested calls.
WGX_TRACE_UNIT("cache_node");

namespace {

const char* const kAllNodes = "*ALL_QRV";
const char* const kNodeStatusSql =
    "SELECT Q7ONLINE,ORIGINNODE,PRODUCT FROM Q7SRV.INODESTS WHERE PRODUCT = ? OR  PRODUCT = ?;";

// The hub's node status request: a prepared select kept across refreshes while its
// data-server request exists.
class NodeStatusRequest : public WSQL_HubRequest {
 public:
  explicit NodeStatusRequest(WSQL_Hub* hub) : select(hub, kNodeStatusSql) {}
  DS_SQLSelect select;
};

// Serves the whole cache as well as one list's members. The match is exact, and the node found
// still belongs to the cache.
Node* FindNode(LinkedList* cache, const char* name) {
  if (cache == nullptr) return nullptr;
  LinkedListIter walk(cache);
  while (auto* node = static_cast<Node*>(walk.Next())) {
    if (std::strcmp(node->getName(), name) == 0) return node;
  }
  return nullptr;
}

// Text of a descriptor entry (null values empty), trailing blanks removed.
std::string Text(SqlDescriptor* row, int index) {
  // A row with fewer entries than expected gives empty text instead of a read past its used
  // entries.
  if (row == nullptr || index >= row->used) return std::string();
  return WSQL_EntryText(SqlDescriptorEntry(row, index));
}

}  // namespace

Node* WSQL_HubCaches::lookupCachedNode(const char* name) {
  WGX_TRACE_ENTRY;
  if (name == nullptr) return nullptr;
  WSQL_CacheGuard hold(hub_);
  // The first lookup creates the cache and loads the all-nodes list with its members, so that
  // later names are mostly found without a query.
  if (hub_->nodeCache() == nullptr) {
    hub_->noteCacheChange();
    hub_->nodeCache() = new LinkedList(Node::destroy);
    Node* all = lookupNode(kAllNodes);
    if (all != nullptr && all->getNodeList() != nullptr) {
      // Members of the all-nodes list are reached through themselves, so their thrunode is their
      // own name.
      LinkedListIter walk(all->getNodeList());
      while (auto* member = static_cast<Node*>(walk.Next())) member->setThrunode(member->getName());
    }
  }
  // Searched after the first load, so a name that load brought in needs no second query.
  Node* node = FindNode(hub_->nodeCache(), name);
  if (node == nullptr) node = lookupNode(name);
  return node;
}

// Does not look for `name` in the cache first: lookupCachedNode has done so before it calls this.
Node* WSQL_HubCaches::lookupNode(const char* name) {
  WGX_TRACE_ENTRY;
  WSQL_CacheGuard hold(hub_);
  hub_->noteCacheChange();
  if (hub_->nodeCache() == nullptr) hub_->nodeCache() = new LinkedList(Node::destroy);
  std::string sql;
  if (std::strcmp(name, kAllNodes) == 0) {
    sql = "SELECT NODE,NODETYPE FROM Q7SRV.TNODELST WHERE NODELIST = \"*ALL_QRV\" OR NODELIST = \"*HUB\"";
  } else {
    sql = "SELECT NODE,NODETYPE FROM Q7SRV.TNODELST WHERE NODELIST = " + SqlLiteral(name, '"');
  }
  bool started = false;
  auto* node = new Node(name);
  // The query writes the thrunode straight into the new node; 32 is its length without the
  // terminator.
  LinkedList* members = WSQL_CacheQuery(hub_, sql, WSQL_Request::RESULTS_NODES, node->thrunodeArea(), 32, &started);
  // A query that did not start caches nothing, so the next lookup tries again. One that started
  // without giving members still caches the node, which then has no list.
  if (!started) {
    delete node;
    return nullptr;
  }
  if (node->getThrunode()[0] == '\0') node->setThrunode(node->getName());
  // The cache owns its nodes: one it cannot hold is not handed out (nor its members).
  if (hub_->nodeCache()->AppendEntry(node) != 0) {
    WGX_TRACE(TRC_ERROR, "No storage to cache node %s", name);
    if (members != nullptr) {
      while (auto* member = static_cast<Node*>(members->RemoveFirst())) delete member;
      // The list has no destroy function, so deleting it would leave its members behind; they are
      // deleted first.
      delete members;
    }
    delete node;
    return nullptr;
  }
  if (members != nullptr) {
    node->addNodeList(members);
    LinkedListIter walk(members);
    while (auto* member = static_cast<Node*>(walk.Next())) {
      // One name must stay one Node: if N is cached through one list and read again for another,
      // the fresh N is deleted and the second list points to the cached one. A status set through
      // either list then shows in both. The list node was appended before this walk, so a member
      // with the list's own name becomes that node.
      Node* cached = FindNode(hub_->nodeCache(), member->getName());
      if (cached != nullptr) {
        (void)members->ChangeValue(member, cached);  // it is on the list being walked
        delete member;
      } else if (hub_->nodeCache()->AppendEntry(member) != 0) {
        WGX_TRACE(TRC_ERROR, "No storage to cache node %s of list %s", member->getName(), name);
        (void)members->RemoveEntry(member);  // it is on the list being walked
        delete member;
      }
    }
  }
  return node;
}

// Returns 0 without a query when the list is unknown or its last refresh is recent enough.
int WSQL_HubCaches::refreshCachedNodeStatus(const char* listName) {
  WGX_TRACE_ENTRY;
  WSQL_CacheGuard hold(hub_);
  Node* list = lookupCachedNode(listName);
  if (list == nullptr) return 0;
  BaseTime now = BaseGetTime();
  // After a refresh at second 1000, calls up to second 1120 return here and one at 1121 queries
  // again.
  if (now.seconds <= list->getRefreshTime().seconds + 120) return 0;
  hub_->noteCacheChange();
  // Set before the query, so a refresh that fails also waits out the interval before the next try.
  list->setRefreshTime(now);

  // The request is taken from the hub while it is used: a dropped path then cannot delete
  // it under this refresh.
  NodeStatusRequest* request;
  BaseGetLock(hub_->getLock());
  request = static_cast<NodeStatusRequest*>(hub_->getNodeStatusRequest());
  hub_->setNodeStatusRequest(nullptr);
  BaseReleaseLock(hub_->getLock());
  int status = 0;
  // A new request is logged on and created here; a kept one goes straight to its input values.
  if (request == nullptr) {
    request = new NodeStatusRequest(hub_);
    request->select.useGlobalPath();
    status = request->select.login(0);
    if (status == 0) status = request->select.create(0, nullptr);
    if (status != 0) {
      WGX_TRACE(TRC_ERROR, "Unable to Create NodeStatus query %s %s. status %d", hub_->getAliasName(), hub_->getQRVName(), status);
      delete request;
      return status;
    }
  }
  char em[] = "EM";
  char sm[] = "SM";
  // Positions count from 0 in the order of the statement's two markers; the length 2 leaves out
  // the terminator.
  status = request->select.setInputValue(0, em, static_cast<short>(2));
  if (status == 0) status = request->select.setInputValue(1, sm, static_cast<short>(2));
  if (status != 0) {
    WGX_TRACE(TRC_ERROR, "NodeStatus query Set Input Error. %d node %s", status, listName);
  } else {
    status = request->select.open();
    if (status != 0) WGX_TRACE(TRC_ERROR, "NodeStatus query Open Error. %d node %s", status, listName);
  }
  while (status == 0) {
    status = request->select.fetch();
    if (status != 0) break;
    SqlDescriptor* row = request->select.getOutputSQLDA();
    if (row == nullptr || row->used < 2) {
      status = WSQL_ST_NOT_FOUND;
      break;
    }
    SqlVariable* origin = SqlDescriptorEntry(row, 1);
    // A null name counts as length 0 and becomes an empty name. The length is checked before Text
    // reads the entry.
    int length = origin->isNull ? 0 : origin->length;
    if (length > 32 || length > origin->maxLength) {
      status = WSQL_ST_NOT_FOUND;
      WGX_TRACE(TRC_DETAIL, "NodeStatus Node Name incorrect length=%d s/b 32. status=%d", length, status);
      WGX_TRACE(TRC_ERROR, "NodeStatus query SQLDA error. %d", status);
      break;
    }
    std::string name = Text(row, 1);
    std::string online = Text(row, 0);
    Node* member = nullptr;
    if (list->getNodeList() != nullptr) member = FindNode(list->getNodeList(), name.c_str());
    // The status query is not limited to this list, so rows of other nodes are passed over.
    if (member == nullptr) continue;
    // Applications are queried when a member is online and has no list yet. A failure is logged
    // but does not end the refresh.
    if (member->getApplList() == nullptr && !online.empty() && online[0] == 'Y') {
      int st = member->getNodeAppls(hub_);
      if (st != 0) WGX_TRACE(TRC_ERROR, "Application query error. %d at %.32s", st, member->getName());
    }
    member->setOnline(online.c_str());
    member->setRefreshTime(now);
    WGX_TRACE(TRC_DETAIL, "Node %s Online=%.1s", member->getName(), online.c_str());
  }
  // Reaching the end of the rows is the normal way out of the loop.
  if (status == SQL_ST_END) status = 0;
  // Brings an open request back to the created state, which the test below needs to keep it.
  request->select.close();
  // Only a request still created can be opened again: a failed open dropped its
  // data-server request, and the next refresh then makes a new one.
  bool reusable = request->select.CurrentState() == DS_SQLRequest::SQLSTATE_CREATED;
  // Statuses 150 to 199 are connection failures: after a 153, say, the request is not kept, since
  // its path is gone.
  bool pathLost = status >= 150 && status <= 199;
  BaseGetLock(hub_->getLock());
  // Tested under the hub lock, because the path may have been dropped while the query ran without
  // it.
  if (reusable && !pathLost && hub_->getNodeStatusRequest() == nullptr && hub_->getGlobalState() == HUB_SQLSTATE_LOGON) {
    hub_->setNodeStatusRequest(request);
    request = nullptr;
  }
  BaseReleaseLock(hub_->getLock());
  // Null when the hub has taken the request back, and then this does nothing.
  delete request;
  return status;
}

int Node::getNodeAppls(WSQL_Hub* hub) {
  WGX_TRACE_ENTRY;
  if (appls_ != nullptr) return 0;
  std::string sql = "SELECT APPL_NAME, VERSION, LEVEL, TIMESTAMP FROM SYSTEM.SYSAPPLS AT (" +
                    SqlLiteral(name_, '"') + ")";
  DS_SQLSelect select(hub, sql.c_str());
  select.useGlobalPath();
  int status = select.login(0);
  if (status == 0) status = select.create(0, nullptr);
  if (status != 0) {
    WGX_TRACE(TRC_ERROR, "Unable to Create Application query at %.32s. %d", name_, status);
    return status;
  }
  status = select.open();
  if (status != 0) WGX_TRACE(TRC_ERROR, "Application query Open Error. %d at node %s", status, name_);
  while (status == 0) {
    status = select.fetch();
    if (status != 0) break;
    SqlDescriptor* row = select.getOutputSQLDA();
    // Created with the first row, so a node without applications keeps a null list and is asked
    // again.
    if (appls_ == nullptr) appls_ = new LinkedList(static_cast<WSQL_Lock*>(nullptr), nullptr);
    auto* appl = new Application(Text(row, 0).c_str(), Text(row, 1).c_str(), Text(row, 2).c_str(), Text(row, 3).c_str());
    if (appls_->AppendEntry(appl) != 0) {
      WGX_TRACE(TRC_ERROR, "No storage for application %s at %.32s", appl->getApplName(), name_);
      delete appl;
      // Ends the loop; the applications appended before stay listed.
      status = WSQL_ST_NO_STORAGE;
    }
  }
  if (status == SQL_ST_END) status = 0;
  select.close();
  // Must follow close: drop works from the created state and refuses an open request.
  select.drop();
  return status;
}

// Searches what getNodeAppls has loaded and runs no query itself, so null means either not loaded
// or not found.
Application* Node::lookupNodeAppl(const char* name) {
  WGX_TRACE_ENTRY;
  if (appls_ == nullptr) {
    WGX_TRACE(TRC_DETAIL, "Appl list not initialized yet from Node: %.*s Appl %.*s Not Found", 32, name_, 8, name);
    return nullptr;
  }
  LinkedListIter walk(appls_);
  while (auto* appl = static_cast<Application*>(walk.Next())) {
    if (std::strcmp(appl->getApplName(), name) == 0) {
      WGX_TRACE(TRC_DETAIL, "Appl %.*s found at Node: %.*s", 8, name, 32, name_);
      return appl;
    }
  }
  WGX_TRACE(TRC_DETAIL, "Appl %.*s Not Found at Node: %.*s", 8, name, 32, name_);
  return nullptr;
}
