// Password hashes and the cache of recent verifications.
#include "platform/password.h"

#include <gtest/gtest.h>
#include <stdlib.h>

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

TEST(PasswordTest, RandomTextUsesLettersAndDigits) {
  char a[17] = {};
  char b[17] = {};
  ASSERT_EQ(PasswordRandomText(a, 16), 0);
  ASSERT_EQ(PasswordRandomText(b, 16), 0);
  EXPECT_STRNE(a, b);
  for (char c : std::string(a)) EXPECT_TRUE(isalnum(static_cast<unsigned char>(c))) << c;
}

}  // namespace
