// Hash-table service: a keyed index of entries with caller-given callbacks. Iteration is in
// ascending key order (by the compare callback), so first-match walks are the same from run
// to run. The table owns its entries: Delete and the destructor hand them to `destroy`.
// Not locked; callers guard it.
#ifndef WEBSQL_PLATFORM_HASH_H
#define WEBSQL_PLATFORM_HASH_H

#include <cstddef>
#include <map>

struct HashCallbacks {
  int (*compare)(const char* a, const char* b);  // <0, 0, >0 like strcmp
  const char* (*getKey)(void* entry);            // the key of an entry (must stay stable)
  void (*destroy)(void* entry);                  // releases an entry; may be null
};

class HashTable {
 public:
  explicit HashTable(const HashCallbacks& callbacks);
  virtual ~HashTable();  // destroys every entry
  HashTable(const HashTable&) = delete;
  HashTable& operator=(const HashTable&) = delete;

  // Adds an entry under its key. Returns 0, 6 when an entry with that key exists (the new
  // one is not taken and not destroyed), 7 when no storage could be had.
  [[nodiscard]] int Insert(void* entry);

  // The entry with key `key`, or null.
  void* Find(const char* key) const;

  // Removes and destroys the entry with key `key`. Returns 0 or 5.
  [[nodiscard]] int Delete(const char* key);

  // Removes the entry with key `key` without destroying it and returns it, or null.
  [[nodiscard]] void* Detach(const char* key);

  // Calls visit(entry, context) for each entry in key order until it returns false.
  // `visit` must not insert into or delete from the table.
  void Walk(bool (*visit)(void* entry, void* context), void* context) const;

  size_t Count() const { return entries_.size(); }

 private:
  struct KeyLess {
    int (*compare)(const char*, const char*);
    bool operator()(const char* a, const char* b) const { return compare(a, b) < 0; }
  };
  HashCallbacks callbacks_;
  std::map<const char*, void*, KeyLess> entries_;  // key points into the entry
};

#endif
