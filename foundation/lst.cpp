// The linked list, its iterator and the lock wrapper.
//
// The elements form one ring through next/prev; head is null exactly when the ring is empty.
// While iterators are live, removal only marks an element (count drops, mark rises) and the
// element stays in the ring, so every iterator's current and start elements stay valid; the
// last iterator to end unlinks the marked elements. The ring therefore always holds
// count_ + mark_ elements.
#include "foundation/lst.h"

#include <cassert>
#include <new>

#include "platform/trace.h"

WGX_TRACE_UNIT("lst");

// ---------------------------------------------------------------------------------------
// Element storage. A request builds and drops many short lists (document nodes, arrays,
// attribute and column lists), one element allocation each: every thread keeps the
// elements it frees, up to a bound, and takes new ones from there first. An element freed
// on one thread may be reused on another; a thread's kept elements are freed when it ends.
// Builds with AddressSanitizer allocate every element anew, so that a use after free is
// still reported.

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define WEBSQL_LIST_KEEPS_ELEMENTS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WEBSQL_LIST_KEEPS_ELEMENTS 0
#endif
#endif
#ifndef WEBSQL_LIST_KEEPS_ELEMENTS
#define WEBSQL_LIST_KEEPS_ELEMENTS 1
#endif

#if WEBSQL_LIST_KEEPS_ELEMENTS
constexpr size_t kKeptElements = 1024;

// A thread's kept elements, chained through `next`. Plain values, so that a list
// destroyed late in the thread's end (after the sweeper below) still finds them usable.
thread_local LinkedListElem* tKept = nullptr;
thread_local size_t tKeptCount = 0;
thread_local bool tKeptEnded = false;  // the sweeper ran: nothing more is kept

struct KeptSweeper {
  bool armed = false;
  ~KeptSweeper() {
    tKeptEnded = true;
    while (tKept != nullptr) {
      LinkedListElem* next = tKept->next;
      delete tKept;
      tKept = next;
    }
    tKeptCount = 0;
  }
};
thread_local KeptSweeper tSweeper;
#endif

thread_local uint32_t tFailElements = 0;  // see LinkedListFailNextElements

LinkedListElem* NewElement() {
  if (tFailElements != 0) {
    --tFailElements;
    return nullptr;
  }
#if WEBSQL_LIST_KEEPS_ELEMENTS
  if (tKept != nullptr) {
    LinkedListElem* elem = tKept;
    tKept = elem->next;
    --tKeptCount;
    return elem;
  }
#endif
  return new (std::nothrow) LinkedListElem;
}

void FreeElement(LinkedListElem* elem) {
#if WEBSQL_LIST_KEEPS_ELEMENTS
  if (!tKeptEnded && tKeptCount < kKeptElements) {
    tSweeper.armed = true;  // makes sure the thread's sweeper exists
    elem->next = tKept;
    tKept = elem;
    ++tKeptCount;
    return;
  }
#endif
  delete elem;
}

}  // namespace

void LinkedListFailNextElements(uint32_t count) { tFailElements = count; }

// ---------------------------------------------------------------------------------------
// WSQL_Lock

WSQL_Lock::WSQL_Lock() {
  if (BaseInitializeLock(&lock_) != 0) lock_ = nullptr;
}

WSQL_Lock::~WSQL_Lock() {
  if (lock_ != nullptr) BaseDestroyLock(&lock_);
}

void WSQL_Lock::lock() { BaseGetLock(lock_); }

void WSQL_Lock::unlock() { BaseReleaseLock(lock_); }

// ---------------------------------------------------------------------------------------
// LinkedList

LinkedList::LinkedList(DestroyFn destroy) : destroy_(destroy) {
  lock_ = new (std::nothrow) WSQL_Lock;
  if (lock_ != nullptr && !lock_->valid()) {
    delete lock_;
    lock_ = nullptr;
  }
  if (lock_ == nullptr) {
    WGX_TRACE_ERROR("no storage for the lock of list %p; the list works unlocked", static_cast<void*>(this));
  }
  ownsLock_ = lock_ != nullptr ? 1 : 0;
}

