// A scratch hub database on the tests' private PostgreSQL cluster (scripts/pgcluster,
// started once by the CTest fixture "pgcluster"): a database of its own made from
// schema/postgresql/hub.sql (and demo.sql), dropped again on destruction, with the server
// path text that names it and a data-server directory that lists it.
//
// A missing cluster is a failure, never a skip: scripts/setup installs PostgreSQL, and the
// fixture starts the cluster before every test that needs it.
#ifndef WEBSQL_TESTS_SQLCLIENT_SUPPORT_PGDB_H
#define WEBSQL_TESTS_SQLCLIENT_SUPPORT_PGDB_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/sqlclient/admin.h"
#include "tests/support/test_hub_db.h"

// The cluster's facts as scripts/pgcluster wrote them.
class TestPgCluster {
 public:
  // The URI without a database ("" when no cluster runs).
  static std::string Base() { return Read("base"); }
  // The folder of the server programs (psql, pg_ctl).
  static std::string BinDir() { return Read("bindir"); }
  // The cluster's data folder.
  static std::string Folder() { return Read("folder"); }
  // The URI of database `name`.
  static std::string Uri(const std::string& name) { return Base() + "/" + name; }
  // Runs one SQL text as the cluster's superuser on database `db`; true when it worked.
  static bool Psql(const std::string& db, const std::string& sql) {
    std::string command = "'" + BinDir() + "/psql' -q -v ON_ERROR_STOP=1 -d '" + Uri(db) + "' -c \"" + sql +
                          "\" >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }
  // A fresh database name for this process.
  static std::string NewName() {
    static std::atomic<int> n{0};
    std::random_device device;
    return "t" + std::to_string(getpid()) + "_" + std::to_string(++n) + "_" + std::to_string(device() % 100000);
  }

 private:
  static std::string Read(const char* what) {
    std::ifstream in(std::string(WEBSQL_PG_INFO_DIR) + "/" + what);
    std::string line;
    std::getline(in, line);
    return line;
  }
};

class TestPgDb : public TestDatabase {
 public:
  explicit TestPgDb(bool demo = true) {
    char pattern[] = "/tmp/websql-pgdb-XXXXXX";
    const char* made = mkdtemp(pattern);
    dir_ = made ? made : "/tmp";
    if (TestPgCluster::Base().empty()) {
      ADD_FAILURE() << "no private PostgreSQL cluster (" << WEBSQL_PG_INFO_DIR
                    << "): run the tests through ctest, which starts it with scripts/pgcluster";
      return;
    }
    name_ = TestPgCluster::NewName();
    if (!TestPgCluster::Psql("postgres", "CREATE DATABASE " + name_)) {
      ADD_FAILURE() << "database " << name_ << " could not be made";
      return;
    }
    file_ = TestPgCluster::Uri(name_);
    std::vector<std::string> scripts{std::string(WEBSQL_SOURCE_DIR) + "/schema/postgresql/hub.sql"};
    if (demo) scripts.push_back(std::string(WEBSQL_SOURCE_DIR) + "/schema/postgresql/demo.sql");
    std::string error;
    status_ = SqlAdminCreate(file_, scripts, &error);
    EXPECT_EQ(status_, 0) << error;
    std::ofstream(dir_ + "/dataservers.txt") << "# test directory\nHUB_TEST HUB_LOCAL " << file_ << "\n";
  }
  ~TestPgDb() override {
    if (!name_.empty()) TestPgCluster::Psql("postgres", "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  bool postgres() const override { return true; }
  const std::string& file() const override { return file_; }
  const std::string& dir() const override { return dir_; }
  int status() const override { return status_; }
  std::string serverPath() const override {
    return "NCS:{SOCKET=" + file_ + "} QW/DS:{SERVER=SRVR01 USER=WGX TERMPATH=INVOWNER OWNER=WGX}";
  }
  std::string directory() const override { return dir_ + "/dataservers.txt"; }
  void setValidate(bool on) override {
    std::string error;
    EXPECT_EQ(SqlAdminSetSetting(file_, "VALIDATE", on ? "YES" : "NO", &error), 0) << error;
  }
  // Runs SQL on the database as the cluster's superuser.
  bool sql(const std::string& text) const { return TestPgCluster::Psql(name_, text); }

 private:
  std::string dir_;
  std::string name_;
  std::string file_;
  int status_ = -1;
};

// The back ends the shared tables of cases run against.
enum class TestBackEnd { kSqlite, kPostgres };

inline std::unique_ptr<TestDatabase> MakeTestDatabase(TestBackEnd backEnd, bool demo = true) {
  if (backEnd == TestBackEnd::kPostgres) return std::unique_ptr<TestDatabase>(new TestPgDb(demo));
  return std::unique_ptr<TestDatabase>(new TestHubDb(demo));
}

inline void PrintTo(TestBackEnd backEnd, std::ostream* os) {
  *os << (backEnd == TestBackEnd::kPostgres ? "PostgreSQL" : "SQLite");
}

inline std::string BackEndName(const ::testing::TestParamInfo<TestBackEnd>& info) {
  return info.param == TestBackEnd::kPostgres ? "PostgreSQL" : "SQLite";
}

#endif
