// Process-wide settings of the SQLite library.
#include "platform/sqlclient/library.h"

#include <sqlite3.h>

#include <mutex>

#include "platform/trace.h"

WGX_TRACE_UNIT("sqllib");

namespace sqlclient {
namespace {

// The library's own mutexes, entered after a short spin of attempts. SQLite holds them
// for a few hundred instructions at most, but every request thread takes some of them
// (the shared-memory lock of a WAL file above all, at each read transaction's start and
// end): a thread that sleeps on one pays two context switches and a wake-up where a
// moment's wait would have done. With the spin, one-row requests ran about a tenth faster
// at 64 connections. The spin is bounded; then the thread waits as before.
sqlite3_mutex_methods gLibraryMutexes;  // set once, before the library is initialised
constexpr int kSpins = 64;

void SpinThenEnter(sqlite3_mutex* mutex) {
  for (int i = 0; i < kSpins; ++i) {
    if (gLibraryMutexes.xMutexTry(mutex) == SQLITE_OK) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  gLibraryMutexes.xMutexEnter(mutex);
}

// Installs SpinThenEnter over the library's own methods; does nothing (the mutexes stay as
// they are) when another part of the process initialised the library first.
void SpinningMutexes() {
  if (sqlite3_config(SQLITE_CONFIG_GETMUTEX, &gLibraryMutexes) != SQLITE_OK || gLibraryMutexes.xMutexTry == nullptr ||
      gLibraryMutexes.xMutexEnter == nullptr) {
    return;
  }
  sqlite3_mutex_methods spinning = gLibraryMutexes;
  spinning.xMutexEnter = SpinThenEnter;
  int rc = sqlite3_config(SQLITE_CONFIG_MUTEX, &spinning);
  if (rc != SQLITE_OK) WGX_TRACE_AT(TRC_STATE, "SQLite mutexes stay as they are (%d)", rc);
}

}  // namespace

void ConfigureLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    SpinningMutexes();
    // Fails harmlessly (SQLITE_MISUSE) when another part of the process initialised the
    // library first; the statistics then stay on.
    int rc = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    if (rc != SQLITE_OK) WGX_TRACE_AT(TRC_STATE, "SQLite memory statistics stay on (%d)", rc);
    sqlite3_initialize();
  });
}

}  // namespace sqlclient
