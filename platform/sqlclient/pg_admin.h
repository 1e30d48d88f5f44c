// The administration operations (platform/sqlclient/admin.h) for a hub database on
// PostgreSQL, named by its connection URI: the table kPgAdmin. The database itself must
// exist; creation makes the hub schema in it (6 when it holds one already). Statuses and
// messages as in admin.h. Only platform/sqlclient/ includes this header.
#ifndef WEBSQL_PLATFORM_SQLCLIENT_PG_ADMIN_H
#define WEBSQL_PLATFORM_SQLCLIENT_PG_ADMIN_H

#include "platform/sqlclient/admin_ops.h"

namespace sqlclient {

extern const AdminOps kPgAdmin;

}  // namespace sqlclient

#endif
