// The storage of one XML document: blocks taken from the heap and handed out in pieces,
// all released together when the document ends; blocks of the largest size are kept in a
// bounded process-wide cache for the documents that follow.
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "foundation/xmlxp.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("xmlxp_store");

namespace {

constexpr size_t kAlign = alignof(std::max_align_t);
// Blocks stay below the allocator's mapping threshold, so that freed ones go back to the
// heap rather than being unmapped.
constexpr size_t kLargestBlock = 64u * 1024;
constexpr size_t kCacheBytes = 16u * 1024 * 1024;

size_t alignUp(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

// Free blocks of kLargestBlock usable bytes, linked through their first word.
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

}  // namespace

WGX_XMLStore::Block* WGX_XMLStore::newBlock(size_t size) {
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
  return static_cast<Block*>(std::malloc(alignUp(sizeof(Block)) + size));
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
  std::free(block);
}

WGX_XMLStore::~WGX_XMLStore() {
  while (blocks_ != nullptr) {
    Block* next = blocks_->next;
    releaseBlock(blocks_);
    blocks_ = next;
  }
}

void* WGX_XMLStore::take(size_t bytes) {
  WGX_TRACE_ENTRY;
  if (bytes > SIZE_MAX / 2) return nullptr;
  bytes = alignUp(bytes == 0 ? 1 : bytes);
  Block* block = blocks_;
  if (block == nullptr || block->size - block->used < bytes) {
    // A piece larger than a quarter block gets a block of its own, so that the rest of
    // the current block is not wasted.
    size_t size = bytes > nextSize_ / 4 ? bytes : nextSize_;
    block = newBlock(size);
    if (block == nullptr) {
      WGX_TRACE(TRC_ERROR, "no storage for a block of %zu bytes", size);
      return nullptr;
    }
    block->size = size;
    block->used = 0;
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
  }
  void* piece = reinterpret_cast<char*>(block) + alignUp(sizeof(Block)) + block->used;
  block->used += bytes;
  return piece;
}
