// Administration of a hub database for the hub host and its tools: creation from schema
// scripts, the schema version, users and settings. These run plain SQLite SQL on a
// connection of their own and are not reachable by requests.
//
// `file` may be a PostgreSQL connection URI ("postgresql://..."): then the operations work
// on that (existing) database as its owner, the scripts are the PostgreSQL ones
// (schema/postgresql/), "exists" means that it holds a hub schema, and the schema version
// is its setting SCHEMA_VERSION.
//
// Statuses: 0; 5 not found; 6 refused (exists already, bad name, bad password); 8 the
// database or a script could not be used (*error tells why, never a password).
#ifndef WEBSQL_PLATFORM_SQLCLIENT_ADMIN_H
#define WEBSQL_PLATFORM_SQLCLIENT_ADMIN_H

#include <string>
#include <vector>

// Creates database `file` (which must not exist) by running each script in order, in one
// transaction each. On failure the new file is removed.
[[nodiscard]] int SqlAdminCreate(const std::string& file, const std::vector<std::string>& scripts, std::string* error);

// Creates `file` from `scripts` when it does not exist (*created true), or checks that the
// existing one is a database of schema `version`: 6 for another version, and nothing is
// changed (no upgrade without being asked).
[[nodiscard]] int SqlAdminOpenOrCreate(const std::string& file, const std::vector<std::string>& scripts, int version,
                         bool* created, std::string* error);

// The database's name as it may be shown: a PostgreSQL address without its password.
std::string SqlAdminShownName(const std::string& file);

// Whether the database exists (*exists): the file is there, or the PostgreSQL database
// holds a hub schema. 0, or 8 when that cannot be told (*error says why).
[[nodiscard]] int SqlAdminExists(const std::string& file, bool* exists, std::string* error);

// A consistent copy of the SQLite database `file` in `target`, made with SQLite's online
// backup while other connections (other processes too) read and write: the copy is the
// database as of one moment, written to a temporary file beside `target` and renamed over
// it, mode 0600 (it holds the password hashes), one file without a log. 6 for a target
// that is the database or one of its log files, or a PostgreSQL address; 8 on failure.
[[nodiscard]] int SqlAdminBackup(const std::string& file, const std::string& target, std::string* error);

// Replaces the content of the SQLite database `file` (made when missing, mode 0600) with
// that of the database copy `source`, through SQLite's backup into `file`: one write
// transaction, so that other connections see the old database or the copy, never a mix,
// and the file's own log stays its own. The copy must pass SQLite's integrity check and
// be of schema `version`: 6 otherwise (nothing changed), or for a PostgreSQL address;
// 8 on failure.
[[nodiscard]] int SqlAdminRestore(const std::string& file, const std::string& source, int version, std::string* error);

// Runs the SQL of script file `script` on the existing database `file` (an upgrade step,
// written by the maintainers like the creation scripts); a failing script changes nothing
// when it holds its statements in one transaction.
[[nodiscard]] int SqlAdminRunScript(const std::string& file, const std::string& script, std::string* error);

// The schema version (PRAGMA user_version) of an existing database.
[[nodiscard]] int SqlAdminSchemaVersion(const std::string& file, int* version, std::string* error);

// Adds user `userId` with `password` (add: 6 when the user exists) or changes the password
// of an existing one (change: 5 when unknown). The password is stored as an Argon2id hash
// only; one longer than 16 characters or empty is refused with 6, never cut. A user id is
// 1 to 16 characters of letters, digits, '_', '-', '.' or '@'.
[[nodiscard]] int SqlAdminSetUser(const std::string& file, const std::string& userId, const std::string& password, bool add,
                    std::string* error);
// Removes a user (5 when unknown).
[[nodiscard]] int SqlAdminDeleteUser(const std::string& file, const std::string& userId, std::string* error);
// The user ids, sorted.
[[nodiscard]] int SqlAdminListUsers(const std::string& file, std::vector<std::string>* users, std::string* error);

// Reads or writes a setting of "SYSTEM.SETTINGS" (read: 5 when unset).
[[nodiscard]] int SqlAdminGetSetting(const std::string& file, const std::string& name, std::string* value, std::string* error);
[[nodiscard]] int SqlAdminSetSetting(const std::string& file, const std::string& name, const std::string& value,
                       std::string* error);

#endif
