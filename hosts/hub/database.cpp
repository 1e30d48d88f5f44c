// The hub host's database: first-start creation from the schema scripts, the version
// check of later starts, the VALIDATE setting and the local hub's directory line. The
// database is a file (SQLite) or, when WGX_HUB_DB is a connection URI, a PostgreSQL
// database that several hub processes may share.
#include "hosts/hub/database.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "hosts/hub/hubhost.h"
#include "platform/base.h"
#include "platform/sqlclient/admin.h"
#include "platform/trace.h"

// Settles where the hub's database, schema scripts and directory file are, and opens or creates
// the database there. The environment is the shared state: HubOpenOrCreateDatabase writes the
// resolved names back into it, and the other functions work the names out from it again at each
// call, so settings from hub.conf must be applied before. Creation also leaves a marker in the
// home, by which a lost database can be told from one never made. Results other than 0 from the
// SqlAdmin calls are handed to the caller, apart from an unset VALIDATE.
WGX_TRACE_UNIT("hubdb");

namespace {

// An absolute path or an empty one comes back as it is, which makes a second pass over an already
// resolved name harmless.
std::string InHome(const std::string& home, const std::string& path) {
  if (path.empty() || path[0] == '/' || home.empty()) return path;
  return home + "/" + path;
}

// Normalizing works on the text alone ("/srv/hub/./data" becomes "/srv/hub/data"), so the path
// need not exist yet.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

std::string DirectoryFile(const std::string& home) {
  return Absolute(InHome(home, BaseGetEnv("WGX_DATASERVERS", "dataservers.txt")));
}

// The schema scripts: WGX_SCHEMA_DIR, else the home's schema/, else the shipped schema/ of
// the share folder (HubShareDirectory).
std::string SchemaDirectory(const std::string& home) {
  std::string set = BaseGetEnv("WGX_SCHEMA_DIR", nullptr);
  if (!set.empty()) return Absolute(InHome(home, set));
  std::error_code ec;
  std::string inHome = Absolute(InHome(home, "schema"));
  // The home's folder counts only when it holds hub.sql; an empty schema/ does not hide the
  // shipped scripts.
  if (std::filesystem::exists(inHome + "/hub.sql", ec)) return inHome;
  std::string share = HubShareDirectory();
  return share.empty() ? inHome : Absolute(share + "/schema");
}

}  // namespace

bool HubDatabaseIsPostgres(const std::string& address) {
  // The lengths 13 and 11 are those of the two prefixes. A shorter address simply compares
  // unequal, and the match is case-sensitive.
  return address.compare(0, 13, "postgresql://") == 0 || address.compare(0, 11, "postgres://") == 0;
}

std::string HubDatabaseFile(const std::string& home) {
  std::string set = BaseGetEnv("WGX_HUB_DB", "data/hub.db");
  // A URI must leave before the path handling, which would take it for a relative path, put the
  // home before it and fold its "//" into one slash.
  if (HubDatabaseIsPostgres(set)) return set;
  return Absolute(InHome(home, set));
}

std::string HubDatabaseMarker(const std::string& home) { return InHome(home, ".hubdb"); }

void HubMarkDatabase(const std::string& home) {
  std::error_code ec;
  const std::string marker = HubDatabaseMarker(home);
  // An existing marker is left alone, so this can run after every successful open. A marker that
  // cannot be written is only traced and does not fail the caller.
  if (std::filesystem::exists(marker, ec)) return;
  std::ofstream out(marker);
  out << "# This hub home has a database (WGX_HUB_DB). While this file is here, websql-hub start\n"
         "# refuses to make a missing database anew; websql-hub init or restore makes one.\n";
  if (!out) WGX_TRACE_AT(TRC_ERROR, "Marker %s not written", marker.c_str());
}

