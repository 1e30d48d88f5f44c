// Linked list results: what each operation reports, and an element that cannot be had
// (an add that reports the failure leaves the list exactly as it was).
#include "foundation/lst.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<void*> Walk(LinkedList& list) {
  std::vector<void*> seen;
  LinkedListIter it(&list);
  for (void* v = it.Next(); v != nullptr; v = it.Next()) seen.push_back(v);
  return seen;
}

int gValues[4];
void* const a = &gValues[0];
void* const b = &gValues[1];
void* const c = &gValues[2];
void* const d = &gValues[3];

TEST(LinkedListStatus, EachOperationReportsItsOutcome) {
  LinkedList list;
  ASSERT_EQ(list.AppendEntry(a), WSQL_LIST_OK);
  ASSERT_EQ(list.AppendEntry(b), WSQL_LIST_OK);
  struct Case {
    const char* what;
    int status;
    int expected;
  } cases[] = {
      {"remove an absent value", list.RemoveEntry(c), WSQL_LIST_NOT_FOUND},
      {"change an absent value", list.ChangeValue(c, d), WSQL_LIST_NOT_FOUND},
      {"change a present value", list.ChangeValue(b, c), WSQL_LIST_OK},
      {"remove the changed value", list.RemoveEntry(c), WSQL_LIST_OK},
      {"remove it again", list.RemoveEntry(c), WSQL_LIST_NOT_FOUND},
      {"add at the front", list.AddEntry(d), WSQL_LIST_OK},
  };
  for (const Case& t : cases) EXPECT_EQ(t.status, t.expected) << t.what;
  EXPECT_EQ(Walk(list), (std::vector<void*>{d, a}));
}

TEST(LinkedListStatus, IteratorRemoveReportsWhatItCouldNotRemove) {
  LinkedList list;
  ASSERT_EQ(list.AppendEntry(a), WSQL_LIST_OK);
  LinkedListIter first(&list);
  LinkedListIter second(&list);
  EXPECT_EQ(first.Remove(), WSQL_LIST_NOT_FOUND);  // before the first Next
  ASSERT_EQ(first.Next(), a);
  ASSERT_EQ(second.Next(), a);
  EXPECT_EQ(first.Remove(), WSQL_LIST_OK);
  EXPECT_EQ(second.Remove(), WSQL_LIST_NOT_FOUND);  // the other iterator removed it
  EXPECT_EQ(first.Next(), nullptr);
  EXPECT_EQ(first.Remove(), WSQL_LIST_NOT_FOUND);  // at the end
  EXPECT_EQ(LinkedListIter(nullptr).Remove(), WSQL_LIST_NOT_FOUND);
}

TEST(LinkedListStatus, AnAddWithoutAnElementIsReportedAndChangesNothing) {
  for (bool locked : {true, false}) {
    LinkedList owned;
    LinkedList bare(static_cast<WSQL_Lock*>(nullptr), nullptr);
    LinkedList& list = locked ? owned : bare;
    ASSERT_EQ(list.AppendEntry(a), WSQL_LIST_OK);
    LinkedListFailNextElements(2);
    EXPECT_EQ(list.AppendEntry(b), WSQL_LIST_NO_ELEMENT);
    EXPECT_EQ(list.AddEntry(c), WSQL_LIST_NO_ELEMENT);
    EXPECT_EQ(list.NumEntries(), 1u);
    EXPECT_FALSE(list.OnList(b));
    EXPECT_FALSE(list.OnList(c));
    EXPECT_EQ(Walk(list), (std::vector<void*>{a}));
    // Only the given number fail.
    EXPECT_EQ(list.AppendEntry(b), WSQL_LIST_OK);
    EXPECT_EQ(Walk(list), (std::vector<void*>{a, b}));
  }
}

TEST(LinkedListStatus, EndingTheFailuresEarlyLetsTheNextAddThrough) {
  LinkedList list;
  LinkedListFailNextElements(5);
  EXPECT_EQ(list.AppendEntry(a), WSQL_LIST_NO_ELEMENT);
  LinkedListFailNextElements(0);
  EXPECT_EQ(list.AppendEntry(a), WSQL_LIST_OK);
  EXPECT_EQ(list.NumEntries(), 1u);
}

// Values marked removed under an iterator still reach the destroy function once when the
// list ends with that iterator still live (the ring's marks are counted off as it goes).
std::vector<void*>* gDestroyed = nullptr;
void Record(void* value) { gDestroyed->push_back(value); }

TEST(LinkedListStatus, AListEndedUnderALiveIteratorDestroysEveryValueOnce) {
  std::vector<void*> destroyed;
  gDestroyed = &destroyed;
  auto* list = new LinkedList(Record);
  for (void* v : {a, b, c, d}) ASSERT_EQ(list->AppendEntry(v), WSQL_LIST_OK);
  auto* it = new LinkedListIter(list);
  ASSERT_EQ(it->Next(), a);
  ASSERT_EQ(it->Remove(), WSQL_LIST_OK);  // marked: the iterator stands on it
  ASSERT_EQ(list->RemoveEntry(c), WSQL_LIST_OK);
  EXPECT_TRUE(destroyed.empty());
  delete list;  // reports the live iterator and disregards it
  EXPECT_EQ(destroyed, (std::vector<void*>{a, b, c, d}));
  ::operator delete(it);  // its list is gone: only its storage is given back
  gDestroyed = nullptr;
}

}  // namespace
