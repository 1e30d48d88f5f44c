// Process-wide settings of the SQLite library.
#include "platform/sqlclient/library.h"

#include <sqlite3.h>

#include <mutex>

#include "platform/trace.h"

WGX_TRACE_UNIT("sqllib");

namespace sqlclient {

void ConfigureLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Fails harmlessly (SQLITE_MISUSE) when another part of the process initialised the
    // library first; the statistics then stay on.
    int rc = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    if (rc != SQLITE_OK) WGX_TRACE_AT(TRC_STATE, "SQLite memory statistics stay on (%d)", rc);
    sqlite3_initialize();
  });
}

}  // namespace sqlclient
