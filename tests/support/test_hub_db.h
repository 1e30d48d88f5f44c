// Test support for gtest programs: the scratch hub database whose creation and settings
// are checked as the test's own expectations.
#ifndef WEBSQL_TESTS_SUPPORT_TEST_HUB_DB_H
#define WEBSQL_TESTS_SUPPORT_TEST_HUB_DB_H

#include <gtest/gtest.h>

#include <string>

#include "tests/support/hub_db.h"

class TestHubDb : public ScratchHubDb {
 public:
  explicit TestHubDb(bool demo = true) : ScratchHubDb(demo) { EXPECT_EQ(status(), 0) << error(); }

  // Validation off, so that any login record makes a path.
  void setValidate(bool on) {
    std::string error;
    EXPECT_EQ(ScratchHubDb::setValidate(on, &error), 0) << error;
  }
};

#endif
