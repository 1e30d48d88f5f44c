// The one container of the system: a circular doubly linked list of untyped value pointers
// with an optional lock, an optional destroy function and removal deferred while
// iterators walk the list.
//
// Removing an entry while any iterator of the list is live only marks it (it drops out of
// NumEntries, lookups and walks at once); marked entries are unlinked, and their values
// handed to the destroy function, when the last iterator ends. Values are compared by
// pointer identity; the list never frees a value itself.
//
// Locking: every public operation and iterator step takes the list's lock (when it has one)
// for its whole duration. The lock is recursive, so a caller may Lock() around several
// operations. The destroy function runs with the lock held and must not call back into the
// same list. Lists made with a null lock take no lock at all.
#ifndef WEBSQL_FOUNDATION_LST_H
#define WEBSQL_FOUNDATION_LST_H

#include <cstdint>

#include "platform/base.h"
#include "platform/thread_safety.h"

// Results of the list operations.
enum : int {
  WSQL_LIST_OK = 0,
  WSQL_LIST_NO_ELEMENT = 2,  // no element could be allocated (nothing was added)
  WSQL_LIST_NOT_FOUND = 5,   // no such entry
};

// Wraps one lock of the base services (recursive).
class WSQL_CAPABILITY("mutex") WSQL_Lock {
 public:
  WSQL_Lock();           // lock() of a lock whose creation failed is a no-op; see valid()
  virtual ~WSQL_Lock();
  WSQL_Lock(const WSQL_Lock&) = delete;
  WSQL_Lock& operator=(const WSQL_Lock&) = delete;

  void lock() WSQL_ACQUIRE();
  void unlock() WSQL_RELEASE();
  bool valid() const { return lock_ != nullptr; }

 private:
  BaseLock* lock_ = nullptr;  // owned
};

struct LinkedListElem {
  LinkedListElem* prev;  // previous element in the ring
  LinkedListElem* next;  // next element in the ring
  void* value;           // the stored value; never owned by the element
  uint32_t removed;      // 1 when removed while iterators were active
};

class LinkedListIter;

class LinkedList {
 public:
  using DestroyFn = void (*)(void*);

  // Empty list with a lock of its own (unlocked if that lock cannot be made).
  explicit LinkedList(DestroyFn destroy = nullptr);
  // Empty list using `lock` (borrowed, may be null: then the list takes no lock).
  LinkedList(WSQL_Lock* lock, DestroyFn destroy);
  // Clears the list (every value to destroy) and destroys an owned lock. Iterators must not
  // outlive the list; live ones are reported and disregarded.
  virtual ~LinkedList();
  LinkedList(const LinkedList&) = delete;
  LinkedList& operator=(const LinkedList&) = delete;

  // Results: WSQL_LIST_OK, WSQL_LIST_NO_ELEMENT (nothing added), WSQL_LIST_NOT_FOUND.
  [[nodiscard]] int AddEntry(void* value);     // becomes the first entry
  [[nodiscard]] int AppendEntry(void* value);  // becomes the last entry
  [[nodiscard]] int RemoveEntry(void* value);  // first unmarked entry holding that pointer
  [[nodiscard]] int ChangeValue(void* oldValue, void* newValue);
  void* RemoveFirst();           // the first unmarked entry's value (the head), or null when empty
  bool OnList(void* value);
  uint32_t NumEntries();         // entries not marked removed
  void Clear();
  // Take and give back the list's lock (nothing for a list without one).
  void Lock() WSQL_ACQUIRE(lock_);
  void Unlock() WSQL_RELEASE(lock_);

  // Internal operations: the caller holds the list's lock.
  int removeEntry(LinkedListElem* elem) WSQL_REQUIRES(lock_);  // 0
  LinkedListElem* findEntry(void* value) WSQL_REQUIRES(lock_);
  void iteratorFinished() WSQL_REQUIRES(lock_);
  void newIterator() WSQL_REQUIRES(lock_);
  LinkedListElem* getHead() WSQL_REQUIRES(lock_) { return head; }
  uint32_t getMark() const WSQL_REQUIRES(lock_) { return mark_; }
  void incrMark() WSQL_REQUIRES(lock_) { ++mark_; }
  void decrMark() WSQL_REQUIRES(lock_) { --mark_; }

 private:
  friend class LinkedListIter;
  int insertBefore(void* value, bool becomeHead) WSQL_REQUIRES(lock_);
  void unlink(LinkedListElem* elem) WSQL_REQUIRES(lock_);
  // The ring holds count_ + mark_ elements, and head is null exactly when it holds none.
  void checkRing() const WSQL_REQUIRES(lock_);

  uint32_t mark_ WSQL_GUARDED_BY(lock_) = 0;       // elements marked removed, not yet unlinked
  uint32_t iterators_ WSQL_GUARDED_BY(lock_) = 0;  // live iterators
  uint16_t ownsLock_ = 0;    // 1 when the list made its lock and destroys it
  // Entries not marked removed (32-bit: large documents and registries).
  uint32_t count_ WSQL_GUARDED_BY(lock_) = 0;
  LinkedListElem* head WSQL_GUARDED_BY(lock_) = nullptr;  // first element, null when empty
  WSQL_Lock* lock_ = nullptr;      // may be null
  DestroyFn destroy_ = nullptr;    // called with a value when its element is really unlinked
};

// For tests of the callers' error paths: the next `count` element allocations of the
// calling thread fail, as they do when no storage can be had (AddEntry and AppendEntry then
// return WSQL_LIST_NO_ELEMENT). 0 ends it. Other threads are not affected.
void LinkedListFailNextElements(uint32_t count);

// Iterator over a list; may remove the entry it stands on. Must not outlive its list.
class LinkedListIter {
 public:
  explicit LinkedListIter(LinkedList* list);
  virtual ~LinkedListIter();
  LinkedListIter(const LinkedListIter&) = delete;
  LinkedListIter& operator=(const LinkedListIter&) = delete;

  void* Next();   // the next unmarked value, or null at the end
  // Removes the value Next returned last: 0, or WSQL_LIST_NOT_FOUND before the first Next,
  // at the end, or when another iterator removed it already.
  [[nodiscard]] int Remove();
  void Reset();   // the next Next starts again at the head

 private:
  LinkedList* list_;                  // borrowed
  LinkedListElem* current_ = nullptr; // null before the first step and after the end
  LinkedListElem* start_ = nullptr;   // the head at the first step
  bool started_ = false;              // a step was taken since construction or Reset
};

#endif
