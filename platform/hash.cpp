// Hash-table service over an ordered map: entries keyed by the callback's key, iterated in
// ascending key order.
#include "platform/hash.h"

#include <cstring>
#include <new>

#include "platform/status.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("hash");

HashTable::HashTable(const HashCallbacks& callbacks)
    : callbacks_(callbacks),
      entries_(KeyLess{callbacks.compare != nullptr ? callbacks.compare : std::strcmp}) {}

HashTable::~HashTable() {
  if (callbacks_.destroy != nullptr) {
    for (auto& item : entries_) callbacks_.destroy(item.second);
  }
  entries_.clear();  // clearing compares no keys, so the destroyed entries are not read
}

int HashTable::Insert(void* entry) {
  if (entry == nullptr || callbacks_.getKey == nullptr) return WSQL_ST_INVALID;
  const char* key = callbacks_.getKey(entry);
  if (key == nullptr) return WSQL_ST_INVALID;
  try {
    if (!entries_.emplace(key, entry).second) return WSQL_ST_INVALID;
  } catch (const std::bad_alloc&) {
    WGX_TRACE_ERROR("no storage to index entry %s", key);
    return WSQL_ST_NO_STORAGE;
  }
  return 0;
}

void* HashTable::Find(const char* key) const {
  if (key == nullptr) return nullptr;
  auto it = entries_.find(key);
  return it != entries_.end() ? it->second : nullptr;
}

int HashTable::Delete(const char* key) {
  void* entry = Detach(key);
  if (entry == nullptr) return WSQL_ST_NOT_FOUND;
  if (callbacks_.destroy != nullptr) callbacks_.destroy(entry);
  return 0;
}

void* HashTable::Detach(const char* key) {
  if (key == nullptr) return nullptr;
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  void* entry = it->second;
  entries_.erase(it);  // before the entry (which holds the key) can be destroyed
  return entry;
}

void HashTable::Walk(bool (*visit)(void* entry, void* context), void* context) const {
  if (visit == nullptr) return;
  for (const auto& item : entries_) {
    if (!visit(item.second, context)) break;
  }
}
