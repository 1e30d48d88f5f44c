// Password hashes and the cache of recent verifications.
#include "platform/password.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <set>
#include <string>

namespace {

TEST(PasswordTest, HashesAreArgon2idAndVerifyOnlyTheirPassword) {
  std::string hash;
  ASSERT_EQ(PasswordHash("correct horse", &hash), 0);
  EXPECT_EQ(hash.compare(0, 10, "$argon2id$"), 0);
  EXPECT_EQ(hash.find("correct"), std::string::npos);
  std::string again;
  ASSERT_EQ(PasswordHash("correct horse", &again), 0);
  EXPECT_NE(hash, again);  // salted
  PasswordCacheClear();
  EXPECT_TRUE(PasswordVerify("u", "correct horse", hash));
  EXPECT_FALSE(PasswordVerify("u", "correct hors", hash));
  EXPECT_FALSE(PasswordVerify("u", "correct horse ", hash));
  EXPECT_FALSE(PasswordVerify("u", "", hash));
  EXPECT_FALSE(PasswordVerify("u", "correct horse", ""));
  EXPECT_FALSE(PasswordVerify("u", "correct horse", "$argon2id$garbage"));
}

TEST(PasswordTest, LengthsOutsideTheLoginRecordAreRefusedNeverCut) {
  std::string hash;
  EXPECT_EQ(PasswordHash(std::string(16, 'p'), &hash), 0);
  EXPECT_EQ(PasswordHash(std::string(17, 'p'), &hash), 6);
  EXPECT_EQ(PasswordHash("", &hash), 6);
}

TEST(PasswordTest, RecentVerificationsAreCachedByDigest) {
  std::string hash;
  ASSERT_EQ(PasswordHash("pw-one", &hash), 0);
  PasswordCacheClear();
  ASSERT_TRUE(PasswordVerify("alice", "pw-one", hash));
  EXPECT_EQ(PasswordCacheSize(), 1u);
  ASSERT_TRUE(PasswordVerify("alice", "pw-one", hash));
  EXPECT_EQ(PasswordCacheSize(), 1u);
  // A wrong password is never cached, and a cached one does not open another user or hash.
  EXPECT_FALSE(PasswordVerify("alice", "pw-two", hash));
  EXPECT_EQ(PasswordCacheSize(), 1u);
  std::string changed;
  ASSERT_EQ(PasswordHash("pw-two", &changed), 0);
  EXPECT_FALSE(PasswordVerify("alice", "pw-one", changed));
  EXPECT_TRUE(PasswordVerify("bob", "pw-one", hash));
  EXPECT_EQ(PasswordCacheSize(), 2u);
  // With the cache off every verification pays the hash and nothing is kept.
  PasswordCacheClear();
  setenv("WGX_LOGON_CACHE_SECONDS", "0", 1);
  EXPECT_TRUE(PasswordVerify("alice", "pw-one", hash));
  EXPECT_EQ(PasswordCacheSize(), 0u);
  unsetenv("WGX_LOGON_CACHE_SECONDS");
}

// The back-off tests run on a clock of their own.
int64_t gNow = 0;
int64_t TestClock() { return gNow; }

class PasswordBackoffTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(PasswordHash("right-pw", &hash_), 0); }
  void SetUp() override {
    gNow = 1000000;
    PasswordSetClock(&TestClock);
    PasswordCacheClear();
    PasswordFailuresClear();
    PasswordStatsReset();
  }
  void TearDown() override {
    PasswordSetClock(nullptr);
    PasswordFailuresClear();
    unsetenv("WGX_LOGON_CACHE_SECONDS");
  }
  // Verifies and tells whether a hash ran for it.
  static bool Verify(const std::string& user, const std::string& password, const std::string& client, bool* hashed) {
    uint64_t before = PasswordStats().runs;
    bool ok = PasswordVerify(user, password, hash_, client);
    *hashed = PasswordStats().runs != before;
    return ok;
  }
  static inline std::string hash_;
};

// Retries of a failed log-on are refused without a hash for a while that grows with each
// further failure; the right password is verified at once all along.
TEST_F(PasswordBackoffTest, RetriesOfAFailedLogOnAreRefusedWithoutAHashForAWhile) {
  bool hashed = false;
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(Verify("alice", "wrong", "10.0.0.9", &hashed));
    EXPECT_TRUE(hashed) << i;
  }
  // The back-off ends after 0.5 s, then doubles with each further failure up to 4 s.
  const int64_t kBackoffs[] = {500, 1000, 2000, 4000, 4000, 4000};
  for (int64_t backoff : kBackoffs) {
    SCOPED_TRACE(backoff);
    gNow += backoff - 1;
    EXPECT_FALSE(Verify("alice", "wrong", "10.0.0.9", &hashed));
    EXPECT_FALSE(hashed);
    EXPECT_FALSE(Verify("alice", "wrong", "10.0.0.8", &hashed));  // the user id's back-off
    EXPECT_FALSE(hashed);
    gNow += 1;
    EXPECT_FALSE(Verify("alice", "wrong", "10.0.0.9", &hashed));
    EXPECT_TRUE(hashed);
  }
  // The right password, from the same address during its back-off, is verified.
  EXPECT_TRUE(Verify("alice", "right-pw", "10.0.0.9", &hashed));
  EXPECT_TRUE(hashed);
}

