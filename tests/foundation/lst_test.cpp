// Linked list: order of insertion, pointer identity, deferred removal under live iterators
// and when the destroy function sees a value, clearing, large counts.
#include "foundation/lst.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace {

// The list's count of marked entries, read under its lock.
uint32_t MarkOf(LinkedList& list) {
  list.Lock();
  uint32_t mark = list.getMark();
  list.Unlock();
  return mark;
}

// Records every value handed to the destroy function, in order.
std::vector<void*>* gDestroyed = nullptr;
void RecordDestroy(void* value) {
  if (gDestroyed != nullptr) gDestroyed->push_back(value);
}

class LinkedListTest : public ::testing::Test {
 protected:
  void SetUp() override { gDestroyed = &destroyed_; }
  void TearDown() override { gDestroyed = nullptr; }

  // The values one full walk of a fresh iterator returns.
  static std::vector<void*> Walk(LinkedList& list) {
    std::vector<void*> seen;
    LinkedListIter it(&list);
    for (void* v = it.Next(); v != nullptr; v = it.Next()) seen.push_back(v);
    return seen;
  }

  int a_ = 0, b_ = 0, c_ = 0, d_ = 0;
  void* a = &a_;
  void* b = &b_;
  void* c = &c_;
  void* d = &d_;
  std::vector<void*> destroyed_;
};

