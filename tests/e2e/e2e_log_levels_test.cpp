// A hub's standard error as the journal reads it: with WGX_LOG_LEVEL_PREFIX=yes every line
// the hub and the gateway write of their own starts with its priority, <3> for errors,
// <4> for warnings, <6> for information; without it the level is the word after the
// program's name.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/e2e/support/hub_process.h"
#include "tests/support/polling.h"

namespace {

TEST(LogLevels, HubLinesCarryTheJournalsPriority) {
  HubProcess hub(false);
  std::ofstream(hub.home() + "/hub.conf", std::ios::app) << "WGX_LOG_LEVEL_PREFIX=yes\nWGX_ACCESS_LOG=/nonexistent/dir/access.log\n";
  ASSERT_TRUE(hub.start()) << hub.log();
  HttpGet(hub.url("/health"));  // opens the access log, which fails: an error line
  ASSERT_TRUE(Eventually([&] { return hub.log().find("cannot be opened") != std::string::npos; })) << hub.log();
  ASSERT_EQ(hub.stop(), 0) << hub.log();
  std::string log = hub.log();
  for (const char* line : {"\n<6>websql-hub: home ", "\n<6>websql: listening on ", "\n<6>websql-hub: running as process ",
                           "\n<3>websql: error: WGX_ACCESS_LOG \"/nonexistent/dir/access.log\" cannot be opened",
                           "\n<6>websql-hub: SIGTERM received, stopping", "\n<6>websql-hub: stopped"})
    EXPECT_NE(("\n" + log).find(line), std::string::npos) << line << "\n" << log;
}

TEST(LogLevels, WithoutTheJournalErrorsSayErrorAndInformationNothing) {
  HubProcess hub(false);
  std::ofstream(hub.home() + "/hub.conf", std::ios::app) << "WGX_ACCESS_LOG=/nonexistent/dir/access.log\n";
  ASSERT_TRUE(hub.start()) << hub.log();
  HttpGet(hub.url("/health"));
  ASSERT_TRUE(Eventually([&] { return hub.log().find("cannot be opened") != std::string::npos; })) << hub.log();
  ASSERT_EQ(hub.stop(), 0) << hub.log();
  std::string log = "\n" + hub.log();
  EXPECT_NE(log.find("\nwebsql: error: WGX_ACCESS_LOG \"/nonexistent/dir/access.log\" cannot be opened"), std::string::npos)
      << log;
  EXPECT_NE(log.find("\nwebsql-hub: stopped"), std::string::npos) << log;
  EXPECT_EQ(log.find("\n<"), std::string::npos) << log;
}

}  // namespace
