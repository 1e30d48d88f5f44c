// Base services: configuration variables, locks, time, sleep, once-only initialisation,
// comparison, tokenising and system information.
#ifndef WEBSQL_PLATFORM_BASE_H
#define WEBSQL_PLATFORM_BASE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

// The value of environment variable `name`, or `defaultValue` (null gives the empty text)
// when it is unset. Read each time it is called, so a changed setting is seen at once.
// Every name the system reads is declared in the table of settings (platform/settings.h),
// which says what values it takes; the value is read through it (SettingRaw).
std::string BaseGetEnv(const char* name, const char* defaultValue);

// The value of `name` as a decimal or 0x number, or `defaultValue` when unset or not a number.
long BaseGetEnvNumber(const char* name, long defaultValue);

// A mutual-exclusion lock. It is recursive: the thread that holds it may take it again
// (a list's owner may Lock() it and still call its operations), and must release it as
// often as it took it.
struct BaseLock {
  std::recursive_mutex mutex;
};

// Creates a lock into *lock. Returns 0, or 7 when no storage could be had (*lock null).
int BaseInitializeLock(BaseLock** lock);
// Take / release a lock; a null lock is ignored.
void BaseGetLock(BaseLock* lock);
void BaseReleaseLock(BaseLock* lock);
// Destroys a lock made by BaseInitializeLock and sets *lock to null. The lock must be free.
void BaseDestroyLock(BaseLock** lock);

// Wall-clock time.
struct BaseTime {
  int64_t seconds;      // seconds since the epoch
  int32_t nanoseconds;  // 0..999999999
};
BaseTime BaseGetTime();

// Sleeps the calling thread for `milliseconds`.
void BaseSleep(uint32_t milliseconds);

// Once-only initialisation control. BaseInitializeOnce runs `routine(arg)` exactly once per
// control; every other caller waits until that run has finished. `done` shows it has.
struct BaseOnce {
  std::once_flag flag;
  std::atomic<bool> done{false};
};
void BaseInitializeOnce(BaseOnce* control, void (*routine)(void*), void* arg);
inline bool BaseOnceDone(const BaseOnce* control) { return control->done.load(std::memory_order_acquire); }

// Compares the first `length` characters of two texts, ignoring the case of ASCII letters
// (a text that ends early compares as its terminator). Returns 0 when equal, else non-zero.
int BaseMatch(const char* a, const char* b, size_t length);

// Splits a text in place. *cursor points into the text (start it at the text); each call
// cuts the next part at `separator` (replacing it by a terminator), advances *cursor past
// it and returns the part, which may be empty. Returns null once the text is used up:
// a text with n separators gives n + 1 parts ("a~~b" gives "a", "", "b"; "" gives "").
char* BaseTokenize(char** cursor, char separator);

// System information item `item` as a terminated text in buffer (at most size - 1
// characters; a longer value is refused, not cut). Items: 25 the host name.
// Returns 0, 5 unknown item or no value, 7 when the value does not fit.
enum : int { BASE_INFO_HOSTNAME = 25 };
int BaseInfo(int item, char* buffer, size_t size);

#endif
