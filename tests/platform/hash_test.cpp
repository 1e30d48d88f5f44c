// Hash table: key order, refused duplicates, delete, detach and destruction of entries.
#include "platform/hash.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>

#include <string>
#include <vector>

namespace {

// Runs the table with three callbacks: one compares keys, one reads the key out of an entry, one
// destroys an entry. Entries made by the fixture are heap Items that point at its list of
// destroyed keys, so that list shows which entries were freed and in what order. An entry that
// Insert refuses or Detach hands back belongs to the test, which frees it.
struct Item {
  std::string key;
  std::vector<std::string>* destroyed;  // where destruction is recorded
};

const char* ItemKey(void* entry) { return static_cast<Item*>(entry)->key.c_str(); }
void ItemDestroy(void* entry) {
  Item* item = static_cast<Item*>(entry);
  // Record the key first: the delete takes its storage along.
  item->destroyed->push_back(item->key);
  delete item;
}
int Caseless(const char* a, const char* b) { return strcasecmp(a, b); }

bool Collect(void* entry, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(static_cast<Item*>(entry)->key);
  return true;
}
bool FirstTwo(void* entry, void* context) {
  auto* keys = static_cast<std::vector<std::string>*>(context);
  keys->push_back(static_cast<Item*>(entry)->key);
  // The key is stored before this check, so the second one is kept too: size 1 goes on, size 2
  // stops.
  return keys->size() < 2;
}

class HashTableTest : public ::testing::Test {
 protected:
  Item* Make(const char* key) { return new Item{key, &destroyed_}; }
  std::vector<std::string> Keys(const HashTable& table) {
    std::vector<std::string> keys;
    table.Walk(Collect, &keys);
    return keys;
  }
  // Items keep this vector's address, and a table declared in a test body still writes to it while
  // being destroyed; as a fixture member it outlives that table.
  std::vector<std::string> destroyed_;
};

TEST_F(HashTableTest, WalkIsInKeyOrderWhateverTheInsertOrder) {
  HashTable table({std::strcmp, ItemKey, ItemDestroy});
  for (const char* key : {"m", "b", "z", "a", "k"}) ASSERT_EQ(table.Insert(Make(key)), 0);
  EXPECT_EQ(Keys(table), (std::vector<std::string>{"a", "b", "k", "m", "z"}));
  std::vector<std::string> firstTwo;
  table.Walk(FirstTwo, &firstTwo);  // a visit returning false ends the walk
  EXPECT_EQ(firstTwo, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(table.Count(), 5u);
}

TEST_F(HashTableTest, CompareCallbackDecidesOrderAndDuplicates) {
  HashTable table({Caseless, ItemKey, ItemDestroy});
  ASSERT_EQ(table.Insert(Make("Beta")), 0);
  ASSERT_EQ(table.Insert(Make("alpha")), 0);
  Item* duplicate = Make("BETA");
  EXPECT_EQ(table.Insert(duplicate), 6);  // same key by the callback: refused, not taken
  EXPECT_TRUE(destroyed_.empty());
  // strcmp would put "Beta" first, since 'B' (66) is below 'a' (97); the caseless callback puts
  // "alpha" first.
  EXPECT_EQ(Keys(table), (std::vector<std::string>{"alpha", "Beta"}));
  EXPECT_EQ(static_cast<Item*>(table.Find("bEtA"))->key, "Beta");
  delete duplicate;
}

TEST_F(HashTableTest, DeleteDestroysDetachHandsBack) {
  HashTable table({std::strcmp, ItemKey, ItemDestroy});
  for (const char* key : {"a", "b", "c"}) ASSERT_EQ(table.Insert(Make(key)), 0);
  EXPECT_EQ(table.Delete("b"), 0);
  EXPECT_EQ(destroyed_, (std::vector<std::string>{"b"}));
  EXPECT_EQ(table.Delete("b"), 5);
  EXPECT_EQ(table.Find("b"), nullptr);

  Item* detached = static_cast<Item*>(table.Detach("a"));
  ASSERT_NE(detached, nullptr);
  EXPECT_EQ(detached->key, "a");
  EXPECT_EQ(table.Detach("a"), nullptr);
  EXPECT_EQ(destroyed_.size(), 1u);  // detaching destroys nothing
  EXPECT_EQ(Keys(table), (std::vector<std::string>{"c"}));
  ItemDestroy(detached);
}

TEST_F(HashTableTest, DestructionDestroysEveryEntryOnce) {
  {
    HashTable table({std::strcmp, ItemKey, ItemDestroy});
    for (const char* key : {"x", "y", "w"}) ASSERT_EQ(table.Insert(Make(key)), 0);
  }
  // Inserted as x, y, w, yet destroyed in key order, w first. The inner block ends the table
  // before this check.
  EXPECT_EQ(destroyed_, (std::vector<std::string>{"w", "x", "y"}));
}

TEST_F(HashTableTest, InvalidEntriesAreRefused) {
  HashTable table({std::strcmp, ItemKey, nullptr});  // no destroy callback: entries are ours
  EXPECT_EQ(table.Insert(nullptr), 6);
  EXPECT_EQ(table.Find(nullptr), nullptr);
  // On the stack, so it must never reach ItemDestroy, which would delete it.
  Item item{"kept", &destroyed_};
  ASSERT_EQ(table.Insert(&item), 0);
  EXPECT_EQ(table.Delete("kept"), 0);  // removed, and with no callback nothing is freed
  EXPECT_EQ(table.Count(), 0u);
}

}  // namespace
