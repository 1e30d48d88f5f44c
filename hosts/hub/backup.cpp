// `websql-hub backup` and `websql-hub restore`: a consistent copy of the home's database
// made while the hub runs (SQLite's online backup), and a copy put back while no hub runs
// on the home. Copying or renaming the database file itself beside a running hub is never
// safe: its write-ahead log belongs to the file it was made with.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "hosts/hub/database.h"
#include "platform/sqlclient/admin.h"

namespace {

std::string DataFolder(const std::string& home) { return home + "/data"; }

}  // namespace

bool HubHoldHome(const std::string& home, std::string* error) {
  // The descriptor stays open (and the lock held) until the process ends.
  int fd = ::open(DataFolder(home).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::flock(fd, LOCK_SH) != 0) {
    if (error) *error = "cannot lock " + DataFolder(home) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  return true;
}

int HubBackupCommand(const std::string& home, const std::string& target) {
  std::string file = HubDatabaseFile(home);
  std::string error;
  int rc = SqlAdminBackup(file, target, &error);
  if (rc != 0) {
    std::cerr << "websql-hub: no copy made: " << error << "\n";
    return 2;
  }
  std::cerr << "websql-hub: " << file << " copied to " << target << "\n";
  return 0;
}

int HubRestoreCommand(const std::string& home, const std::string& source) {
  std::string file = HubDatabaseFile(home);
  if (HubDatabaseIsPostgres(file)) {
    std::cerr << "websql-hub: a database on PostgreSQL is restored with the server's own tools (pg_restore)\n";
    return 2;
  }
  // Alone on the home for the whole restore: a running hub holds the lock shared, and a
  // hub started meanwhile waits for the restore to end.
  int fd = ::open(DataFolder(home).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    std::cerr << "websql-hub: " << DataFolder(home) << ": " << std::strerror(errno) << "\n";
    return 2;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    std::cerr << "websql-hub: a hub runs on " << home << ": stop it before the restore (a copy is taken "
              << "while it runs with websql-hub backup)\n";
    ::close(fd);
    return 2;
  }
  std::string error;
  int rc = SqlAdminRestore(file, source, kHubSchemaVersion, &error);
  if (rc == 0) HubMarkDatabase(home);
  ::close(fd);
  if (rc != 0) {
    std::cerr << "websql-hub: " << error << "\n";
    return 2;
  }
  std::cerr << "websql-hub: " << file << " restored from " << source << "\n";
  return 0;
}
