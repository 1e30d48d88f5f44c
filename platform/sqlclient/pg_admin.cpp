// Administration of a hub database on PostgreSQL (the SqlAdmin* operations given a
// connection URI): creation of the schema in an existing database, the schema version
// (setting SCHEMA_VERSION), users and settings. These run as the owner, the URI's user, on
// a connection of their own.
#include "platform/sqlclient/pg_admin.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/status.h"
#include "platform/sqlclient/pg_internal.h"
#include "platform/trace.h"

// Each operation takes a connection URI, opens a connection that lasts only for that step, runs
// SQL on it and closes it when its Owner goes out of scope. Results come back as codes: 0 for
// success, 5 when the named row does not exist, 6 when the database already holds something that
// conflicts, 8 when a connection, statement or script fails. The optional error text is written on
// failure. Writes to users and settings made here through parameters also call PgForgetLogOns, so
// that log-ons do not go on with old values.
WGX_TRACE_UNIT("sqlpgadmin");

namespace sqlclient {
namespace {

// libpq ends its messages with a newline, which would break up the texts composed here: "no such
// table\n" becomes "no such table". Line breaks inside the message stay, and null gives "".
std::string Trimmed(const char* message) {
  std::string m = message ? message : "";
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  return m;
}

class Owner {
 public:
  Owner() = default;
  virtual ~Owner() { PQfinish(c_); }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  int open(const std::string& uri, std::string* error) {
    const char* const keys[] = {"connect_timeout", "client_encoding", "application_name", "dbname", nullptr};
    const char* const values[] = {"10", "UTF8", "websql-admin", uri.c_str(), nullptr};
    c_ = PQconnectdbParams(keys, values, 1);
    if (c_ == nullptr || PQstatus(c_) != CONNECTION_OK) {
      if (error) *error = "database " + PgShownAddress(uri) + ": " + Trimmed(c_ ? PQerrorMessage(c_) : "no memory");
      return WSQL_ST_FAULT;
    }
    PQsetNoticeProcessor(c_, [](void*, const char*) {}, nullptr);
    return WSQL_ST_OK;
  }
  // Runs `sql` (one statement, or several without parameters). Returns 0 or 8.
  int exec(const std::string& sql, std::string* error) {
    PGresult* r = PQexec(c_, sql.c_str());
    return finish(r, error);
  }
  // One statement with text parameters; *rows gets the result of a select (caller clears).
  int run(const char* sql, const std::vector<std::string>& params, std::string* error, PGresult** rows = nullptr,
          int* changed = nullptr) {
    std::vector<const char*> values;
    for (const std::string& p : params) values.push_back(p.c_str());
    PGresult* r = PQexecParams(c_, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
      if (changed) *changed = static_cast<int>(std::strtol(PQcmdTuples(r), nullptr, 10));
      if (rows) {
        *rows = r;
        return WSQL_ST_OK;
      }
      PQclear(r);
      return WSQL_ST_OK;
    }
    return finish(r, error);
  }
  // The SQLSTATE of the last failure ("" when none).
  const std::string& state() const { return state_; }

