// Linked list used from several threads at once: walkers removing through iterators while
// others add and take entries; every value is handed out and destroyed exactly once.
#include "foundation/lst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/threads.h"

namespace {

struct Item {
  int owner;                      // thread that added it
  std::atomic<int> destroyed{0};  // times the destroy function saw it
  std::atomic<int> taken{0};      // times a consumer received it
};

void CountDestroy(void* value) { static_cast<Item*>(value)->destroyed.fetch_add(1); }

// Each thread adds its own items, then walks the whole list removing only its own through
// the iterator, while the other threads do the same: removals are deferred under the other
// walkers and carried out when the last iterator ends.
TEST(LinkedListThreads, WalkersRemoveTheirOwnEntries) {
  const int kThreads = 4;
  const int kItems = 500;
  std::vector<std::unique_ptr<Item>> items;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kItems; ++i) {
      items.emplace_back(new Item);
      items.back()->owner = t;
    }
  LinkedList list(CountDestroy);
  RunThreads(kThreads, [&](int t) {
    for (int i = 0; i < kItems; ++i) {
      Item* item = items[t * kItems + i].get();
      if (i % 2 == 0) {
        ASSERT_EQ(list.AppendEntry(item), WSQL_LIST_OK);
      } else {
        ASSERT_EQ(list.AddEntry(item), WSQL_LIST_OK);
      }
    }
    int removed = 0;
    while (removed < kItems) {
      LinkedListIter it(&list);
      for (void* v = it.Next(); v != nullptr; v = it.Next()) {
        if (static_cast<Item*>(v)->owner == t && it.Remove() == 0) ++removed;
      }
    }
  });
  EXPECT_EQ(list.NumEntries(), 0u);
  list.Lock();
  EXPECT_EQ(list.getHead(), nullptr);
  EXPECT_EQ(list.getMark(), 0u);
  list.Unlock();
  for (auto& item : items) EXPECT_EQ(item->destroyed.load(), 1);
}

// Producers append, consumers take the first entry, and a walker keeps iterators live the
// whole time, so that taken heads stay in the ring marked. No value is taken twice or lost.
TEST(LinkedListThreads, ProducersConsumersAndAWalker) {
  const int kProducers = 3;
  const int kConsumers = 3;
  const int kItems = 2000;  // per producer
  std::vector<std::unique_ptr<Item>> items;
  for (int i = 0; i < kProducers * kItems; ++i) {
    items.emplace_back(new Item);
    items.back()->owner = i;  // here: the item's index
  }
  LinkedList list(CountDestroy);
  std::atomic<int> takenTotal{0};
  std::atomic<bool> done{false};

  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < kItems; ++i) ASSERT_EQ(list.AppendEntry(items[p * kItems + i].get()), 0);
    });
  }
  for (int c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&] {
      while (takenTotal.load() < kProducers * kItems) {
        void* v = list.RemoveFirst();
        if (v == nullptr) {
          std::this_thread::yield();
          continue;
        }
        static_cast<Item*>(v)->taken.fetch_add(1);
        takenTotal.fetch_add(1);
      }
    });
  }
  std::thread walker([&] {
    std::vector<char> seen(items.size());
    while (!done.load()) {
      // A walk returns each live value at most once, however the list changes meanwhile.
      std::fill(seen.begin(), seen.end(), 0);
      LinkedListIter it(&list);
      for (void* v = it.Next(); v != nullptr; v = it.Next()) {
        int index = static_cast<Item*>(v)->owner;
        ASSERT_EQ(seen[index], 0);
        seen[index] = 1;
      }
    }
  });
  for (auto& th : threads) th.join();
  done.store(true);
  walker.join();

  EXPECT_EQ(takenTotal.load(), kProducers * kItems);
  EXPECT_EQ(list.NumEntries(), 0u);
  EXPECT_EQ(list.RemoveFirst(), nullptr);
  for (auto& item : items) {
    EXPECT_EQ(item->taken.load(), 1);
    EXPECT_EQ(item->destroyed.load(), 1);
  }
}

// Several lists sharing one borrowed lock, each used by its own threads.
TEST(LinkedListThreads, SharedLockAcrossLists) {
  WSQL_Lock lock;
  ASSERT_TRUE(lock.valid());
  LinkedList first(&lock, nullptr);
  LinkedList second(&lock, nullptr);
  const int kRounds = 3000;
  std::vector<int> values(kRounds);
  auto mover = [&](LinkedList& from, LinkedList& to) {
    for (int i = 0; i < kRounds; ++i) {
      // Move one entry from one list to the other as one step under the shared lock.
      lock.lock();
      void* v = from.RemoveFirst();
      if (v != nullptr) {
        EXPECT_EQ(to.AppendEntry(v), WSQL_LIST_OK);
      }
      lock.unlock();
    }
  };
  for (int i = 0; i < kRounds; ++i) ASSERT_EQ(first.AppendEntry(&values[i]), WSQL_LIST_OK);
  std::thread forth(mover, std::ref(first), std::ref(second));
  std::thread back(mover, std::ref(second), std::ref(first));
  forth.join();
  back.join();
  EXPECT_EQ(first.NumEntries() + second.NumEntries(), static_cast<uint32_t>(kRounds));
}

}  // namespace
