// The storage of one XML document: blocks taken from the system and handed out in pieces,
// all released together when the document ends; a few blocks of the largest size are kept
// in a bounded process-wide cache for the documents that follow. Names and attribute
// lists are kept once per store in small tables.
#include <sys/mman.h>
#include <unistd.h>

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foundation/xmlxp.h"
#include "platform/thread_safety.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("xmlxp_store");

namespace {

constexpr size_t kAlign = alignof(std::max_align_t);
// Blocks of this size are mapped: unmapping them gives their pages back to the system
// whatever else the heap holds. Smaller ones (the first few of a document) come from the
// heap.
constexpr size_t kLargestBlock = 1u << 20;
constexpr size_t kCacheBytes = size_t{8} * 1024 * 1024;

size_t alignUp(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }
size_t headerSize() { return alignUp(sizeof(void*) + 16); }  // sizeof(Block), aligned
constexpr size_t kSmallestBlock = 256;
constexpr size_t kLargestPiece = UINT32_MAX - 65536;  // a block's size fits its header
constexpr size_t kBlockStep = 64;  // expect() sizes blocks in steps of this

size_t pageSize() {
  static const size_t size = [] {
    long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<size_t>(n) : size_t{4096};
  }();
  return size;
}

// Free mapped blocks of kLargestBlock usable bytes, linked through their first word.
struct BlockCache {
  WSQL_Mutex mutex;
  void* first WSQL_GUARDED_BY(mutex) = nullptr;
  size_t bytes WSQL_GUARDED_BY(mutex) = 0;  // kLargestBlock for each block, at most kCacheBytes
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
  WSQL_MutexLock guard(c.mutex);
  return c.bytes;
}

WGX_XMLStore::Block* WGX_XMLStore::newBlock(size_t size) {
  static_assert(sizeof(Block) == sizeof(void*) + 16, "header size");
  if (size == kLargestBlock) {
    BlockCache& c = cache();
    WSQL_MutexLock guard(c.mutex);
    if (c.first != nullptr) {
      auto* block = static_cast<Block*>(c.first);
      assert(c.bytes >= kLargestBlock);
      c.first = block->next;
      c.bytes -= kLargestBlock;
      block->mapped = kMappedBlock;
      return block;
    }
  }
  Block* block = nullptr;
  if (size >= kLargestBlock) {
    block = static_cast<Block*>(mapBlock(headerSize() + size));
    if (block != nullptr) block->mapped = kMappedBlock;
  } else {
    block = static_cast<Block*>(std::malloc(headerSize() + size));
    if (block != nullptr) block->mapped = kHeapBlock;
  }
  return block;
}

void WGX_XMLStore::releaseBlock(Block* block) {
  if (block->mapped == kMappedBlock && block->size == kLargestBlock) {
    BlockCache& c = cache();
    WSQL_MutexLock guard(c.mutex);
    if (c.bytes + kLargestBlock <= kCacheBytes) {
      block->next = static_cast<Block*>(c.first);
      c.first = block;
      c.bytes += kLargestBlock;
      return;
    }
  }
  if (block->mapped == kHoledBlock) {
    // Only the parts around the hole trim() made: the system may have mapped the hole
    // for someone else since.
    size_t from = 0;
    size_t to = 0;
    holeOf(block, &from, &to);
    size_t whole = headerSize() + block->size;  // read before the header goes
    if (whole > to) munmap(reinterpret_cast<char*>(block) + to, whole - to);
    munmap(block, from);
  } else if (block->mapped != kHeapBlock) {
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
  if (bytes > kLargestPiece) return nullptr;
  if (bytes == 0) bytes = 1;
  bool text = align == 1;
  Block* block = blocks_;
  size_t at = 0;
  bool fits = false;
  if (block != nullptr && block->mapped != kHoledBlock) {
    at = text ? block->top - bytes : (block->used + align - 1) & ~(align - 1);
    fits = text ? block->top - block->used >= bytes : at <= block->top && block->top - at >= bytes;
  }
  if (!fits) {
    // A piece larger than a quarter block gets a block of its own, so that the rest of
    // the current block is not wasted.
    size_t size = bytes > nextSize_ / 4 ? alignUp(bytes) : nextSize_;
    block = newBlock(size);
    if (block == nullptr) {
      WGX_TRACE(TRC_ERROR, "no storage for a block of %zu bytes", size);
      return nullptr;
    }
    block->size = static_cast<uint32_t>(size);
    block->used = 0;
    block->top = static_cast<uint32_t>(size);
    blockBytes_ += headerSize() + size;
    if (block->mapped != kHeapBlock) mappedBytes_ += headerSize() + size;
    if (size == nextSize_) {
      block->next = blocks_;
      blocks_ = block;
      if (followSize_ != 0) {
        nextSize_ = followSize_;
        followSize_ = 0;
      } else {
        nextSize_ = nextSize_ < kLargestBlock / 2 ? static_cast<uint32_t>(nextSize_ * 2) : kLargestBlock;
      }
    } else if (blocks_ != nullptr) {
      // Kept behind the current block, which still has room.
      block->next = blocks_->next;
      blocks_->next = block;
    } else {
      block->next = nullptr;
      blocks_ = block;
    }
    at = text ? size - bytes : 0;
  }
  void* piece = reinterpret_cast<char*>(block) + headerSize() + at;
  if (text) {
    block->top = static_cast<uint32_t>(at);
  } else {
    block->used = static_cast<uint32_t>(at + bytes);
  }
  // Objects from the start and texts from the end never meet.
  assert(block->used <= block->top && block->top <= block->size);
  return piece;
}

void WGX_XMLStore::expect(size_t bytes) {
  auto sized = [](size_t n) {
    size_t size = n <= kLargestBlock ? (n + kBlockStep - 1) & ~(kBlockStep - 1) : kLargestBlock;
    return size < kSmallestBlock ? kSmallestBlock : size;
  };
  // sized() never exceeds kLargestBlock (1 MiB), so both fit the 32-bit fields.
  nextSize_ = static_cast<uint32_t>(sized(bytes));
  followSize_ = nextSize_ < kLargestBlock ? static_cast<uint32_t>(sized(nextSize_ / 3)) : 0;
}

// The free middle of a block in whole pages, [*from, *to) from the block's start.
void WGX_XMLStore::holeOf(const Block* block, size_t* from, size_t* to) {
  size_t page = pageSize();
  *from = (headerSize() + block->used + page - 1) & ~(page - 1);
  *to = (headerSize() + block->top) & ~(page - 1);
}

void WGX_XMLStore::trim() {
  Block* block = blocks_;
  if (block == nullptr || block->mapped != kMappedBlock) return;
  size_t from = 0;
  size_t to = 0;
  holeOf(block, &from, &to);
  if (from >= to) return;
  if (munmap(reinterpret_cast<char*>(block) + from, to - from) != 0) return;
  block->mapped = kHoledBlock;  // never cached; nothing more is taken from it
  blockBytes_ -= to - from;
  mappedBytes_ -= to - from;
}

uint32_t WGX_XMLStore::hashOf(const char* text, size_t length, uint32_t seed) {
  // Eight bytes at a time: names are short, and a start tag's name is hashed each time.
  uint64_t hash = seed ^ (length * 0x9E3779B97F4A7C15ull);
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, text + i, 8);
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 32;
  }
  if (i < length) {
    uint64_t word = 0;
    std::memcpy(&word, text + i, length - i);
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 32;
  }
  return static_cast<uint32_t>(hash ^ (hash >> 29));
}

