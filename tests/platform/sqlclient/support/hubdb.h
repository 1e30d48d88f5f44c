// A scratch hub database for tests: made from schema/hub.sql (and schema/demo.sql) in a
// temporary directory that is removed again, with the server path texts that name it and
// a data-server directory that lists it. TestDatabase is what the tables of cases that run
// against both back ends use (TestPgDb in pgdb.h is the PostgreSQL one).
#ifndef WEBSQL_TESTS_SQLCLIENT_SUPPORT_HUBDB_H
#define WEBSQL_TESTS_SQLCLIENT_SUPPORT_HUBDB_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sqlclient.h"
#include "platform/sqlclient/admin.h"

class TestDatabase {
 public:
  TestDatabase() = default;
  virtual ~TestDatabase() = default;
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;
  virtual bool postgres() const = 0;
  // 0 when the database was made.
  virtual int status() const = 0;
  // The file, or the PostgreSQL URI (what the SqlAdmin operations take).
  virtual const std::string& file() const = 0;
  // The folder of the directory file (removed with the database).
  virtual const std::string& dir() const = 0;
  // The remote path text of the hub object, naming this database.
  virtual std::string serverPath() const = 0;
  // The data-server directory that lists it as HUB_TEST.
  virtual std::string directory() const = 0;
  // The VALIDATE setting.
  virtual void setValidate(bool on) = 0;
};

class TestHubDb : public TestDatabase {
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
  ~TestHubDb() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TestHubDb(const TestHubDb&) = delete;
  TestHubDb& operator=(const TestHubDb&) = delete;

  bool postgres() const override { return false; }
  const std::string& file() const override { return file_; }
  const std::string& dir() const override { return dir_; }
  int status() const override { return status_; }
  std::string serverPath() const override {
    return "NCS:{SOCKET=sqlite:" + file_ + "} QW/DS:{SERVER=SRVR01 USER=WGX TERMPATH=INVOWNER OWNER=WGX}";
  }
  std::string directory() const override { return dir_ + "/dataservers.txt"; }

  // Validation off, so that any login record makes a path.
  void setValidate(bool on) override {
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
