// The SqlAdmin* operations (platform/sqlclient/admin.h) for a hub database on PostgreSQL,
// named by its connection URI. The database itself must exist; creation makes the hub
// schema in it. Statuses and messages as in admin.h. Only platform/sqlclient/ includes
// this header.
#ifndef WEBSQL_PLATFORM_SQLCLIENT_PG_ADMIN_H
#define WEBSQL_PLATFORM_SQLCLIENT_PG_ADMIN_H

#include <string>
#include <vector>

namespace sqlclient {

// 6 when the database holds a hub schema already; a failed creation leaves none.
[[nodiscard]] int PgAdminCreate(const std::string& uri, const std::vector<std::string>& scripts, std::string* error);
[[nodiscard]] int PgAdminOpenOrCreate(const std::string& uri, const std::vector<std::string>& scripts, int version, bool* created,
                        std::string* error);
// Whether the database holds a hub schema (*has).
[[nodiscard]] int PgAdminHasSchema(const std::string& uri, bool* has, std::string* error);
[[nodiscard]] int PgAdminRunScript(const std::string& uri, const std::string& script, std::string* error);
[[nodiscard]] int PgAdminSchemaVersion(const std::string& uri, int* version, std::string* error);
// Stores a user's hash (already checked and made by SqlAdminSetUser).
[[nodiscard]] int PgAdminStoreUser(const std::string& uri, const std::string& userId, const std::string& hash, bool add,
                     std::string* error);
[[nodiscard]] int PgAdminDeleteUser(const std::string& uri, const std::string& userId, std::string* error);
[[nodiscard]] int PgAdminListUsers(const std::string& uri, std::vector<std::string>* users, std::string* error);
[[nodiscard]] int PgAdminGetSetting(const std::string& uri, const std::string& name, std::string* value, std::string* error);
[[nodiscard]] int PgAdminSetSetting(const std::string& uri, const std::string& name, const std::string& value, std::string* error);

}  // namespace sqlclient

#endif
