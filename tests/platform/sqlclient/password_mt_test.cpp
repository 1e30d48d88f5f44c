// Password verification under concurrent log-ons: the bound on hashes run at once and the
// single verification again of a cached entry that many callers use as it expires.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/password.h"

namespace {

std::atomic<int64_t> gNow{0};
int64_t TestClock() { return gNow.load(); }

class PasswordMtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PasswordHash("right-pw", &hash_), 0);
    PasswordCacheClear();
    PasswordFailuresClear();
    PasswordStatsReset();
  }
  void TearDown() override {
    PasswordSetClock(nullptr);
    unsetenv("WGX_LOGON_CACHE_SECONDS");
    unsetenv("WGX_MAX_HASH_VERIFY");
  }
  // `threads` callers verify at once; the number that matched.
  int VerifyAtOnce(int threads, const std::string& password, bool distinctUsers) {
    std::atomic<int> matched{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
      workers.emplace_back([&, i] {
        while (!go.load()) std::this_thread::yield();
        std::string user = distinctUsers ? "user" + std::to_string(i) : "shared";
        if (PasswordVerify(user, password, hash_, "10.3.0." + std::to_string(i))) ++matched;
      });
    }
    go = true;
    for (std::thread& t : workers) t.join();
    return matched.load();
  }
  std::string hash_;
};

TEST_F(PasswordMtTest, NoMoreHashesRunAtOnceThanTheBound) {
  struct Case {
    const char* bound;
    int expected;
  } cases[] = {{"2", 2}, {"1", 1}, {"0", 1}};
  setenv("WGX_LOGON_CACHE_SECONDS", "0", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bound);
    setenv("WGX_MAX_HASH_VERIFY", c.bound, 1);
    PasswordStatsReset();
    EXPECT_EQ(VerifyAtOnce(6, "right-pw", true), 6);
    PasswordHashStats stats = PasswordStats();
    EXPECT_EQ(stats.runs, 6u);
    EXPECT_LE(stats.peak, c.expected);
    EXPECT_GE(stats.peak, 1);
    EXPECT_EQ(stats.running, 0);
  }
}

TEST_F(PasswordMtTest, AnExpiringEntryIsVerifiedAgainOnceForAllItsUsers) {
  setenv("WGX_LOGON_CACHE_SECONDS", "100", 1);
  setenv("WGX_MAX_HASH_VERIFY", "8", 1);
  gNow = 5000000;
  PasswordSetClock(&TestClock);
  ASSERT_TRUE(PasswordVerify("shared", "right-pw", hash_, ""));
  // In the last quarter of its life, and past its end: one verification each time.
  for (int64_t later : {80000, 500000}) {
    SCOPED_TRACE(later);
    gNow += later;
    PasswordStatsReset();
    EXPECT_EQ(VerifyAtOnce(12, "right-pw", false), 12);
    EXPECT_EQ(PasswordStats().runs, 1u);
  }
  EXPECT_EQ(PasswordCacheSize(), 1u);
}

}  // namespace
