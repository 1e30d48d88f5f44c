// Base services over the C++ standard library: environment settings, recursive locks,
// wall-clock time, sleep, once-only initialisation, caseless comparison, tokenising and
// system information.
#include "platform/base.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "platform/settings.h"
#include "platform/trace.h"

// Gives the rest of the program its settings, locks, time and small text helpers, mostly as thin
// layers over the standard library. Positions, locks and once-controls live in storage the caller
// owns, so the functions here share no state of their own. A lock goes through initialise, paired
// get and release, then destroy. Failures come back as a code or the caller's default value.
WGX_TRACE_UNIT("base");

std::string BaseGetEnv(const char* name, const char* defaultValue) {
  const char* value = SettingRaw(name);
  if (value != nullptr) return value;
  return defaultValue != nullptr ? defaultValue : "";
}

long BaseGetEnvNumber(const char* name, long defaultValue) {
  const char* value = SettingRaw(name);
  if (value == nullptr || *value == '\0') return defaultValue;
  // strtol reports overflow through errno but never clears it, so a value left by an earlier call
  // would reject a good number.
  errno = 0;
  char* end = nullptr;
  // Base 0 lets the prefix choose: "10" gives 10, "0x10" gives 16, "010" gives 8.
  long number = std::strtol(value, &end, 0);
  while (end != nullptr && std::isspace(static_cast<unsigned char>(*end))) ++end;
  // Trailing blanks were skipped above, so "60 " gives 60, while "60s", blanks alone or an
  // overflowing number give the default.
  if (errno != 0 || end == value || (end != nullptr && *end != '\0')) return defaultValue;
  return number;
}

int BaseInitializeLock(BaseLock** lock) {
  if (lock == nullptr) return 7;
  *lock = new (std::nothrow) BaseLock;
  if (*lock == nullptr) {
    WGX_TRACE_ERROR("no storage for a lock");
    return 7;
  }
  return 0;
}

void BaseGetLock(BaseLock* lock) {
  if (lock != nullptr) lock->mutex.lock();
}

void BaseReleaseLock(BaseLock* lock) {
  if (lock != nullptr) lock->mutex.unlock();
}

void BaseDestroyLock(BaseLock** lock) {
  if (lock == nullptr) return;
  delete *lock;
  *lock = nullptr;
}

BaseTime BaseGetTime() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  BaseTime t;
  t.seconds = static_cast<int64_t>(ns / 1000000000);
  t.nanoseconds = static_cast<int32_t>(ns % 1000000000);
  // For 1.5 s before the epoch the division leaves -1 and -500000000, which becomes -2 and
  // 500000000.
  if (t.nanoseconds < 0) {  // before the epoch: keep nanoseconds in 0..999999999
    t.nanoseconds += 1000000000;
    t.seconds -= 1;
  }
  return t;
}

void BaseSleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void BaseInitializeOnce(BaseOnce* control, void (*routine)(void*), void* arg) {
  if (control == nullptr || routine == nullptr) return;
  std::call_once(control->flag, [&] {
    routine(arg);
    // Set only after the routine returns; the release store pairs with the acquire load in
    // BaseOnceDone, so whoever sees true also sees what the routine wrote.
    control->done.store(true, std::memory_order_release);
  });
}

int BaseMatch(const char* a, const char* b, size_t length) {
  if (a == b) return 0;
  if (a == nullptr || b == nullptr) return 1;
  for (size_t i = 0; i < length; ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) break;  // both texts ended together
  }
  return 0;
}

char* BaseTokenize(char** cursor, char separator) {
  if (cursor == nullptr || *cursor == nullptr) return nullptr;
  char* part = *cursor;
  char* cut = std::strchr(part, separator);
  // strchr finds the terminator when asked for '\0'; cutting there would move the cursor past the
  // end of the text.
  if (separator == '\0' || cut == nullptr) {
    *cursor = nullptr;  // the last part: the text is used up after it
    return part;
  }
  *cut = '\0';
  *cursor = cut + 1;
  return part;
}

int BaseInfo(int item, char* buffer, size_t size) {
  WGX_TRACE_ENTRY;
  if (item != BASE_INFO_HOSTNAME) {
    WGX_TRACE(TRC_ERROR, "unknown information item %d", item);
    return 5;
  }
  long limit = sysconf(_SC_HOST_NAME_MAX);
  // The last byte is never offered to gethostname and stays zero, so strlen stops even if a cut
  // name came back unterminated.
  std::vector<char> name(static_cast<size_t>(limit > 0 ? limit : 255) + 2, '\0');
  if (gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') {
    WGX_TRACE(TRC_ERROR, "no host name (errno %d)", errno);
    return 5;
  }
  size_t length = std::strlen(name.data());
  if (buffer == nullptr || size == 0 || length >= size) {
    WGX_TRACE(TRC_ERROR, "host name of %zu characters does not fit %zu", length, size);
    return 7;
  }
  std::memcpy(buffer, name.data(), length + 1);
  return 0;
}
