// The table of the administration operations a back end does its own way (admin.h gives
// their contracts; the shared parts are in admin.cpp). One table per back end: SQLite's in
// admin.cpp, PostgreSQL's (kPgAdmin) in pg_admin.cpp. Only platform/sqlclient/ includes
// this header.
#ifndef WEBSQL_PLATFORM_SQLCLIENT_ADMIN_OPS_H
#define WEBSQL_PLATFORM_SQLCLIENT_ADMIN_OPS_H

#include <string>
#include <vector>

namespace sqlclient {

struct AdminOps {
  // The database's name as it may be shown (never a password).
  std::string (*shownName)(const std::string& file);
  // Whether the database exists: the SQLite file is there, the PostgreSQL database holds a
  // hub schema.
  int (*exists)(const std::string& file, bool* exists, std::string* error);
  // Creates the database (SQLite: the file, which must not exist; PostgreSQL: the hub schema
  // in the existing database); a failed creation leaves none.
  int (*create)(const std::string& file, const std::vector<std::string>& scripts, std::string* error);
  // After a creation for a hub: makes the database its owner's alone (null: nothing to do).
  void (*keepPrivate)(const std::string& file);
  int (*schemaVersion)(const std::string& file, int* version, std::string* error);
  int (*runScript)(const std::string& file, const std::string& script, std::string* error);
  // Stores a user's hash (already checked and made by SqlAdminSetUser).
  int (*storeUser)(const std::string& file, const std::string& userId, const std::string& hash, bool add,
                   std::string* error);
  int (*deleteUser)(const std::string& file, const std::string& userId, std::string* error);
  int (*listUsers)(const std::string& file, std::vector<std::string>* users, std::string* error);
  int (*getSetting)(const std::string& file, const std::string& name, std::string* value, std::string* error);
  int (*setSetting)(const std::string& file, const std::string& name, const std::string& value, std::string* error);
  int (*backup)(const std::string& file, const std::string& target, std::string* error);
  int (*restore)(const std::string& file, const std::string& source, int version, std::string* error);
};

}  // namespace sqlclient

#endif