// Many log-ons failing from one address back that address off as a whole: anything not
// cached is refused without a hash, while the same users from other addresses log on.
TEST_F(PasswordBackoffTest, AnAddressTryingManyLogOnsIsRefusedWithoutAHashForAWhile) {
  bool hashed = false;
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(Verify("user" + std::to_string(i % 3), "guess" + std::to_string(i), "10.0.0.9", &hashed));
    EXPECT_TRUE(hashed) << i;
  }
  EXPECT_FALSE(Verify("user1", "right-pw", "10.0.0.9", &hashed));
  EXPECT_FALSE(hashed);
  EXPECT_TRUE(Verify("user1", "right-pw", "10.0.0.7", &hashed));
  EXPECT_TRUE(hashed);
  PasswordCacheClear();
  gNow += 3999;
  EXPECT_FALSE(Verify("user2", "right-pw", "10.0.0.9", &hashed));
  EXPECT_FALSE(hashed);
  gNow += 1;
  EXPECT_TRUE(Verify("user2", "right-pw", "10.0.0.9", &hashed));
  EXPECT_TRUE(hashed);
}

TEST_F(PasswordBackoffTest, FailuresAreForgottenAMinuteAfterTheLast) {
  bool hashed = false;
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(Verify("bob", "wrong", "10.0.0.5", &hashed));
  gNow += 60001;
  EXPECT_FALSE(Verify("bob", "wrong", "10.0.0.5", &hashed));
  EXPECT_TRUE(hashed);
  // That was the first failure of a new record: the right password still runs its hash.
  EXPECT_TRUE(Verify("bob", "right-pw", "10.0.0.5", &hashed));
  EXPECT_TRUE(hashed);
}

// Failures of one user id from many addresses back off only the log-ons that failed:
// anyone else's failures cannot keep the user out.
TEST_F(PasswordBackoffTest, AUserIdBacksOffOnlyTheLogOnsThatFailed) {
  bool hashed = false;
  for (int i = 0; i < 25; ++i) EXPECT_FALSE(Verify("carol", "guess", "10.1.0." + std::to_string(i), &hashed));
  EXPECT_FALSE(Verify("carol", "guess", "10.1.0.99", &hashed));
  EXPECT_FALSE(hashed);
  EXPECT_FALSE(Verify("carol", "another-guess", "10.1.0.99", &hashed));
  EXPECT_TRUE(hashed);
  EXPECT_TRUE(Verify("carol", "right-pw", "10.1.0.100", &hashed));
  EXPECT_TRUE(hashed);
  // A verified log-on ends the user id's back-off.
  EXPECT_FALSE(Verify("carol", "guess", "10.1.0.101", &hashed));
  EXPECT_TRUE(hashed);
}

TEST_F(PasswordBackoffTest, CachedCredentialsPassABackedOffAddress) {
  bool hashed = false;
  ASSERT_TRUE(Verify("dave", "right-pw", "10.2.0.1", &hashed));
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(Verify("mallory", "x" + std::to_string(i), "10.2.0.1", &hashed));
  EXPECT_FALSE(Verify("erin", "right-pw", "10.2.0.1", &hashed));
  EXPECT_FALSE(hashed);
  EXPECT_TRUE(Verify("dave", "right-pw", "10.2.0.1", &hashed));
  EXPECT_FALSE(hashed);
}

TEST_F(PasswordBackoffTest, AnEntryIsVerifiedAgainInTheLastQuarterOfItsLife) {
  setenv("WGX_LOGON_CACHE_SECONDS", "100", 1);
  bool hashed = false;
  ASSERT_TRUE(Verify("erin", "right-pw", "", &hashed));
  struct Step {
    int64_t at;  // milliseconds after the first verification
    bool hashed;
  } steps[] = {{74999, false}, {75000, true}, {75001, false}, {149999, false}, {150000, true}, {400000, true},
               {400001, false}};
  int64_t start = gNow;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at);
    gNow = start + step.at;
    EXPECT_TRUE(Verify("erin", "right-pw", "", &hashed));
    EXPECT_EQ(hashed, step.hashed);
  }
  EXPECT_EQ(PasswordCacheSize(), 1u);
}

// A thread answers its repeated log-ons from what it found in the cache; emptying the cache
// ends that as well, and the next log-on is verified again.
TEST_F(PasswordBackoffTest, EmptyingTheCacheEndsEveryThreadsCopyOfIt) {
  bool hashed = false;
  ASSERT_TRUE(Verify("fred", "right-pw", "", &hashed));
  EXPECT_TRUE(hashed);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Verify("fred", "right-pw", "", &hashed));
    EXPECT_FALSE(hashed);
  }
  PasswordCacheClear();
  ASSERT_TRUE(Verify("fred", "right-pw", "", &hashed));
  EXPECT_TRUE(hashed);
}

TEST(PasswordTest, RandomTextUsesLettersAndDigits) {
  char a[17] = {};
  char b[17] = {};
  ASSERT_EQ(PasswordRandomText(a, 16), 0);
  ASSERT_EQ(PasswordRandomText(b, 16), 0);
  EXPECT_STRNE(a, b);
  for (char c : std::string(a)) EXPECT_TRUE(isalnum(static_cast<unsigned char>(c))) << c;
}

}  // namespace