TEST_F(LinkedListTest, InsertionOrder) {
  struct Case {
    const char* name;
    std::vector<int> ops;  // 0 AddEntry, 1 AppendEntry, applied to a, b, c in turn
    std::vector<int> order;  // indexes into {a, b, c} as a walk returns them
  } cases[] = {
      {"add add", {0, 0}, {1, 0}},
      {"append append", {1, 1}, {0, 1}},
      {"append add append", {1, 0, 1}, {1, 0, 2}},
      {"add append add", {0, 1, 0}, {2, 0, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    void* values[] = {a, b, c};
    LinkedList list;
    for (size_t i = 0; i < k.ops.size(); ++i) {
      int rc = k.ops[i] == 0 ? list.AddEntry(values[i]) : list.AppendEntry(values[i]);
      ASSERT_EQ(rc, 0);
    }
    std::vector<void*> expected;
    for (int i : k.order) expected.push_back(values[i]);
    EXPECT_EQ(Walk(list), expected);
    EXPECT_EQ(list.NumEntries(), k.ops.size());
  }
}

TEST_F(LinkedListTest, SamePointerTwiceRemovesFirstOnly) {
  LinkedList list(RecordDestroy);
  ASSERT_EQ(list.AppendEntry(a), WSQL_LIST_OK);
  ASSERT_EQ(list.AppendEntry(b), WSQL_LIST_OK);
  ASSERT_EQ(list.AppendEntry(a), WSQL_LIST_OK);
  EXPECT_EQ(list.RemoveEntry(a), 0);
  EXPECT_TRUE(list.OnList(a));
  EXPECT_EQ(list.NumEntries(), 2u);
  EXPECT_EQ(Walk(list), (std::vector<void*>{b, a}));
  EXPECT_EQ(destroyed_, (std::vector<void*>{a}));
}

TEST_F(LinkedListTest, MissingValueChangesNothing) {
  LinkedList list(RecordDestroy);
  ASSERT_EQ(list.AppendEntry(a), WSQL_LIST_OK);
  ASSERT_EQ(list.AppendEntry(b), WSQL_LIST_OK);
  EXPECT_EQ(list.RemoveEntry(c), 5);
  EXPECT_EQ(list.ChangeValue(c, d), 5);
  EXPECT_EQ(list.NumEntries(), 2u);
  EXPECT_EQ(Walk(list), (std::vector<void*>{a, b}));
  EXPECT_TRUE(destroyed_.empty());

  EXPECT_EQ(list.ChangeValue(b, c), 0);
  EXPECT_FALSE(list.OnList(b));
  EXPECT_TRUE(list.OnList(c));
  EXPECT_EQ(Walk(list), (std::vector<void*>{a, c}));
}

TEST_F(LinkedListTest, EmptyListOperations) {
  LinkedList list(RecordDestroy);
  list.Clear();
  EXPECT_EQ(list.RemoveFirst(), nullptr);
  EXPECT_EQ(list.NumEntries(), 0u);
  EXPECT_FALSE(list.OnList(a));
  LinkedListIter it(&list);
  EXPECT_EQ(it.Remove(), 5);
  EXPECT_EQ(it.Next(), nullptr);
  EXPECT_EQ(it.Next(), nullptr);
  EXPECT_EQ(it.Remove(), 5);
  EXPECT_TRUE(destroyed_.empty());
}

TEST_F(LinkedListTest, ResetStartsAgainAtCurrentHead) {
  LinkedList list;
  LinkedListIter it(&list);
  EXPECT_EQ(it.Next(), nullptr);
  ASSERT_EQ(list.AppendEntry(a), WSQL_LIST_OK);
  ASSERT_EQ(list.AppendEntry(b), WSQL_LIST_OK);
  EXPECT_EQ(it.Next(), nullptr);  // still at the end
  it.Reset();
  EXPECT_EQ(it.Next(), a);
  ASSERT_EQ(list.AddEntry(c), WSQL_LIST_OK);
  it.Reset();
  EXPECT_EQ(it.Next(), c);
  EXPECT_EQ(it.Next(), a);
  EXPECT_EQ(it.Next(), b);
  EXPECT_EQ(it.Next(), nullptr);
}

TEST_F(LinkedListTest, RemoveFirstTakesTheHead) {
  LinkedList list(RecordDestroy);
  ASSERT_EQ(list.AppendEntry(a), WSQL_LIST_OK);
  ASSERT_EQ(list.AppendEntry(b), WSQL_LIST_OK);
  EXPECT_EQ(list.RemoveFirst(), a);
  EXPECT_EQ(destroyed_, (std::vector<void*>{a}));
  EXPECT_EQ(list.RemoveFirst(), b);
  EXPECT_EQ(list.RemoveFirst(), nullptr);
  EXPECT_EQ(list.NumEntries(), 0u);
}

// A removed head stays in the ring while an iterator lives; RemoveFirst must not hand out
// the same value again.
TEST_F(LinkedListTest, RemoveFirstWhileIteratingGivesEachValueOnce) {
  LinkedList list(RecordDestroy);
  ASSERT_EQ(list.AppendEntry(a), WSQL_LIST_OK);
  ASSERT_EQ(list.AppendEntry(b), WSQL_LIST_OK);
  {
    LinkedListIter it(&list);
    EXPECT_EQ(list.RemoveFirst(), a);
    EXPECT_EQ(list.RemoveFirst(), b);
    EXPECT_EQ(list.RemoveFirst(), nullptr);
    EXPECT_EQ(list.NumEntries(), 0u);
    EXPECT_EQ(it.Next(), nullptr);
    EXPECT_TRUE(destroyed_.empty());
  }
  EXPECT_EQ(destroyed_, (std::vector<void*>{a, b}));
}

// Two iterators walk the list; one removes b. The entry leaves the count and both walks at
// once, but its value reaches the destroy function only when the last iterator ends.
TEST_F(LinkedListTest, RemovalDeferredUntilLastIteratorEnds) {
  LinkedList list(RecordDestroy);
  ASSERT_EQ(list.AppendEntry(a), WSQL_LIST_OK);
  ASSERT_EQ(list.AppendEntry(b), WSQL_LIST_OK);
  ASSERT_EQ(list.AppendEntry(c), WSQL_LIST_OK);
  auto* first = new LinkedListIter(&list);
  auto* second = new LinkedListIter(&list);
  EXPECT_EQ(second->Next(), a);
  EXPECT_EQ(second->Next(), b);  // stands on b when it goes
  EXPECT_EQ(first->Next(), a);
  EXPECT_EQ(first->Next(), b);
  EXPECT_EQ(first->Remove(), 0);
  EXPECT_EQ(first->Remove(), 5);      // already gone
  EXPECT_EQ(second->Remove(), 5);     // removed by the other iterator
  EXPECT_EQ(list.NumEntries(), 2u);
  EXPECT_FALSE(list.OnList(b));
  EXPECT_EQ(list.RemoveEntry(b), 5);
  EXPECT_EQ(first->Next(), c);
  EXPECT_EQ(first->Next(), nullptr);
  EXPECT_EQ(second->Next(), c);
  EXPECT_EQ(second->Next(), nullptr);
  first->Reset();
  EXPECT_EQ(first->Next(), a);
  EXPECT_EQ(first->Next(), c);
  EXPECT_EQ(Walk(list), (std::vector<void*>{a, c}));  // a third iterator, ended at once
  EXPECT_TRUE(destroyed_.empty());

  delete first;
  EXPECT_TRUE(destroyed_.empty());
  delete second;
  EXPECT_EQ(destroyed_, (std::vector<void*>{b}));
  EXPECT_EQ(Walk(list), (std::vector<void*>{a, c}));
  EXPECT_EQ(list.NumEntries(), 2u);
}

// The element an iterator started at is removed during the walk: the walk still ends after
// one circuit, and entries added meanwhile before the head are reached.
TEST_F(LinkedListTest, StartElementRemovedDuringWalk) {
  LinkedList list(RecordDestroy);
  ASSERT_EQ(list.AppendEntry(a), WSQL_LIST_OK);
  ASSERT_EQ(list.AppendEntry(b), WSQL_LIST_OK);
  {
    LinkedListIter it(&list);
    EXPECT_EQ(it.Next(), a);
    EXPECT_EQ(it.Remove(), 0);
    ASSERT_EQ(list.AppendEntry(c), WSQL_LIST_OK);
    EXPECT_EQ(it.Next(), b);
    EXPECT_EQ(it.Next(), c);
    EXPECT_EQ(it.Next(), nullptr);
    EXPECT_EQ(it.Next(), nullptr);
    EXPECT_EQ(it.Remove(), 5);  // after the end
  }
  EXPECT_EQ(destroyed_, (std::vector<void*>{a}));
  EXPECT_EQ(Walk(list), (std::vector<void*>{b, c}));
}

TEST_F(LinkedListTest, ClearUnderIteratorDefersEveryValue) {
  LinkedList list(RecordDestroy);
  ASSERT_EQ(list.AppendEntry(a), WSQL_LIST_OK);
  ASSERT_EQ(list.AppendEntry(b), WSQL_LIST_OK);
  ASSERT_EQ(list.AppendEntry(c), WSQL_LIST_OK);
  {
    LinkedListIter it(&list);
    EXPECT_EQ(it.Next(), a);
    list.Clear();
    EXPECT_EQ(list.NumEntries(), 0u);
    EXPECT_EQ(it.Next(), nullptr);
    EXPECT_TRUE(destroyed_.empty());
    ASSERT_EQ(list.AppendEntry(d), WSQL_LIST_OK);  // added after the clear: a live entry among marked ones
    EXPECT_EQ(list.NumEntries(), 1u);
  }
  EXPECT_EQ(destroyed_, (std::vector<void*>{a, b, c}));
  EXPECT_EQ(Walk(list), (std::vector<void*>{d}));
}

TEST_F(LinkedListTest, ClearAndDestructionHandEveryValueToDestroy) {
  {
    LinkedList list(RecordDestroy);
    ASSERT_EQ(list.AppendEntry(a), WSQL_LIST_OK);
    ASSERT_EQ(list.AppendEntry(b), WSQL_LIST_OK);
    list.Clear();
    EXPECT_EQ(destroyed_, (std::vector<void*>{a, b}));
    EXPECT_EQ(list.NumEntries(), 0u);
    EXPECT_EQ(Walk(list), std::vector<void*>{});
    ASSERT_EQ(list.AppendEntry(c), WSQL_LIST_OK);
    ASSERT_EQ(list.AppendEntry(d), WSQL_LIST_OK);
  }
  EXPECT_EQ(destroyed_, (std::vector<void*>{a, b, c, d}));
}

// Lists sharing one borrowed lock, and a list with none.
TEST_F(LinkedListTest, BorrowedAndAbsentLock) {
  WSQL_Lock lock;
  ASSERT_TRUE(lock.valid());
  LinkedList one(&lock, nullptr);
  LinkedList two(&lock, nullptr);
  LinkedList bare(nullptr, RecordDestroy);
  lock.lock();  // recursive: operations under a held lock still work
  EXPECT_EQ(one.AppendEntry(a), WSQL_LIST_OK);
  EXPECT_EQ(two.AppendEntry(b), WSQL_LIST_OK);
  lock.unlock();
  ASSERT_EQ(bare.AppendEntry(c), WSQL_LIST_OK);
  bare.Lock();
  bare.Unlock();
  EXPECT_EQ(Walk(one), (std::vector<void*>{a}));
  EXPECT_EQ(Walk(two), (std::vector<void*>{b}));
  EXPECT_EQ(bare.RemoveFirst(), c);
  EXPECT_EQ(destroyed_, (std::vector<void*>{c}));
}

// The count must not wrap at 16 bits: a document of more than 65535 elements keeps its
// children in one list.
TEST_F(LinkedListTest, CountBeyondSixteenBits) {
  const uint32_t kEntries = 70000;
  std::vector<int> values(kEntries);
  LinkedList list;
  for (uint32_t i = 0; i < kEntries; ++i) ASSERT_EQ(list.AppendEntry(&values[i]), 0);
  EXPECT_EQ(list.NumEntries(), kEntries);
  {
    // Remove every other entry under an iterator: 35000 marks pending at once.
    LinkedListIter it(&list);
    uint32_t i = 0;
    for (void* v = it.Next(); v != nullptr; v = it.Next(), ++i) {
      ASSERT_EQ(v, &values[i]);
      if (i % 2 == 0) {
        ASSERT_EQ(it.Remove(), 0);
      }
    }
    EXPECT_EQ(i, kEntries);
    EXPECT_EQ(list.NumEntries(), kEntries / 2);
    EXPECT_EQ(MarkOf(list), kEntries / 2);
  }
  EXPECT_EQ(MarkOf(list), 0u);
  EXPECT_EQ(list.NumEntries(), kEntries / 2);
  uint32_t seen = 0;
  LinkedListIter it(&list);
  for (void* v = it.Next(); v != nullptr; v = it.Next(), ++seen) ASSERT_EQ(v, &values[2 * seen + 1]);
  EXPECT_EQ(seen, kEntries / 2);
}

// A list destroyed while an iterator is still registered (a caller's fault, reported in the
// trace) still unlinks every element and hands every value, marked or not, to destroy once.
TEST_F(LinkedListTest, DestroyedWithLiveIteratorReleasesEverything) {
  auto* list = new LinkedList(RecordDestroy);
  ASSERT_EQ(list->AppendEntry(a), WSQL_LIST_OK);
  ASSERT_EQ(list->AppendEntry(b), WSQL_LIST_OK);
  ASSERT_EQ(list->AppendEntry(c), WSQL_LIST_OK);
  // The iterator's storage outlives the list; its destructor must not run after the list's.
  alignas(LinkedListIter) unsigned char storage[sizeof(LinkedListIter)];
  auto* it = new (storage) LinkedListIter(list);
  EXPECT_EQ(it->Next(), a);
  EXPECT_EQ(it->Remove(), 0);
  EXPECT_TRUE(destroyed_.empty());
  delete list;
  EXPECT_EQ(destroyed_, (std::vector<void*>{a, b, c}));
}

}  // namespace