LinkedList::LinkedList(WSQL_Lock* lock, DestroyFn destroy) : lock_(lock), destroy_(destroy) {}

LinkedList::~LinkedList() {
  Lock();
  if (iterators_ != 0) {
    WGX_TRACE_ERROR("Deleting linked list %p with %d iterators still using it.", static_cast<void*>(this),
                    static_cast<int>(iterators_));
    iterators_ = 0;
  }
  Clear();
  Unlock();
  if (ownsLock_ != 0) {
    delete lock_;
    lock_ = nullptr;
  }
}

// A list made without a lock takes none, which the analysis cannot follow.
void LinkedList::Lock() WSQL_NO_THREAD_SAFETY_ANALYSIS {
  if (lock_ != nullptr) lock_->lock();
}

void LinkedList::Unlock() WSQL_NO_THREAD_SAFETY_ANALYSIS {
  if (lock_ != nullptr) lock_->unlock();
}

void LinkedList::checkRing() const {
#ifndef NDEBUG
  constexpr uint64_t kCheckedRing = 64;  // rings checked element by element
  uint64_t ring = static_cast<uint64_t>(count_) + mark_;
  assert((head == nullptr) == (ring == 0));
  if (head == nullptr || ring > kCheckedRing) return;  // a long ring is not walked at every step
  uint64_t seen = 0;
  uint64_t marked = 0;
  const LinkedListElem* elem = head;
  do {
    assert(elem->next->prev == elem);
    ++seen;
    if (elem->removed != 0) ++marked;
    elem = elem->next;
  } while (elem != head && seen <= ring);
  assert(seen == ring);
  assert(marked == mark_);
#endif
}

int LinkedList::insertBefore(void* value, bool becomeHead) {
  LinkedListElem* elem = NewElement();
  if (elem == nullptr) {
    WGX_TRACE_ERROR("no storage for an element of list %p", static_cast<void*>(this));
    return WSQL_LIST_NO_ELEMENT;
  }
  elem->value = value;
  elem->removed = 0;
  if (head == nullptr) {
    elem->next = elem;
    elem->prev = elem;
    head = elem;
  } else {
    elem->next = head;
    elem->prev = head->prev;
    head->prev->next = elem;
    head->prev = elem;
    if (becomeHead) head = elem;
  }
  ++count_;
  checkRing();
  return WSQL_LIST_OK;
}

int LinkedList::AddEntry(void* value) {
  Lock();
  int rc = insertBefore(value, true);
  Unlock();
  return rc;
}

int LinkedList::AppendEntry(void* value) {
  Lock();
  int rc = insertBefore(value, false);
  Unlock();
  return rc;
}

LinkedListElem* LinkedList::findEntry(void* value) {
  if (head == nullptr) return nullptr;
  LinkedListElem* elem = head;
  do {
    if (elem->value == value && elem->removed == 0) return elem;
    elem = elem->next;
  } while (elem != head);
  return nullptr;
}

void LinkedList::unlink(LinkedListElem* elem) {
  if (elem->removed == 0) {
    --count_;
  } else {
    assert(mark_ > 0);
    --mark_;
  }
  if (elem->next == elem) {
    head = nullptr;
  } else if (elem == head) {
    head = elem->next;
  }
  if (destroy_ != nullptr) destroy_(elem->value);
  elem->prev->next = elem->next;
  elem->next->prev = elem->prev;
  FreeElement(elem);
  checkRing();
}

int LinkedList::removeEntry(LinkedListElem* elem) {
  if (iterators_ != 0) {
    if (elem->removed == 0) {
      --count_;
      elem->removed = 1;
      ++mark_;
    }
    return 0;
  }
  unlink(elem);
  return 0;
}

int LinkedList::RemoveEntry(void* value) {
  Lock();
  LinkedListElem* elem = findEntry(value);
  int rc = elem != nullptr ? removeEntry(elem) : WSQL_LIST_NOT_FOUND;
  Unlock();
  return rc;
}

