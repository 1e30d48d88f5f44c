// Test support for gtest programs: the scratch hub database whose creation and settings
// are checked as the test's own expectations.
#ifndef WEBSQL_TESTS_SUPPORT_TEST_HUB_DB_H
#define WEBSQL_TESTS_SUPPORT_TEST_HUB_DB_H

#include <gtest/gtest.h>

#include <string>

#include "tests/support/hub_db.h"

// What the tables of cases that run against both back ends use: the SQLite scratch database
// (TestHubDb) or a PostgreSQL one of the private test cluster (TestPgDb,
// tests/platform/sqlclient/support/pgdb.h).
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
  explicit TestHubDb(bool demo = true) : db_(demo) { EXPECT_EQ(db_.status(), 0) << db_.error(); }

  bool postgres() const override { return false; }
  int status() const override { return db_.status(); }
  const std::string& file() const override { return db_.file(); }
  const std::string& dir() const override { return db_.dir(); }
  std::string serverPath() const override { return db_.serverPath(); }
  std::string directory() const override { return db_.directory(); }
  // Validation off, so that any login record makes a path.
  void setValidate(bool on) override {
    std::string error;
    EXPECT_EQ(db_.setValidate(on, &error), 0) << error;
  }

 private:
  ScratchHubDb db_;
};

#endif
