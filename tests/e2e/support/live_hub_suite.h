// The test suite base of the end-to-end tests: one validating hub with the test's data and
// users for the whole suite, started before its first test and stopped cleanly after the last.
#ifndef WEBSQL_TESTS_E2E_SUPPORT_LIVE_HUB_SUITE_H
#define WEBSQL_TESTS_E2E_SUPPORT_LIVE_HUB_SUITE_H

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"

// Each suite deriving from it gets its own hub (a template per suite keeps them apart).
// A suite that needs more rows than the common ones defines its own static extraRows().
template <class Suite>
class LiveHubSuite : public ::testing::Test {
 protected:
  static std::string extraRows() { return std::string(); }
  static void SetUpTestSuite() {
    hub = new HubProcess(true, E2EExtraSql() + Suite::extraRows());
    ASSERT_TRUE(hub->start()) << hub->log();
    ASSERT_EQ(hub->addUser(kE2EUser, kE2EPassword), 0);
    ASSERT_EQ(hub->addUser(kE2EOtherUser, kE2EOtherPassword), 0);
  }
  static void TearDownTestSuite() {
    EXPECT_TRUE(hub->stopCleanly());
    delete hub;
    hub = nullptr;
  }
  static inline HubProcess* hub = nullptr;
};

#endif
