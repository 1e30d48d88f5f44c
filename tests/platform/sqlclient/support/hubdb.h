// A scratch hub database for tests: made from schema/hub.sql (and schema/demo.sql) in a
// temporary directory that is removed again, with the server path texts that name it and
// a data-server directory that lists it.
#ifndef WEBSQL_TESTS_SQLCLIENT_SUPPORT_HUBDB_H
#define WEBSQL_TESTS_SQLCLIENT_SUPPORT_HUBDB_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sqlclient.h"
#include "platform/sqlclient/admin.h"

class TestHubDb {
 public:
  explicit TestHubDb(bool demo = true) {
    char pattern[] = "/tmp/websql-hubdb-XXXXXX";
    const char* made = mkdtemp(pattern);
    dir_ = made ? made : "/tmp";
    file_ = dir_ + "/hub.db";
    std::vector<std::string> scripts{std::string(WEBSQL_SOURCE_DIR) + "/schema/hub.sql"};
    if (demo) scripts.push_back(std::string(WEBSQL_SOURCE_DIR) + "/schema/demo.sql");
    std::string error;
    status_ = SqlAdminCreate(file_, scripts, &error);
    EXPECT_EQ(status_, 0) << error;
    std::ofstream(dir_ + "/dataservers.txt") << "# test directory\nHUB_TEST HUB_LOCAL sqlite:" << file_ << "\n";
  }
  virtual ~TestHubDb() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TestHubDb(const TestHubDb&) = delete;
  TestHubDb& operator=(const TestHubDb&) = delete;

  const std::string& file() const { return file_; }
  const std::string& dir() const { return dir_; }
  int status() const { return status_; }
  // The remote path text of the hub object, naming this database.
  std::string serverPath() const {
    return "NCS:{SOCKET=sqlite:" + file_ + "} QW/DS:{SERVER=SRVR01 USER=WGX TERMPATH=INVOWNER OWNER=WGX}";
  }
  std::string directory() const { return dir_ + "/dataservers.txt"; }

  // Validation off, so that any login record makes a path.
  void setValidate(bool on) {
    std::string error;
    EXPECT_EQ(SqlAdminSetSetting(file_, "VALIDATE", on ? "YES" : "NO", &error), 0) << error;
  }

 private:
  std::string dir_;
  std::string file_;
  int status_ = -1;
};

// A login record with the given fields.
inline SqlLogin MakeLogin(const std::string& user, const std::string& password) {
  SqlLogin l{};
  user.copy(l.userId, sizeof(l.userId));
  password.copy(l.password, sizeof(l.password));
  return l;
}

#endif