void* WGX_XMLStore::find(unsigned table, uint32_t hash, uint32_t length,
                         bool (*same)(const void* object, const void* key), const void* key) const {
  const Table& t = tables_[table];
  if (t.size == 0) return nullptr;
  for (uint32_t i = hash & (t.size - 1);; i = (i + 1) & (t.size - 1)) {
    void* object = t.slots[i];
    if (object == nullptr) return nullptr;
    const KeptTag* tag = static_cast<const KeptTag*>(object) - 1;
    if (tag->hash == hash && tag->length == length && same(object, key)) return object;
  }
}

bool WGX_XMLStore::grow(Table* table) {
  // Small at first: most documents have few names and fewer attribute lists.
  uint32_t size = table->size == 0 ? (table == &tables_[kNames] ? 16 : 8) : table->size * 2;
  auto* slots = static_cast<void**>(take(sizeof(void*) * size, alignof(void*)));
  if (slots == nullptr) return false;
  for (uint32_t i = 0; i < size; ++i) slots[i] = nullptr;
  for (uint32_t i = 0; i < table->size; ++i) {
    void* object = table->slots[i];
    if (object == nullptr) continue;
    uint32_t j = (static_cast<const KeptTag*>(object) - 1)->hash & (size - 1);
    while (slots[j] != nullptr) j = (j + 1) & (size - 1);
    slots[j] = object;
  }
  table->slots = slots;  // the old slots stay in the store, unused
  table->size = size;
  return true;
}

bool WGX_XMLStore::keep(unsigned table, void* object) {
  Table& t = tables_[table];
  if (t.count >= kKeptPerTable) return false;
  if ((t.count + 1) * 4 > t.size * 3 && !grow(&t)) return false;  // at most three quarters full
  uint32_t i = (static_cast<const KeptTag*>(object) - 1)->hash & (t.size - 1);
  while (t.slots[i] != nullptr) i = (i + 1) & (t.size - 1);
  t.slots[i] = object;
  ++t.count;
  assert(t.count <= kKeptPerTable && t.count * 4 <= t.size * 3);
  return true;
}

const char* WGX_XMLStore::intern(const char* name, size_t length) {
  if (length == 0) {
    if (empty_ == nullptr) {
      auto* links = static_cast<NameLinks*>(take(sizeof(NameLinks) + 1, alignof(NameLinks)));
      if (links == nullptr) return nullptr;
      *links = NameLinks{nullptr, KeptTag{0, 0}};
      empty_ = reinterpret_cast<char*>(links + 1);
      empty_[0] = '\0';
    }
    return empty_;
  }
  uint32_t hash = hashOf(name, length);
  bool keepable = length < UINT32_MAX;
  auto shortLength = static_cast<uint32_t>(keepable ? length : 0);
  if (keepable) {
    // The look-up of find(), here without the indirect comparison.
    const Table& t = tables_[kNames];
    if (t.size != 0) {
      for (uint32_t i = hash & (t.size - 1);; i = (i + 1) & (t.size - 1)) {
        const char* kept = static_cast<const char*>(t.slots[i]);
        if (kept == nullptr) break;
        const KeptTag& tag = linksOf(kept)->tag;
        if (tag.hash == hash && tag.length == shortLength && SameBytes(kept, name, length)) return kept;
      }
    }
  }
  if (length > SIZE_MAX / 2) return nullptr;
  auto* links = static_cast<NameLinks*>(take(sizeof(NameLinks) + length + 1, alignof(NameLinks)));
  if (links == nullptr) return nullptr;
  *links = NameLinks{nullptr, KeptTag{shortLength, hash}};
  char* copy = reinterpret_cast<char*>(links + 1);
  std::memcpy(copy, name, length);
  copy[length] = '\0';
  if (keepable) keep(kNames, copy);
  return copy;
}
