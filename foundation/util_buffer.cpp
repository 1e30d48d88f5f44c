// The growable response buffer.
//
// Storage is C heap (malloc, grown by realloc, so that a large text is moved by remapping
// its pages rather than copied, and pages past the text are never touched). It is not
// zero-filled: the byte just past the text and the byte at maxLength_ are kept zero, and
// an append never writes the latter, so the text is always terminated. A caller handed the
// tail (operator char*) writes a terminated text there; the length catches up at the next
// read, which looks no further than maxLength_.
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "foundation/util.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("util_buffer");

namespace {

const uint64_t kDefaultCapacity = 10240;
// No allocation can be larger than the largest object size.
const uint64_t kMaxCapacity = static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());

// `storage` (null: none yet) resized to `capacity` bytes, its first `length` bytes kept and
// the bytes at `length` and at capacity - 1 zero; null (storage untouched) when it cannot be
// had.
char* Resize(char* storage, uint64_t length, uint64_t capacity) {
  if (capacity == 0 || capacity > kMaxCapacity || length >= capacity) return nullptr;
  char* grown = static_cast<char*>(std::realloc(storage, static_cast<size_t>(capacity)));
  if (grown == nullptr) return nullptr;
  grown[length] = '\0';
  grown[capacity - 1] = '\0';
  return grown;
}

}  // namespace

WSQL_ResponseBuffer::WSQL_ResponseBuffer(uint64_t size) {
  uint64_t capacity = size != 0 ? size : kDefaultCapacity;
  buffer_ = Resize(nullptr, 0, capacity);
  if (buffer_ != nullptr) {
    maxLength_ = capacity - 1;
  } else {
    WGX_TRACE_ERROR("no storage for a response buffer of %llu bytes", static_cast<unsigned long long>(capacity));
  }
}

WSQL_ResponseBuffer::~WSQL_ResponseBuffer() { std::free(buffer_); }

int WSQL_ResponseBuffer::grow(uint64_t n) {
  WGX_TRACE_ENTRY;
  // 2 x (maxLength + n), refused before any of it can overflow.
  if (n > kMaxCapacity || maxLength_ > kMaxCapacity - n || maxLength_ + n > kMaxCapacity / 2) {
    WGX_TRACE(TRC_ERROR, "response buffer cannot grow by %llu bytes beyond %llu", static_cast<unsigned long long>(n),
              static_cast<unsigned long long>(maxLength_));
    return WSQL_BUFFER_NO_STORAGE;
  }
  uint64_t capacity = 2 * (maxLength_ + n);
  char* storage = Resize(buffer_, length_, capacity);
  if (storage == nullptr) {
    WGX_TRACE(TRC_ERROR, "no storage to grow a response buffer to %llu bytes", static_cast<unsigned long long>(capacity));
    return WSQL_BUFFER_NO_STORAGE;
  }
  buffer_ = storage;
  maxLength_ = capacity - 1;
  WGX_TRACE(TRC_DETAIL, "response buffer grown to %llu bytes", static_cast<unsigned long long>(capacity));
  return 0;
}

int WSQL_ResponseBuffer::makeRoom(uint64_t n) {
  uint64_t length = getLength();
  if (n > kMaxCapacity - length || (limit_ != 0 && length + n > limit_)) return WSQL_BUFFER_NO_STORAGE;
  return length + n > maxLength_ ? grow(n) : 0;
}

int WSQL_ResponseBuffer::reserve(uint64_t n) {
  int rc = makeRoom(n);
  if (rc != 0) failed_ = 1;
  return rc;
}

char* WSQL_ResponseBuffer::room(uint64_t n) { return makeRoom(n) == 0 ? buffer_ + length_ : nullptr; }

int WSQL_ResponseBuffer::append(const void* data, uint64_t n) {
  if (n == 0) return 0;
  if (data == nullptr) {
    failed_ = 1;
    return WSQL_BUFFER_NO_STORAGE;
  }
  int rc = reserve(n);
  if (rc == 0) {
    std::memcpy(buffer_ + length_, data, static_cast<size_t>(n));
    length_ += n;
    assert(length_ <= maxLength_);  // one byte is always kept back for the terminator
    buffer_[length_] = '\0';  // the storage may still hold text from before a clear()
  }
  return rc;
}

int WSQL_ResponseBuffer::append(const char* text) {
  if (text == nullptr) return 0;
  return append(text, std::strlen(text));
}

uint64_t WSQL_ResponseBuffer::getLength() {
  if (pending_ != 0) recalc();
  return length_;
}

WSQL_ResponseBuffer::operator char*() {
  if (pending_ != 0) recalc();
  pending_ = 1;
  return buffer_ != nullptr ? buffer_ + length_ : nullptr;
}

void WSQL_ResponseBuffer::recalc() {
  pending_ = 0;
  if (buffer_ == nullptr) return;
  // The tail text ends at the latest at the reserved byte.
  length_ += strnlen(buffer_ + length_, static_cast<size_t>(maxLength_ - length_));
  buffer_[length_] = '\0';
}

uint64_t WSQL_ResponseBuffer::freeSpace() { return maxLength_ - getLength(); }

char* WSQL_ResponseBuffer::release(uint64_t* length) {
  uint64_t n = getLength();
  char* storage = buffer_;
  if (length != nullptr) *length = storage != nullptr ? n : 0;
  // Fresh storage of the default size, as a new buffer has.
  buffer_ = Resize(nullptr, 0, kDefaultCapacity);
  length_ = 0;
  maxLength_ = buffer_ != nullptr ? kDefaultCapacity - 1 : 0;
  pending_ = 0;
  failed_ = 0;
  return storage;
}

void WSQL_ResponseBuffer::clear() {
  length_ = 0;
  pending_ = 0;
  failed_ = 0;
  if (buffer_ != nullptr) buffer_[0] = '\0';
}
