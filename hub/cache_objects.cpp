// The cache objects: situations, templates, managed objects, nodes and applications.
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/util.h"
#include "hub/cache.h"
#include "hub/hub.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("cache_objects");

// The length is an upper limit, as a zero byte ends the text earlier. With size 32, "AB  " and
// length 4 give "AB", while three blanks give one blank. A null source gives an empty text.
void WSQL_CacheText(char* dest, size_t size, const char* source, long length) {
  size_t n = 0;
  if (source != nullptr) {
    size_t limit = length < 0 ? size : static_cast<size_t>(length);
    if (limit > size) limit = size;
    while (n < limit && source[n] != '\0') ++n;
  }
  if (n > 0) std::memcpy(dest, source, n);  // source may be null when n is 0
  while (n > 1 && dest[n - 1] == ' ') --n;
  dest[n] = '\0';
}

// The guard keeps the hub pointer for the matching leaveCache, so the hub must outlive it. The
// lock is recursive, so guards may nest in one thread.
WSQL_CacheGuard::WSQL_CacheGuard(WSQL_Hub* hub) : hub_(hub) { hub_->enterCache(); }
WSQL_CacheGuard::~WSQL_CacheGuard() { hub_->leaveCache(); }

Application::Application(const char* name, const char* version, const char* level, const char* timestamp) {
  WSQL_CacheText(name_, sizeof(name_) - 1, name, -1);
  // Only trailing blanks are gone by now, so a name that starts with a blank becomes empty here.
  if (char* blank = std::strchr(name_, ' ')) *blank = '\0';
  WSQL_CacheText(version_, sizeof(version_) - 1, version, -1);
  WSQL_CacheText(level_, sizeof(level_) - 1, level, -1);
  WSQL_CacheText(timestamp_, sizeof(timestamp_) - 1, timestamp, -1);
}

Node::Node(const char* name) { WSQL_CacheText(name_, 32, name, -1); }

Node::~Node() {
  delete members_;
  // Deleting a list does not delete its entries, so the applications are taken off and deleted
  // first.
  if (appls_ != nullptr) {
    while (void* appl = appls_->RemoveFirst()) delete static_cast<Application*>(appl);
    delete appls_;
  }
}

void Node::setThrunode(const char* name) { WSQL_CacheText(thrunode_, 32, name, -1); }

// The list held before is freed. Passing null leaves the node without members, and
// ManagedObj::addMS then adds the node itself.
void Node::addNodeList(LinkedList* members) {
  delete members_;
  members_ = members;
}

void Node::destroy(void* node) { delete static_cast<Node*>(node); }

ManagedObj::ManagedObj(const char* name, int nameLength, const char* node, int nodeLength) {
  WSQL_CacheText(name_, 55, name, nameLength);
  node_ = WSQL_Strdup(node ? node : "", nodeLength > 0 ? static_cast<size_t>(nodeLength) : 0);
  // A negative length also passes 0 to WSQL_Strdup, but its copy is kept; only a length of exactly
  // 0 forces an empty text.
  if (nodeLength == 0 && node_ != nullptr) node_[0] = '\0';
}

ManagedObj::~ManagedObj() {
  std::free(node_);
  delete msList_;
}

void ManagedObj::addMS(Node* node) {
  if (node == nullptr) return;
  // The list is made on first use, so getMSList returns null until a node has been added.
  if (msList_ == nullptr) msList_ = new LinkedList(static_cast<WSQL_Lock*>(nullptr), nullptr);
  auto addOnce = [&](Node* n) {
    // A system reached through several list nodes is entered once. A failed append is traced and
    // the remaining members are still tried.
    if (!msList_->OnList(n) && msList_->AppendEntry(n) != WSQL_LIST_OK) {
      WGX_TRACE_ERROR("no storage to add managed system %s to %s", n->getName(), name_);
    }
  };
  // A list node stands for its members and is not added itself. Only one level is opened, and an
  // empty member list adds nothing.
  if (node->getNodeList() != nullptr) {
    LinkedListIter walk(node->getNodeList());
    while (auto* member = static_cast<Node*>(walk.Next())) addOnce(member);
  } else {
    addOnce(node);
  }
}

void ManagedObj::destroy(void* object) { delete static_cast<ManagedObj*>(object); }

SitTemplate::SitTemplate(const char* name, int nameLength, const char* state, int stateLength) {
  WSQL_CacheText(name_, 32, name, nameLength);
  WSQL_CacheText(state_, 38, state, stateLength);
}

// The managed objects belong to the template.
static void DestroyObjects(LinkedList* list) {
  if (list == nullptr) return;
  while (void* object = list->RemoveFirst()) delete static_cast<ManagedObj*>(object);
  delete list;
}

SitTemplate::~SitTemplate() { DestroyObjects(moList_); }

// The earlier managed objects are destroyed here, so pointers taken from the old list are invalid
// afterwards.
void SitTemplate::setMOList(LinkedList* list) {
  DestroyObjects(moList_);
  moList_ = list;
}

void SitTemplate::destroy(void* object) { delete static_cast<SitTemplate*>(object); }

Situation::Situation(const char* name, LinkedList* templates) : templates_(templates) {
  WSQL_CacheText(name_, 39, name, -1);
}

Situation::~Situation() { delete templates_; }

void Situation::destroy(void* object) { delete static_cast<Situation*>(object); }
