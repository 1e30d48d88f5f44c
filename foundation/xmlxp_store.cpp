// The storage of one XML document: blocks taken from the system and handed out in pieces,
// all released together when the document ends; a few blocks of the largest size are kept
// in a bounded process-wide cache for the documents that follow. Names and attribute
// lists are kept once per store in small tables.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foundation/xmlxp.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("xmlxp_store");

namespace {

constexpr size_t kAlign = alignof(std::max_align_t);
// Blocks of this size are mapped: unmapping them gives their pages back to the system
// whatever else the heap holds. Smaller ones (the first few of a document) come from the
// heap.
constexpr size_t kLargestBlock = 1u << 20;
constexpr size_t kCacheBytes = 8u * 1024 * 1024;

size_t alignUp(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }
size_t headerSize() { return alignUp(sizeof(void*) * 4); }  // sizeof(Block), aligned
constexpr size_t kSmallestBlock = 1024;

size_t pageSize() {
  static const size_t size = [] {
    long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<size_t>(n) : size_t{4096};
  }();
  return size;
}

// Free mapped blocks of kLargestBlock usable bytes, linked through their first word.
struct BlockCache {
  std::mutex mutex;
  void* first = nullptr;
  size_t bytes = 0;
};

// Never destroyed: documents may end during the process's exit.
BlockCache& cache() {
  static BlockCache* blocks = new BlockCache;
  return *blocks;
}

void* mapBlock(size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

}  // namespace

size_t WGX_XMLStore::cachedBytes() {
  BlockCache& c = cache();
  std::lock_guard<std::mutex> guard(c.mutex);
  return c.bytes;
}

WGX_XMLStore::Block* WGX_XMLStore::newBlock(size_t size) {
  static_assert(sizeof(Block) == sizeof(void*) * 4, "header size");
  if (size == kLargestBlock) {
    BlockCache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    if (c.first != nullptr) {
      auto* block = static_cast<Block*>(c.first);
      c.first = block->next;
      c.bytes -= kLargestBlock;
      block->mapped = 1;
      return block;
    }
  }
  Block* block = nullptr;
  if (size >= kLargestBlock) {
    block = static_cast<Block*>(mapBlock(headerSize() + size));
    if (block != nullptr) block->mapped = 1;
  } else {
    block = static_cast<Block*>(std::malloc(headerSize() + size));
    if (block != nullptr) block->mapped = 0;
  }
  return block;
}

void WGX_XMLStore::releaseBlock(Block* block) {
  if (block->mapped != 0 && block->size == kLargestBlock) {
    BlockCache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    if (c.bytes + kLargestBlock <= kCacheBytes) {
      block->next = static_cast<Block*>(c.first);
      c.first = block;
      c.bytes += kLargestBlock;
      return;
    }
  }
  if (block->mapped != 0) {
    munmap(block, headerSize() + block->size);
  } else {
    std::free(block);
  }
}

WGX_XMLStore::~WGX_XMLStore() {
  while (blocks_ != nullptr) {
    Block* next = blocks_->next;
    releaseBlock(blocks_);
    blocks_ = next;
  }
}

void* WGX_XMLStore::take(size_t bytes, size_t align) {
  return piece(bytes, align != 0 && align <= kAlign && (align & (align - 1)) == 0 ? align : kAlign);
}

void* WGX_XMLStore::takeText(size_t bytes) { return piece(bytes, 1); }

void* WGX_XMLStore::piece(size_t bytes, size_t align) {
  WGX_TRACE_ENTRY;
  if (bytes > SIZE_MAX / 4) return nullptr;
  if (bytes == 0) bytes = 1;
  Block* block = blocks_;
  size_t at = block != nullptr ? (block->used + align - 1) & ~(align - 1) : 0;
  if (block == nullptr || at > block->size || block->size - at < bytes) {
    // A piece larger than a quarter block gets a block of its own, so that the rest of
    // the current block is not wasted.
    size_t size = bytes > nextSize_ / 4 ? alignUp(bytes) : nextSize_;
    block = newBlock(size);
    if (block == nullptr) {
      WGX_TRACE(TRC_ERROR, "no storage for a block of %zu bytes", size);
      return nullptr;
    }
    block->size = size;
    block->used = 0;
    blockBytes_ += headerSize() + size;
    if (block->mapped != 0) mappedBytes_ += headerSize() + size;
    if (size == nextSize_) {
      block->next = blocks_;
      blocks_ = block;
      nextSize_ = nextSize_ < kLargestBlock / 2 ? nextSize_ * 2 : kLargestBlock;
    } else if (blocks_ != nullptr) {
      // Kept behind the current block, which still has room.
      block->next = blocks_->next;
      blocks_->next = block;
    } else {
      block->next = nullptr;
      blocks_ = block;
    }
    at = 0;
  }
  void* piece = reinterpret_cast<char*>(block) + headerSize() + at;
  block->used = at + bytes;
  return piece;
}

void WGX_XMLStore::expect(size_t bytes) {
  size_t size = (bytes + kSmallestBlock - 1) & ~(kSmallestBlock - 1);
  if (size < kSmallestBlock) size = kSmallestBlock;
  if (size > kLargestBlock) size = kLargestBlock;
  nextSize_ = size;
}

void WGX_XMLStore::trim() {
  Block* block = blocks_;
  if (block == nullptr || block->mapped == 0) return;
  size_t page = pageSize();
  size_t kept = (headerSize() + block->used + page - 1) & ~(page - 1);
  size_t whole = headerSize() + block->size;  // the mapping's length (a multiple of pages for 1 MiB blocks)
  whole = (whole + page - 1) & ~(page - 1);
  if (kept >= whole) return;
  if (munmap(reinterpret_cast<char*>(block) + kept, whole - kept) != 0) return;
  size_t size = kept - headerSize();
  blockBytes_ -= block->size - size;
  mappedBytes_ -= block->size - size;
  block->size = size;  // no longer of the cached size: unmapped when the store ends
}

uint32_t WGX_XMLStore::hashOf(const char* text, size_t length, uint32_t seed) {
  uint32_t hash = seed;
  for (size_t i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned char>(text[i]);
    hash *= 16777619u;
  }
  return hash;
}

void* WGX_XMLStore::find(unsigned table, uint32_t hash, uint32_t length,
                         bool (*same)(const void* object, const void* key), const void* key) const {
  const Table& t = tables_[table];
  if (t.size == 0) return nullptr;
  for (uint32_t i = hash & (t.size - 1);; i = (i + 1) & (t.size - 1)) {
    const Kept& slot = t.slots[i];
    if (slot.object == nullptr) return nullptr;
    if (slot.hash == hash && slot.length == length && same(slot.object, key)) return slot.object;
  }
}

bool WGX_XMLStore::grow(Table* table) {
  uint32_t size = table->size == 0 ? 16 : table->size * 2;
  auto* slots = static_cast<Kept*>(take(sizeof(Kept) * size, alignof(Kept)));
  if (slots == nullptr) return false;
  for (uint32_t i = 0; i < size; ++i) slots[i] = Kept{nullptr, 0, 0};
  for (uint32_t i = 0; i < table->size; ++i) {
    const Kept& slot = table->slots[i];
    if (slot.object == nullptr) continue;
    uint32_t j = slot.hash & (size - 1);
    while (slots[j].object != nullptr) j = (j + 1) & (size - 1);
    slots[j] = slot;
  }
  table->slots = slots;  // the old slots stay in the store, unused
  table->size = size;
  return true;
}

bool WGX_XMLStore::keep(unsigned table, uint32_t hash, uint32_t length, void* object) {
  Table& t = tables_[table];
  if (t.count >= kKeptPerTable) return false;
  if ((t.count + 1) * 2 > t.size && !grow(&t)) return false;
  uint32_t i = hash & (t.size - 1);
  while (t.slots[i].object != nullptr) i = (i + 1) & (t.size - 1);
  t.slots[i] = Kept{object, hash, length};
  ++t.count;
  return true;
}

namespace {

struct NameKey {
  const char* name;
  size_t length;
};

bool sameName(const void* object, const void* key) {
  const auto* k = static_cast<const NameKey*>(key);
  return std::memcmp(object, k->name, k->length) == 0;  // lengths are equal already
}

}  // namespace

const char* WGX_XMLStore::intern(const char* name, size_t length) {
  uint32_t hash = hashOf(name, length);
  uint32_t shortLength = length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
  NameKey key{name, length};
  if (length < UINT32_MAX) {
    if (void* kept = find(kNames, hash, shortLength, sameName, &key)) return static_cast<const char*>(kept);
  }
  auto* copy = static_cast<char*>(takeText(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, name, length);
  copy[length] = '\0';
  if (length < UINT32_MAX) keep(kNames, hash, shortLength, copy);
  return copy;
}
