// Which server paths the PostgreSQL back end serves, and how an address is shown in traces
// and messages (never with its password).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/sqlclient/pg_internal.h"

namespace {

TEST(PgAddressTest, ServerPathsOfThePostgresBackEnd) {
  struct Case {
    const char* path;
    const char* address;  // "" when the SQLite back end serves it
  } cases[] = {
      {"NCS:{SOCKET=postgresql://websql@db:5432/hub} QW/DS:{SERVER=SRVR01 USER=WGX}", "postgresql://websql@db:5432/hub"},
      {"NCS:{SOCKET=postgres://db/hub} QW/DS:{}", "postgres://db/hub"},
      {"NCS:{SOCKET=sqlite:/srv/hub.db} QW/DS:{}", ""},
      {"NCS:{SOCKET=postgresq://x} QW/DS:{}", ""},
      {"NCS:{SOCKET=postgresql://db/hub", ""},  // not closed
      {"nonsense", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sqlclient::PgAddressOfServerPath(c.path), c.address) << c.path;
  // The local hub's path names WGX_HUB_DB, which may be a URI.
  setenv("WGX_HUB_DB", "postgresql://websql@db/hub", 1);
  EXPECT_EQ(sqlclient::PgAddressOfServerPath("QW/DS:{SERVER=SRVR01 USER=WGX}"), "postgresql://websql@db/hub");
  setenv("WGX_HUB_DB", "/srv/hub.db", 1);
  EXPECT_EQ(sqlclient::PgAddressOfServerPath("QW/DS:{SERVER=SRVR01 USER=WGX}"), "");
  unsetenv("WGX_HUB_DB");
}

TEST(PgAddressTest, APasswordIsNeverShown) {
  struct Case {
    const char* uri;
    const char* shown;
  } cases[] = {
      {"postgresql://websql:s3cret@db:5432/hub", "postgresql://websql:xxxxxxx@db:5432/hub"},
      {"postgres://u:p@h/d?sslmode=require", "postgres://u:xxxxxxx@h/d?sslmode=require"},
      {"postgresql://websql@db:5432/hub", "postgresql://websql@db:5432/hub"},
      {"postgresql://db:5432/hub", "postgresql://db:5432/hub"},
      {"postgresql:///hub?host=/run/postgresql", "postgresql:///hub?host=/run/postgresql"},
  };
  for (const Case& c : cases) EXPECT_EQ(sqlclient::PgShownAddress(c.uri), c.shown) << c.uri;
}

}  // namespace
