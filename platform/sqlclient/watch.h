// The back ends' change watches (SqlChangeWatch, platform/sqlclient.h): each back end's
// table (core.h) makes its own through newWatch. SqlWatchChanges (watch.cpp) chooses the
// back end by the server path text as CreatePath does.
// Only platform/sqlclient/ includes this header.
#ifndef WEBSQL_PLATFORM_SQLCLIENT_WATCH_H
#define WEBSQL_PLATFORM_SQLCLIENT_WATCH_H

#include <chrono>
#include <memory>
#include <string>

#include "platform/sqlclient.h"

namespace sqlclient {

// Over the database file `file`: PRAGMA data_version on a connection of the file's pool,
// kept out of the pool for the watch's life (given back when the file is found replaced).
std::unique_ptr<SqlChangeWatch> SqliteNewWatch(const std::string& file);
// Over the database of the connection URI `uri`: LISTEN on a connection of its own;
// announcements are NOTIFY on a pooled connection.
std::unique_ptr<SqlChangeWatch> PgNewWatch(const std::string& uri);

// When a watch without a connection may try again: a connect that failed at `failedAt`
// waits kRetryMillis.
inline bool WatchRetryDue(std::chrono::steady_clock::time_point failedAt, std::chrono::steady_clock::time_point now) {
  return now - failedAt >= std::chrono::milliseconds(SqlChangeWatch::kRetryMillis);
}

}  // namespace sqlclient

#endif