int LinkedList::ChangeValue(void* oldValue, void* newValue) {
  Lock();
  LinkedListElem* elem = findEntry(oldValue);
  int rc = WSQL_LIST_NOT_FOUND;
  if (elem != nullptr) {
    elem->value = newValue;
    rc = WSQL_LIST_OK;
  }
  Unlock();
  return rc;
}

void* LinkedList::RemoveFirst() {
  Lock();
  // While iterators are live a removed head stays in the ring, marked: the first entry is
  // then the first unmarked element, so that each call hands out a different value.
  void* value = nullptr;
  if (head != nullptr) {
    LinkedListElem* elem = head;
    do {
      if (elem->removed == 0) {
        value = elem->value;
        (void)removeEntry(elem);  // always 0
        break;
      }
      elem = elem->next;
    } while (elem != head);
  }
  Unlock();
  return value;
}

bool LinkedList::OnList(void* value) {
  Lock();
  bool found = findEntry(value) != nullptr;
  Unlock();
  return found;
}

uint32_t LinkedList::NumEntries() {
  Lock();
  uint32_t n = count_;
  Unlock();
  return n;
}

void LinkedList::Clear() {
  Lock();
  uint64_t ring = static_cast<uint64_t>(count_) + mark_;
  LinkedListElem* elem = head;
  for (uint64_t i = 0; i < ring && elem != nullptr; ++i) {
    LinkedListElem* next = elem->next;
    (void)removeEntry(elem);  // always 0
    elem = next;
  }
  checkRing();
  Unlock();
}

void LinkedList::newIterator() { ++iterators_; }

void LinkedList::iteratorFinished() {
  if (iterators_ != 0) --iterators_;
  if (iterators_ != 0 || mark_ == 0 || head == nullptr) return;
  uint64_t ring = static_cast<uint64_t>(count_) + mark_;
  LinkedListElem* elem = head;
  for (uint64_t i = 0; i < ring && mark_ != 0; ++i) {
    LinkedListElem* next = elem->next;
    if (elem->removed != 0) {
      bool last = next == elem;
      unlink(elem);  // counts the mark off
      if (last) break;
    }
    elem = next;
  }
  assert(mark_ == 0);
  mark_ = 0;
  checkRing();
}

// ---------------------------------------------------------------------------------------
// LinkedListIter

LinkedListIter::LinkedListIter(LinkedList* list) : list_(list) {
  if (list_ == nullptr) return;
  list_->Lock();
  list_->newIterator();
  list_->Unlock();
}

LinkedListIter::~LinkedListIter() {
  if (list_ == nullptr) return;
  list_->Lock();
  list_->iteratorFinished();
  list_->Unlock();
}

void* LinkedListIter::Next() {
  if (list_ == nullptr) return nullptr;
  list_->Lock();
  if (!started_) {
    started_ = true;
    start_ = list_->head;
    current_ = start_;
  } else if (current_ != nullptr) {
    current_ = current_->next;
    if (current_ == start_) current_ = nullptr;
  }
  while (current_ != nullptr && current_->removed != 0) {
    current_ = current_->next;
    if (current_ == start_) current_ = nullptr;
  }
  void* value = current_ != nullptr ? current_->value : nullptr;
  list_->Unlock();
  return value;
}

int LinkedListIter::Remove() {
  if (list_ == nullptr) return WSQL_LIST_NOT_FOUND;
  list_->Lock();
  int rc = WSQL_LIST_NOT_FOUND;
  // Removed by another iterator since Next returned it: nothing left to remove.
  if (current_ != nullptr && current_->removed == 0) rc = list_->removeEntry(current_);
  list_->Unlock();
  return rc;
}

void LinkedListIter::Reset() {
  if (list_ == nullptr) {
    current_ = nullptr;
    start_ = nullptr;
    started_ = false;
    return;
  }
  list_->Lock();
  current_ = nullptr;
  start_ = nullptr;
  started_ = false;
  list_->Unlock();
}