 private:
  int finish(PGresult* r, std::string* error) {
    ExecStatusType status = PQresultStatus(r);
    int rc = WSQL_ST_OK;
    state_.clear();
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      const char* code = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
      state_ = code ? code : "";
      if (error) *error = Trimmed(r ? PQresultErrorMessage(r) : PQerrorMessage(c_));
      rc = WSQL_ST_FAULT;
    }
    PQclear(r);
    return rc;
  }
  PGconn* c_ = nullptr;
  std::string state_;
};

int ReadScript(const std::string& script, std::string* text, std::string* error) {
  std::ifstream in(script);
  if (!in) {
    if (error) *error = "schema script " + script + " cannot be read";
    return WSQL_ST_FAULT;
  }
  std::stringstream all;
  all << in.rdbuf();
  *text = all.str();
  return WSQL_ST_OK;
}

// True when the database holds a hub schema (its settings table).
int HasSchema(Owner* owner, bool* has, std::string* error) {
  PGresult* rows = nullptr;
  // to_regclass gives NULL for an unknown name instead of an error, so an empty database answers
  // "f" rather than failing.
  int rc = owner->run("SELECT to_regclass('system.settings') IS NOT NULL", {}, error, &rows);
  if (rc == 0) *has = PQgetvalue(rows, 0, 0)[0] == 't';
  PQclear(rows);
  return rc;
}

int PgAdminGetSetting(const std::string& uri, const std::string& name, std::string* value, std::string* error);

int PgAdminCreate(const std::string& uri, const std::vector<std::string>& scripts, std::string* error) {
  WGX_TRACE_ENTRY;
  Owner owner;
  int rc = owner.open(uri, error);
  if (rc != 0) return rc;
  bool has = false;
  rc = HasSchema(&owner, &has, error);
  if (rc != 0) return rc;
  if (has) {
    if (error) *error = "database " + PgShownAddress(uri) + " holds a hub schema already";
    return WSQL_ST_INVALID;
  }
  for (size_t i = 0; rc == 0 && i < scripts.size(); ++i) {
    std::string text;
    rc = ReadScript(scripts[i], &text, error);
    if (rc == 0) rc = owner.exec(text, error);
    if (rc != 0) {
      if (error) *error = scripts[i] + ": " + *error;
      owner.exec("ROLLBACK", nullptr);
    }
  }
  if (rc != 0 && scripts.size() > 1) {
    // What the earlier scripts made goes as well: a half-made hub is no hub.
    owner.exec("DROP SCHEMA IF EXISTS q7srv, system, demo CASCADE", nullptr);
  }
  if (rc == 0) WGX_TRACE(TRC_STATE, "Hub schema created in %s", PgShownAddress(uri).c_str());
  return rc;
}

int PgAdminHasSchema(const std::string& uri, bool* has, std::string* error) {
  Owner owner;
  int rc = owner.open(uri, error);
  if (rc == 0) rc = HasSchema(&owner, has, error);
  return rc;
}

int PgAdminRunScript(const std::string& uri, const std::string& script, std::string* error) {
  Owner owner;
  int rc = owner.open(uri, error);
  std::string text;
  if (rc == 0) rc = ReadScript(script, &text, error);
  if (rc == 0 && (rc = owner.exec(text, error)) != 0) {
    if (error) *error = script + ": " + *error;
    owner.exec("ROLLBACK", nullptr);
  }
  return rc;
}

int PgAdminSchemaVersion(const std::string& uri, int* version, std::string* error) {
  std::string value;
  int rc = PgAdminGetSetting(uri, "SCHEMA_VERSION", &value, error);
  if (rc == 5) {
    if (error) *error = "database " + PgShownAddress(uri) + " has no schema version";
    return WSQL_ST_FAULT;
  }
  if (rc == 0) *version = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
  return rc;
}

int PgAdminStoreUser(const std::string& uri, const std::string& userId, const std::string& hash, bool add,
                     std::string* error) {
  Owner owner;
  int rc = owner.open(uri, error);
  if (rc != 0) return rc;
  int changed = 0;
  rc = owner.run(add ? "INSERT INTO system.users (USERID, HASH, CREATED) "
                       "VALUES ($1, $2, to_char(now() AT TIME ZONE 'UTC', 'YYYYMMDDHH24MISS'))"
                     : "UPDATE system.users SET HASH = $2 WHERE USERID = $1",
                 {userId, hash}, error, nullptr, &changed);
  if (rc != 0 && owner.state().compare(0, 2, "23") == 0) {
    if (error) *error = "user " + userId + " exists already";
    return WSQL_ST_INVALID;
  }
  if (rc != 0) return rc;
  if (!add && changed == 0) {
    if (error) *error = "no user " + userId;
    return WSQL_ST_NOT_FOUND;
  }
  PgForgetLogOns();
  return WSQL_ST_OK;
}

int PgAdminDeleteUser(const std::string& uri, const std::string& userId, std::string* error) {
  Owner owner;
  int rc = owner.open(uri, error);
  if (rc != 0) return rc;
  int changed = 0;
  rc = owner.run("DELETE FROM system.users WHERE USERID = $1", {userId}, error, nullptr, &changed);
  if (rc != 0) return rc;
  if (changed == 0) {
    if (error) *error = "no user " + userId;
    return WSQL_ST_NOT_FOUND;
  }
  PgForgetLogOns();
  return WSQL_ST_OK;
}

int PgAdminListUsers(const std::string& uri, std::vector<std::string>* users, std::string* error) {
  Owner owner;
  int rc = owner.open(uri, error);
  PGresult* rows = nullptr;
  if (rc == 0) rc = owner.run("SELECT USERID FROM system.users ORDER BY USERID", {}, error, &rows);
  if (rc != 0) return rc;
  users->clear();
  for (int i = 0; i < PQntuples(rows); ++i) users->push_back(PQgetvalue(rows, i, 0));
  PQclear(rows);
  return WSQL_ST_OK;
}

int PgAdminGetSetting(const std::string& uri, const std::string& name, std::string* value, std::string* error) {
  Owner owner;
  int rc = owner.open(uri, error);
  PGresult* rows = nullptr;
  if (rc == 0) rc = owner.run("SELECT VALUE FROM system.settings WHERE NAME = $1", {name}, error, &rows);
  if (rc != 0) return rc;
  rc = PQntuples(rows) > 0 ? WSQL_ST_OK : WSQL_ST_NOT_FOUND;
  if (rc == 0) *value = PQgetvalue(rows, 0, 0);
  PQclear(rows);
  return rc;
}

int PgAdminSetSetting(const std::string& uri, const std::string& name, const std::string& value, std::string* error) {
  Owner owner;
  int rc = owner.open(uri, error);
  if (rc != 0) return rc;
  rc = owner.run("INSERT INTO system.settings (NAME, VALUE) VALUES ($1, $2) "
                 "ON CONFLICT (NAME) DO UPDATE SET VALUE = excluded.VALUE",
                 {name, value}, error);
  // Runs on failure as well: a connection lost after the commit reports an error although the new
  // value is stored.
  PgForgetLogOns();
  return rc;
}

int PgAdminBackup(const std::string&, const std::string&, std::string* error) {
  if (error) *error = "a database on PostgreSQL is copied with the server's own tools (pg_dump)";
  return WSQL_ST_INVALID;
}

int PgAdminRestore(const std::string&, const std::string&, int, std::string* error) {
  if (error) *error = "a database on PostgreSQL is restored with the server's own tools (pg_restore)";
  return WSQL_ST_INVALID;
}

}  // namespace

const AdminOps kPgAdmin = {
    PgShownAddress,    PgAdminHasSchema,  PgAdminCreate,     nullptr,           PgAdminSchemaVersion,
    PgAdminRunScript,  PgAdminStoreUser,  PgAdminDeleteUser, PgAdminListUsers,  PgAdminGetSetting,
    PgAdminSetSetting, PgAdminBackup,     PgAdminRestore,
};

}  // namespace sqlclient
