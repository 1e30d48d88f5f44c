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

// Wraps one lock of the base services.
class WSQL_Lock {
 public:
  WSQL_Lock();           // lock() of a lock whose creation failed is a no-op; see valid()
  virtual ~WSQL_Lock();
  WSQL_Lock(const WSQL_Lock&) = delete;
  WSQL_Lock& operator=(const WSQL_Lock&) = delete;

  void lock();
  void unlock();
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

  // Results: 0 success, 2 no element could be allocated, 5 no such entry.
  int AddEntry(void* value);     // becomes the first entry
  int AppendEntry(void* value);  // becomes the last entry
  int RemoveEntry(void* value);  // first unmarked entry holding that pointer
  int ChangeValue(void* oldValue, void* newValue);
  void* RemoveFirst();           // the first unmarked entry's value (the head), or null when empty
  bool OnList(void* value);
  uint32_t NumEntries();         // entries not marked removed
  void Clear();
  void Lock();
  void Unlock();

  // Internal operations: the caller holds the list's lock.
  int removeEntry(LinkedListElem* elem);
  LinkedListElem* findEntry(void* value);
  void iteratorFinished();
  void newIterator();
  LinkedListElem* getHead() { return head; }
  uint32_t getMark() const { return mark_; }
  void incrMark() { ++mark_; }
  void decrMark() { --mark_; }

 private:
  friend class LinkedListIter;
  int insertBefore(void* value, bool becomeHead);
  void unlink(LinkedListElem* elem);

  uint32_t mark_ = 0;        // elements marked removed, not yet unlinked
  uint32_t iterators_ = 0;   // live iterators
  uint16_t ownsLock_ = 0;    // 1 when the list made its lock and destroys it
  uint32_t count_ = 0;       // entries not marked removed (32-bit: large documents and registries)
  LinkedListElem* head = nullptr;  // first element, null when empty
  WSQL_Lock* lock_ = nullptr;      // may be null
  DestroyFn destroy_ = nullptr;    // called with a value when its element is really unlinked
};

// Iterator over a list; may remove the entry it stands on. Must not outlive its list.
class LinkedListIter {
 public:
  explicit LinkedListIter(LinkedList* list);
  virtual ~LinkedListIter();
  LinkedListIter(const LinkedListIter&) = delete;
  LinkedListIter& operator=(const LinkedListIter&) = delete;

  void* Next();   // the next unmarked value, or null at the end
  int Remove();   // removes the value Next returned last: 0, or 5 before the first Next / at the end
  void Reset();   // the next Next starts again at the head

 private:
  LinkedList* list_;                  // borrowed
  LinkedListElem* current_ = nullptr; // null before the first step and after the end
  LinkedListElem* start_ = nullptr;   // the head at the first step
  bool started_ = false;              // a step was taken since construction or Reset
};

#endif
