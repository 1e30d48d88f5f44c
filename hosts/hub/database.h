// The hub's database as the hub host sees it: created from the schema scripts on first
// start, checked (never upgraded) on every later start, its VALIDATE setting, and the
// local hub's line in the data-server directory.
#ifndef WEBSQL_HOSTS_HUB_DATABASE_H
#define WEBSQL_HOSTS_HUB_DATABASE_H

#include <string>

// The schema version this host creates and accepts.
constexpr int kHubSchemaVersion = 1;

// True when `address` (a WGX_HUB_DB value) is a PostgreSQL connection URI.
bool HubDatabaseIsPostgres(const std::string& address);

// The database of a hub home: WGX_HUB_DB (default "data/hub.db"), a file taken relative to
// `home` when it is relative, or a PostgreSQL connection URI as it stands.
std::string HubDatabaseFile(const std::string& home);

// The file by which a home records that it has had a database ("<home>/.hubdb"): written
// when the database is made and at every start that finds it. While it is there, start
// makes no database (a missing one is refused: it would be an empty database without the
// home's users); only init does.
std::string HubDatabaseMarker(const std::string& home);
// Writes the marker unless it is there.
void HubMarkDatabase(const std::string& home);

// Creates the database on first start from hub.sql (and demo.sql when `demo`) of the schema
// folder (for a PostgreSQL URI: of its postgresql/ folder, in the existing database named)
// (WGX_SCHEMA_DIR; else "<home>/schema" when it holds hub.sql; else the schema/ of the
// shipped folders, HubShareDirectory); an existing database is only checked:
// it must be a database of schema version kHubSchemaVersion, otherwise the start is refused
// and nothing is changed (`demo` has no effect on it). A missing database (a PostgreSQL
// database without the hub's schema) is made only when `mayCreate`; otherwise the start is
// refused with 6 and *error says how to go on. Returns 0, 6 for a database of another
// version or a missing one, 8 when it cannot be made or read; *error says why. The home's
// marker (HubDatabaseMarker) is written once the database is there.
int HubOpenOrCreateDatabase(const std::string& home, bool demo, bool mayCreate, std::string* error);

// `websql-hub backup FILE` and `websql-hub restore FILE` on the home's SQLite database
// (backup.cpp): a consistent copy made while the hub runs, and a copy put back, refused
// while a hub runs on the home (HubHoldHome). Print what they did; return the exit code:
// 0, 2 refused or failed.
int HubBackupCommand(const std::string& home, const std::string& target);
int HubRestoreCommand(const std::string& home, const std::string& source);

// Marks the home as used by a running hub for the life of the process (a shared lock on
// its data/ folder, which a restore asks for alone). False with a message in *error.
bool HubHoldHome(const std::string& home, std::string* error);

// The database's VALIDATE setting (YES unless set to NO): whether the data server checks
// the password of every private path (path attribute 112).
int HubValidateSetting(const std::string& home, bool* validate, std::string* error);
// Writes the hub configuration's VALIDATE into the database, so that the data server and
// the task framework's validation flag agree. Call at every start, after
// HubOpenOrCreateDatabase. Returns 0 or 8.
int HubSetValidate(const std::string& home, bool validate, std::string* error);

// Makes sure the data-server directory of the home (WGX_DATASERVERS, default
// "<home>/dataservers.txt") has a line for the local hub, "QRVNAME NODEID sqlite:FILE" (or
// "QRVNAME NODEID postgresql://..."),
// so that a log-on after a lost connection finds the hub's database again. An existing line
// for the name is left as it is. Returns 0 or 8.
int HubEnsureDirectoryEntry(const std::string& home, const std::string& qrvName, const std::string& nodeId,
                            std::string* error);

// `websql-hub user add|passwd|del|list [NAME] [--password-stdin]`: argv[0] is the word after
// "user". Passwords are read without echo from the terminal (twice for add and passwd) or
// as one line from standard input with --password-stdin; one longer than 16 characters is
// refused. Prints what it did. Returns the exit code: 0, 1 usage, 2 refused or failed.
int HubUserCommand(int argc, char** argv, const std::string& home);

#endif
