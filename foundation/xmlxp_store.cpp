// The storage of one XML document: blocks taken from the system and handed out in pieces,
// all released together when the document ends; a few blocks of the largest size are kept
// in a bounded process-wide cache for the documents that follow.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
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
size_t headerSize() { return alignUp(sizeof(void*) * 3); }  // sizeof(Block), aligned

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
  static_assert(sizeof(Block) == sizeof(void*) * 3, "header size");
  if (size == kLargestBlock) {
    BlockCache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    if (c.first != nullptr) {
      auto* block = static_cast<Block*>(c.first);
      c.first = block->next;
      c.bytes -= kLargestBlock;
      return block;
    }
  }
  if (size >= kLargestBlock) return static_cast<Block*>(mapBlock(headerSize() + size));
  return static_cast<Block*>(std::malloc(headerSize() + size));
}

void WGX_XMLStore::releaseBlock(Block* block) {
  if (block->size == kLargestBlock) {
    BlockCache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    if (c.bytes + kLargestBlock <= kCacheBytes) {
      block->next = static_cast<Block*>(c.first);
      c.first = block;
      c.bytes += kLargestBlock;
      return;
    }
  }
  if (block->size >= kLargestBlock) {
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
    if (size == nextSize_) {
      block->next = blocks_;
      blocks_ = block;
      if (nextSize_ < kLargestBlock) nextSize_ *= 2;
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