int HubOpenOrCreateDatabase(const std::string& home, bool demo, bool mayCreate, std::string* error) {
  WGX_TRACE_ENTRY;
  std::string file = HubDatabaseFile(home);
  // The SqlClient opens the local hub's database by these names, whatever the current
  // directory; set them before any thread starts.
  setenv("WGX_HUB_DB", file.c_str(), 1);
  setenv("WGX_DATASERVERS", DirectoryFile(home).c_str(), 1);
  bool postgres = HubDatabaseIsPostgres(file);
  std::string schema = SchemaDirectory(home) + (postgres ? "/postgresql" : "");
  // Order matters: the demo script comes after hub.sql, which lays down the schema it builds on.
  std::vector<std::string> scripts{schema + "/hub.sql"};
  if (demo) scripts.push_back(schema + "/demo.sql");
  std::error_code ec;
  bool exists = false;
  int rc = SqlAdminExists(file, &exists, error);
  // A failed probe must not pass for a missing database, so it ends here, before `exists` is
  // looked at.
  if (rc != 0) return rc;
  const std::string homeName = Absolute(home);
  if (!exists && !mayCreate) {
    if (error) {
      if (postgres) {
        *error = "database " + SqlAdminShownName(file) + " holds no hub schema (no tables, users or settings of a hub): the hub does "
                 "not start on it. Name the hub's database in WGX_HUB_DB, or make the schema there with: "
                 "websql-hub init --home " + homeName + " --database URI";
      } else {
        *error = "database " + file + " is missing, and this home had one (" + HubDatabaseMarker(homeName) +
                 "): the hub does not make an empty one. Put a copy back with: websql-hub restore --home " +
                 homeName + " COPY, or make a new, empty database with: websql-hub init --home " + homeName;
      }
    }
    return 6;
  }
  // The error code is not looked at: when the folder cannot be made, the open below decides the
  // result.
  if (!postgres) std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
  bool created = false;
  rc = SqlAdminOpenOrCreate(file, scripts, kHubSchemaVersion, &created, error);
  if (created) WGX_TRACE(TRC_STATE, "Hub database %s created%s", file.c_str(), demo ? " with demo data" : "");
  // Done for a database that already existed too, so a home without a marker gets one at its next
  // successful open.
  if (rc == 0) HubMarkDatabase(home);
  return rc;
}

// Validation is on unless the stored value is exactly "NO", "no" or "No"; "nO" or "0" leave it on.
// Result 5, no such setting, also means on and counts as success. On another failure *validate is
// not touched.
int HubValidateSetting(const std::string& home, bool* validate, std::string* error) {
  std::string value;
  int rc = SqlAdminGetSetting(HubDatabaseFile(home), "VALIDATE", &value, error);
  if (rc == 5) {
    *validate = true;
    return 0;
  }
  if (rc != 0) return rc;
  *validate = !(value == "NO" || value == "no" || value == "No");
  return 0;
}

int HubSetValidate(const std::string& home, bool validate, std::string* error) {
  return SqlAdminSetSetting(HubDatabaseFile(home), "VALIDATE", validate ? "YES" : "NO", error);
}

int HubEnsureDirectoryEntry(const std::string& home, const std::string& qrvName, const std::string& nodeId,
                            std::string* error) {
  std::string file = DirectoryFile(home);
  {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string name;
      // Only the first field is compared. A line already there for the name is kept, even if its
      // node or database differs, so changes made by hand survive a start.
      if (fields >> name && name == qrvName) return 0;
    }
  }
  std::ofstream out(file, std::ios::app);
  std::string database = HubDatabaseFile(home);
  // A file database gives a line such as "HUBA 001 sqlite:/srv/hub/data/hub.db"; a PostgreSQL URI
  // carries its own scheme and gets no prefix.
  out << qrvName << " " << nodeId << " " << (HubDatabaseIsPostgres(database) ? "" : "sqlite:") << database << "\n";
  // Flushing first brings a write error, such as a full disk, into the stream's state before the
  // test.
  out.flush();
  if (!out) {
    if (error) *error = "data-server directory " + file + " cannot be written";
    return 8;
  }
  return 0;
}
