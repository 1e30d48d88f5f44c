// SqlWatchChanges: the back end a server path names makes the watch.
#include <new>

#include "platform/sqlclient/core.h"
#include "platform/sqlclient/watch.h"
#include "platform/trace.h"

// Asks the back ends in table order for an address in the server path; the first to return one
// makes the watch, and later ones are not tried.
WGX_TRACE_UNIT("sqlclient_watch");

namespace sqlclient {
namespace {
const Backend* const kWatchBackends[] = {&kPgBackend, &kSqliteBackend};
}  // namespace
}  // namespace sqlclient

int SqlWatchChanges(const char* serverPath, std::unique_ptr<SqlChangeWatch>* watch) {
  using namespace sqlclient;
  if (serverPath == nullptr || watch == nullptr) return SQL_ST_INVALID;
  // A watch the caller still held ends here, so both later failure returns leave the pointer null.
  watch->reset();
  for (const Backend* b : kWatchBackends) {
    std::string address = b->addressOf(serverPath);
    if (address.empty()) continue;
    *watch = b->newWatch(address);
    if (*watch == nullptr) return SQL_ST_NO_STORAGE;
    WGX_TRACE_AT(TRC_STATE, "Change watch made (%s)", b->name);
    return SQL_ST_OK;
  }
  return SQL_ST_CONN_ADDRESS;
}
