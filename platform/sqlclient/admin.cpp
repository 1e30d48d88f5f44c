// Hub database administration: creation from schema scripts, users and settings. The
// operations every back end shares (argument checks, the password hash, the schema version
// check of an existing database, the password cache) are written here once; what a back end
// does its own way goes through its table (AdminOps), chosen by the database's name: the
// SQLite one below, the PostgreSQL one of pg_admin.h.
#include "platform/sqlclient/library.h"
#include "platform/sqlclient/admin.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/error_text.h"
#include "platform/password.h"
#include "platform/sqlclient/internal.h"
#include "platform/sqlclient/pg_admin.h"
#include "platform/sqlclient/pg_internal.h"
#include "platform/status.h"
#include "platform/trace.h"

// Each SqlAdmin function picks a table of back-end functions from the database's name and calls
// through it; the user functions also check their arguments, hash the password and clear the
// password cache. On the SQLite side an operation opens its own Connection, runs its SQL through
// exec or a Statement, and closes everything on return, so no handle outlives a call. Results
// travel as WSQL_ST_ codes with a description in *error. The longer operations chain their steps
// on rc: a step runs only while rc is 0, and the cleanup at the end looks at the same rc.
WGX_TRACE_UNIT("sqladmin");

namespace {

// Owns one SQLite handle and closes it when the scope ends. Declare a Statement after its
// Connection, so that it is finalized first and the close can really release the file.
class Connection {
 public:
  Connection() = default;
  virtual ~Connection() { sqlite3_close_v2(c_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Opens `file` for reading and writing; without `create` a missing file is an error. SQLite
  // usually hands out a handle even when the open fails, which is why fail() can still read a
  // message from it and the destructor still has to close it.
  int open(const std::string& file, bool create, std::string* error) {
    int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    sqlclient::ConfigureLibrary();
    sqlclient::MatchSideFileModes(file);
    int rc = sqlite3_open_v2(file.c_str(), &c_, flags, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_extended_result_codes(c_, 1);
      // With double-quoted strings off, a quoted name that matches no column or table is an error.
      // Left on, SQLite could take a mistyped "NAME" for a text literal and run the statement with
      // it.
      sqlite3_db_config(c_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
      sqlite3_db_config(c_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
      // Waits up to 10 seconds for another connection's lock before a statement ends with
      // SQLITE_BUSY.
      sqlite3_busy_timeout(c_, 10000);
      // Opening alone does not read the file. This query makes SQLite read the header and schema,
      // so a file that is not a database fails here and not in the middle of a later operation.
      rc = sqlite3_exec(c_, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) return fail(error, "database " + file);
    return WSQL_ST_OK;
  }
  // Runs all the statements in `sql` one after another and stops at the first that fails. `error`
  // may be null when the caller does not care about the text.
  int exec(const std::string& sql, std::string* error) {
    char* message = nullptr;
    int rc = sqlite3_exec(c_, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
      // SQLite may leave the message null, for example when memory runs out; the text of the
      // result code stands in then.
      if (error) *error = message ? message : sqlite3_errstr(rc);
      sqlite3_free(message);
      return WSQL_ST_FAULT;
    }
    return WSQL_ST_OK;
  }
  // Builds the text from the connection's latest error, so call it before anything else runs on
  // the connection. It returns WSQL_ST_FAULT, which lets callers return its result directly. A
  // null c_ means that SQLite could not even allocate the handle.
  int fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + (c_ ? sqlite3_errmsg(c_) : "no memory");
    return WSQL_ST_FAULT;
  }
  sqlite3* get() const { return c_; }
  // Closes early, for a caller that must delete the file while the object is still in scope.
  // Clearing c_ turns the destructor's second close into a no-op.
  void close() {
    sqlite3_close_v2(c_);
    c_ = nullptr;
  }

 private:
  sqlite3* c_ = nullptr;
};

// Owns one prepared statement. A failed prepare shows only in ok(), so test that before binding or
// stepping; s_ is null then, and finalizing null does nothing.
class Statement {
 public:
  Statement(sqlite3* c, const char* sql) { rc_ = sqlite3_prepare_v2(c, sql, -1, &s_, nullptr); }
  virtual ~Statement() { sqlite3_finalize(s_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  // Parameters count from 1, while the columns of text() count from 0. SQLITE_TRANSIENT makes
  // SQLite copy the bytes, so `v` may be gone before step() runs.
  void bind(int i, const std::string& v) { sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT); }
  int step() { return sqlite3_step(s_); }
  // A null column reads as an empty string. The text is copied out, because SQLite's pointer is
  // valid only until the next step or the finalize.
  std::string text(int i) {
    const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
    return t ? t : "";
  }

 private:
  sqlite3_stmt* s_ = nullptr;
  int rc_;
};

// The limit of 16 is the size of the userId field in SqlLogin; a longer id could not be carried in
// a log-on.
bool ValidUserId(const std::string& id) {
  if (id.empty() || id.size() > 16) return false;
  for (char c : id) {
    // The cast matters: isalnum is undefined for negative values, which a plain char can have for
    // bytes above 127.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.' && c != '@') return false;
  }
  return true;
}

// Runs the SQL of script file `script` on `c`; a failed script is rolled back.
int RunScript(Connection* c, const std::string& script, std::string* error) {
  std::ifstream in(script);
  if (!in) {
    if (error) *error = "schema script " + script + " cannot be read";
    return WSQL_ST_FAULT;
  }
  std::stringstream text;
  text << in.rdbuf();
  int rc = c->exec(text.str(), error);
  if (rc != 0) {
    if (error) *error = script + ": " + *error;
    // Ends a transaction that the script opened and left unfinished. When none is open the
    // ROLLBACK itself fails, which is ignored; statements that had already committed stay.
    c->exec("ROLLBACK", nullptr);
  }
  return rc;
}

}  // namespace

namespace {

// Makes a new database by running `scripts` in the given order; the first failure ends the loop.
// An existing file is refused up front, so the deletion at the end is aimed at a file this call
// made.
int SqliteCreate(const std::string& file, const std::vector<std::string>& scripts, std::string* error) {
  struct stat st;
  if (::stat(file.c_str(), &st) == 0) {
    if (error) *error = "database " + file + " exists already";
    return WSQL_ST_INVALID;
  }
  int rc;
  {
    // The inner block closes the connection before the files are deleted below.
    Connection c;
    rc = c.open(file, true, error);
    for (size_t i = 0; rc == 0 && i < scripts.size(); ++i) rc = RunScript(&c, scripts[i], error);
    // WAL mode is stored in the database file, so later connections get it without asking. It
    // cannot be switched on inside a transaction, so the scripts must have ended theirs.
    if (rc == 0) rc = c.exec("PRAGMA journal_mode=WAL", error);
  }
  if (rc != 0) {
    ::unlink(file.c_str());
    ::unlink((file + "-wal").c_str());
    ::unlink((file + "-shm").c_str());
  }
  return rc;
}

// Whether the file is there.
int SqliteExists(const std::string& file, bool* exists, std::string* error) {
  struct stat st;
  if (::stat(file.c_str(), &st) == 0) {
    *exists = true;
    return WSQL_ST_OK;
  }
  // Only ENOENT counts as absent. Other failures, such as a directory that may not be searched,
  // are reported as errors, so SqlAdminOpenOrCreate does not go on to create a database.
  if (errno == ENOENT) {
    *exists = false;
    return WSQL_ST_OK;
  }
  if (error) *error = "database " + file + ": " + WSQL_ErrorText(errno);
  return WSQL_ST_FAULT;
}

// A new database holds the password hashes: its owner's alone.
void SqliteKeepPrivate(const std::string& file) { ::chmod(file.c_str(), 0600); }

// The same file, or one of the database's log files (a path that need not exist).
bool SameOrSideFile(const std::string& file, const std::string& other) {
  // Makes different spellings of one path comparable by following links and removing "." and ".."
  // parts; the end of the path need not exist. If that fails, the path is compared as it was
  // given.
  auto resolved = [](const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : p.string();
  };
  const std::string a = resolved(file);
  const std::string b = resolved(other);
  // With `file` data/hub.db, both data/../data/hub.db and data/hub.db-wal match, while
  // data/hub.db.bak does not.
  return b == a || b == a + "-wal" || b == a + "-shm" || b == a + "-journal";
}

// Copies every page of `from` into `to` in one backup step: the source is read in one
// read transaction, the destination written in one write transaction.
int CopyDatabase(sqlite3* from, sqlite3* to, std::string* error) {
  // The destination comes first in this call, and SQLite records a failed start on the
  // destination's connection, so the message is read from `to`.
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
  if (backup == nullptr) {
    if (error) *error = sqlite3_errmsg(to);
    return WSQL_ST_FAULT;
  }
  // -1 asks for all remaining pages, so success is SQLITE_DONE; SQLITE_OK would mean that pages
  // are left. The finish call is needed after a failure too: it releases the backup and rolls back
  // an incomplete write.
  int rc = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) {
    if (error) *error = sqlite3_errstr(rc);
    return WSQL_ST_FAULT;
  }
  return WSQL_ST_OK;
}

// SQLite's integrity check of `c`: 0, or 6 with its first finding.
int CheckIntegrity(Connection* c, const std::string& what, std::string* error) {
  Statement s(c->get(), "PRAGMA integrity_check(1)");
  // A check that cannot run is a fault, while a check that runs and finds damage gives
  // WSQL_ST_INVALID. An intact database answers with the single row "ok".
  if (!s.ok() || s.step() != SQLITE_ROW) return c->fail(error, what);
  std::string found = s.text(0);
  if (found != "ok") {
    if (error) *error = what + " fails the integrity check: " + found;
    return WSQL_ST_INVALID;
  }
  return WSQL_ST_OK;
}

// Copies into a temporary file beside `target` and renames it once complete. Until the rename an
// earlier copy under `target` stays untouched, so a failed backup does not cost the previous one.
int SqliteBackup(const std::string& file, const std::string& target, std::string* error) {
  if (target.empty() || SameOrSideFile(file, target)) {
    if (error) *error = "the copy cannot be made over the database or its log files";
    return WSQL_ST_INVALID;
  }
  // For target b.db and process 4711 this gives b.db.part-4711. It lies in the target's directory,
  // as rename works only within one file system. A leftover of that name is removed first, because
  // the exclusive create below would fail on it.
  const std::string temporary = target + ".part-" + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  int rc;
  {
    Connection from;
    Connection to;
    rc = from.open(file, false, error);
    if (rc == 0) {
      // Creates the file empty with mode 0600 before SQLite opens it, so the password hashes are
      // never written to a file with wider permissions. SQLite accepts an empty file as a new
      // database, which is why the open below does not ask to create.
      int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0) {
        if (error) *error = "copy " + temporary + ": " + WSQL_ErrorText(errno);
        rc = WSQL_ST_FAULT;
      } else {
        ::close(fd);
      }
    }
    if (rc == 0) rc = to.open(temporary, false, error);
    if (rc == 0) rc = CopyDatabase(from.get(), to.get(), error);
    // One file: the copy's own log is folded in and removed.
    if (rc == 0) rc = to.exec("PRAGMA journal_mode=DELETE", error);
  }
  // Both connections are closed by now, so what gets renamed is one finished file. rename replaces
  // an existing target in a single step.
  if (rc == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
    if (error) *error = "copy " + target + ": " + WSQL_ErrorText(errno);
    rc = WSQL_ST_FAULT;
  }
  if (rc != 0) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((temporary + suffix).c_str());
  }
  return rc;
}

// Checks the copy fully (readable, intact, right schema version) before the database is opened for
// writing, so an unusable copy changes nothing. The pages are then written into the existing file
// instead of putting a new file in its place, since clients that have it open treat a replaced
// file as lost (SQL_ST_CONN_MOVED).
int SqliteRestore(const std::string& file, const std::string& source, int version, std::string* error) {
  if (SameOrSideFile(file, source)) {
    if (error) *error = "the copy to restore is the database itself";
    return WSQL_ST_INVALID;
  }
  Connection from;
  int rc = from.open(source, false, error);
  if (rc == 0) rc = CheckIntegrity(&from, "copy " + source, error);
  if (rc != 0) return rc;
  {
    // The block finalizes this statement before the copy starts.
    Statement s(from.get(), "PRAGMA user_version");
    if (!s.ok() || s.step() != SQLITE_ROW) return from.fail(error, "copy " + source);
    int found = static_cast<int>(std::strtol(s.text(0).c_str(), nullptr, 10));
    if (found != version) {
      if (error) {
        *error = "copy " + source + " has schema version " + std::to_string(found) + ", this hub needs " +
                 std::to_string(version);
      }
      return WSQL_ST_INVALID;
    }
  }
  struct stat st;
  // Decides two things: whether the open below may create the file, and whether a failure may
  // delete it afterwards. A database that was found here is left in place.
  const bool made = ::stat(file.c_str(), &st) != 0;
  Connection to;
  rc = to.open(file, made, error);
  // In WAL mode the copied pages go to the log first, so readers can go on with the old content
  // until the copy commits.
  if (rc == 0) rc = to.exec("PRAGMA journal_mode=WAL", error);
  if (rc == 0) rc = CopyDatabase(from.get(), to.get(), error);
  // The copy rewrites every page, including the first, which records the journal mode. Asking
  // again makes sure of WAL and changes nothing if it is already set.
  if (rc == 0) rc = to.exec("PRAGMA journal_mode=WAL", error);
  if (rc == 0) rc = CheckIntegrity(&to, "database " + file, error);
  if (rc == 0) ::chmod(file.c_str(), 0600);  // it holds the password hashes
  if (rc != 0) {
    if (error) *error = "database " + file + " not restored: " + *error;
    if (made) {
      // No empty database is left where there was none.
      to.close();
      for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((file + suffix).c_str());
    }
  }
  return rc;
}

// The database must exist already: the open does not create one.
int SqliteRunScript(const std::string& file, const std::string& script, std::string* error) {
  Connection c;
  int rc = c.open(file, false, error);
  if (rc == 0) rc = RunScript(&c, script, error);
  return rc;
}

// Reads user_version, a number in the file's header that SQLite itself does not use; it is 0 where
// nothing has set it.
int SqliteSchemaVersion(const std::string& file, int* version, std::string* error) {
  Connection c;
  int rc = c.open(file, false, error);
  if (rc != 0) return rc;
  Statement s(c.get(), "PRAGMA user_version");
  if (!s.ok() || s.step() != SQLITE_ROW) return c.fail(error, "schema version");
  *version = static_cast<int>(std::strtol(s.text(0).c_str(), nullptr, 10));
  return WSQL_ST_OK;
}

int SqliteStoreUser(const std::string& file, const std::string& userId, const std::string& hash, bool add,
                    std::string* error) {
  Connection c;
  int rc = c.open(file, false, error);
  if (rc != 0) return rc;
  // Both texts number their parameters alike (?1 the user, ?2 the hash), so one pair of binds
  // serves either. CREATED is 14 digits in UTC, year first, and a password change leaves it alone.
  Statement s(c.get(), add ? "INSERT INTO \"SYSTEM.USERS\" (USERID, HASH, CREATED) VALUES (?1, ?2, strftime('%Y%m%d%H%M%S', 'now'))"
                           : "UPDATE \"SYSTEM.USERS\" SET HASH = ?2 WHERE USERID = ?1");
  if (!s.ok()) return c.fail(error, "users");
  s.bind(1, userId);
  s.bind(2, hash);
  int step = s.step();
  // Extended result codes are on, so the primary code has to be cut out of the low byte: a primary
  // key conflict is 1555, and 1555 & 0xff is 19, SQLITE_CONSTRAINT.
  if ((step & 0xff) == SQLITE_CONSTRAINT) {
    if (error) *error = "user " + userId + " exists already";
    return WSQL_ST_INVALID;
  }
  if (step != SQLITE_DONE) return c.fail(error, "users");
  // An UPDATE that matches no row still ends with SQLITE_DONE; only the change count tells that
  // the user does not exist. Storing an equal hash again counts as a change.
  if (!add && sqlite3_changes(c.get()) == 0) {
    if (error) *error = "no user " + userId;
    return WSQL_ST_NOT_FOUND;
  }
  return WSQL_ST_OK;
}

int SqliteDeleteUser(const std::string& file, const std::string& userId, std::string* error) {
  Connection c;
  int rc = c.open(file, false, error);
  if (rc != 0) return rc;
  Statement s(c.get(), "DELETE FROM \"SYSTEM.USERS\" WHERE USERID = ?1");
  if (!s.ok()) return c.fail(error, "users");
  s.bind(1, userId);
  if (s.step() != SQLITE_DONE) return c.fail(error, "users");
  // As with the update, deleting nothing is a success to SQLite, so the count decides between done
  // and not found.
  if (sqlite3_changes(c.get()) == 0) {
    if (error) *error = "no user " + userId;
    return WSQL_ST_NOT_FOUND;
  }
  return WSQL_ST_OK;
}

int SqliteListUsers(const std::string& file, std::vector<std::string>* users, std::string* error) {
  Connection c;
  int rc = c.open(file, false, error);
  if (rc != 0) return rc;
  Statement s(c.get(), "SELECT USERID FROM \"SYSTEM.USERS\" ORDER BY USERID");
  if (!s.ok()) return c.fail(error, "users");
  // Cleared only once the statement is prepared, so a failure before this point leaves the
  // caller's list as it was.
  users->clear();
  while (s.step() == SQLITE_ROW) users->push_back(s.text(0));
  return WSQL_ST_OK;
}

int SqliteGetSetting(const std::string& file, const std::string& name, std::string* value, std::string* error) {
  Connection c;
  int rc = c.open(file, false, error);
  if (rc != 0) return rc;
  Statement s(c.get(), "SELECT VALUE FROM \"SYSTEM.SETTINGS\" WHERE NAME = ?1");
  if (!s.ok()) return c.fail(error, "settings");
  s.bind(1, name);
  // Without a row, *value and *error keep what they held; the caller tells a missing setting by
  // the status alone.
  if (s.step() != SQLITE_ROW) return WSQL_ST_NOT_FOUND;
  *value = s.text(0);
  return WSQL_ST_OK;
}

int SqliteSetSetting(const std::string& file, const std::string& name, const std::string& value,
                     std::string* error) {
  Connection c;
  int rc = c.open(file, false, error);
  if (rc != 0) return rc;
  // Inserts or overwrites in one statement, so no other writer can come between a look-up and the
  // write. "excluded" is the row that could not be inserted. SQLite prepares this only if NAME has
  // a unique or primary key constraint.
  Statement s(c.get(), "INSERT INTO \"SYSTEM.SETTINGS\" (NAME, VALUE) VALUES (?1, ?2) "
                       "ON CONFLICT (NAME) DO UPDATE SET VALUE = excluded.VALUE");
  if (!s.ok()) return c.fail(error, "settings");
  s.bind(1, name);
  s.bind(2, value);
  if (s.step() != SQLITE_DONE) return c.fail(error, "settings");
  return WSQL_ST_OK;
}

std::string SqliteShownName(const std::string& file) { return file; }

// Filled by position, so the order must follow the fields of AdminOps. The compiler does not catch
// every swap: SqliteRunScript, SqliteDeleteUser and SqliteBackup have the same signature.
const sqlclient::AdminOps kSqliteAdmin = {
    SqliteShownName,     SqliteExists,    SqliteCreate,     SqliteKeepPrivate, SqliteSchemaVersion,
    SqliteRunScript,     SqliteStoreUser, SqliteDeleteUser, SqliteListUsers,   SqliteGetSetting,
    SqliteSetSetting,    SqliteBackup,    SqliteRestore,
};

// The one place the back end of a database is chosen: by its name.
const sqlclient::AdminOps& Ops(const std::string& file) {
  // A name that is not recognised as a PostgreSQL address is taken as the path of an SQLite file.
  return sqlclient::PgIsAddress(file) ? sqlclient::kPgAdmin : kSqliteAdmin;
}

}  // namespace

int SqlAdminCreate(const std::string& file, const std::vector<std::string>& scripts, std::string* error) {
  WGX_TRACE_ENTRY;
  return Ops(file).create(file, scripts, error);
}

// *created becomes true only when this call made the database completely; on a failure, or when
// one was there already, it is false.
int SqlAdminOpenOrCreate(const std::string& file, const std::vector<std::string>& scripts, int version,
                         bool* created, std::string* error) {
  const sqlclient::AdminOps& ops = Ops(file);
  *created = false;
  bool exists = false;
  int rc = ops.exists(file, &exists, error);
  if (rc != WSQL_ST_OK) return rc;
  if (!exists) {
    rc = ops.create(file, scripts, error);
    *created = rc == WSQL_ST_OK;
    // keepPrivate may be null in a back end's table, so it is tested before the call.
    if (rc == WSQL_ST_OK && ops.keepPrivate != nullptr) ops.keepPrivate(file);
    return rc;
  }
  int found = 0;
  rc = ops.schemaVersion(file, &found, error);
  if (rc != WSQL_ST_OK) return rc;
  // The versions must be equal: a hub that needs 4 refuses a database at 3 and one at 5 alike.
  if (found != version) {
    if (error) {
      *error = "database " + ops.shownName(file) + " has schema version " + std::to_string(found) +
               ", this hub needs " + std::to_string(version) + "; it is not upgraded automatically";
    }
    return WSQL_ST_INVALID;
  }
  return WSQL_ST_OK;
}

// Use this name in messages and traces instead of the raw one: a PostgreSQL connection URI can
// contain a password.
std::string SqlAdminShownName(const std::string& file) { return Ops(file).shownName(file); }

int SqlAdminExists(const std::string& file, bool* exists, std::string* error) {
  return Ops(file).exists(file, exists, error);
}

int SqlAdminBackup(const std::string& file, const std::string& target, std::string* error) {
  WGX_TRACE_ENTRY;
  return Ops(file).backup(file, target, error);
}

int SqlAdminRestore(const std::string& file, const std::string& source, int version, std::string* error) {
  WGX_TRACE_ENTRY;
  return Ops(file).restore(file, source, version, error);
}

int SqlAdminRunScript(const std::string& file, const std::string& script, std::string* error) {
  WGX_TRACE_ENTRY;
  int rc = Ops(file).runScript(file, script, error);
  if (rc != WSQL_ST_OK) WGX_TRACE(TRC_ERROR, "Script %s not run on %s", script.c_str(), SqlAdminShownName(file).c_str());
  return rc;
}

int SqlAdminSchemaVersion(const std::string& file, int* version, std::string* error) {
  return Ops(file).schemaVersion(file, version, error);
}

// Adds a user or, with `add` false, changes the password of an existing one. The back end receives
// only the hash, and it is made before the database is opened, so a failed hash leaves the
// database untouched.
int SqlAdminSetUser(const std::string& file, const std::string& userId, const std::string& password, bool add,
                    std::string* error) {
  WGX_TRACE_ENTRY;
  if (!ValidUserId(userId)) {
    if (error) *error = "a user id is 1 to 16 letters, digits or _ - . @";
    return WSQL_ST_INVALID;
  }
  if (password.empty() || password.size() > kPasswordMaxLength) {
    if (error) *error = "a password is 1 to 16 characters";
    return WSQL_ST_INVALID;
  }
  std::string hash;
  if (PasswordHash(password, &hash) != 0) {
    if (error) *error = "the password hash could not be made";
    return WSQL_ST_FAULT;
  }
  int rc = Ops(file).storeUser(file, userId, hash, add, error);
  // Clears the cache after the new hash is stored, so that a log-on is not answered from an entry
  // made with the old password. Clearing it earlier would let a log-on in between bring the old
  // entry back.
  if (rc == WSQL_ST_OK) PasswordCacheClear();
  return rc;
}

int SqlAdminDeleteUser(const std::string& file, const std::string& userId, std::string* error) {
  int rc = Ops(file).deleteUser(file, userId, error);
  // Without this, a remembered password could outlive the deleted user.
  if (rc == WSQL_ST_OK) PasswordCacheClear();
  return rc;
}

int SqlAdminListUsers(const std::string& file, std::vector<std::string>* users, std::string* error) {
  return Ops(file).listUsers(file, users, error);
}

int SqlAdminGetSetting(const std::string& file, const std::string& name, std::string* value, std::string* error) {
  return Ops(file).getSetting(file, name, value, error);
}

int SqlAdminSetSetting(const std::string& file, const std::string& name, const std::string& value,
                       std::string* error) {
  return Ops(file).setSetting(file, name, value, error);
}
