// Hub database administration: creation with a version check, users and settings.
#include "platform/sqlclient/admin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/sqlclient.h"
#include "tests/support/test_hub_db.h"

namespace {

// Finds the schema scripts through the source folder fixed at build time.
std::string Schema(const char* name) { return std::string(WEBSQL_SOURCE_DIR) + "/schema/" + name; }

TEST(SqlAdminTest, CreatesOnceAndNeverUpgradesSilently) {
  TestHubDb scratch(false);
  // Only the scratch directory is used; new.db does not exist yet, so the first call has to create
  // it from both scripts.
  std::string file = scratch.dir() + "/new.db";
  bool created = false;
  std::string error;
  ASSERT_EQ(SqlAdminOpenOrCreate(file, {Schema("hub.sql"), Schema("demo.sql")}, 1, &created, &error), 0) << error;
  EXPECT_TRUE(created);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Only the owner may read or write the file, which also holds the hub's users.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The same version opens the existing file as it is. created was true before, so the call must
  // set it to false itself.
  ASSERT_EQ(SqlAdminOpenOrCreate(file, {Schema("hub.sql")}, 1, &created, &error), 0) << error;
  EXPECT_FALSE(created);
  // Asking for version 2 of a version 1 file is refused with 6, and the version read back below is
  // still 1.
  EXPECT_EQ(SqlAdminOpenOrCreate(file, {Schema("hub.sql")}, 2, &created, &error), 6);
  EXPECT_NE(error.find("not upgraded"), std::string::npos);
  int version = 0;
  ASSERT_EQ(SqlAdminSchemaVersion(file, &version, &error), 0);
  EXPECT_EQ(version, 1);
  std::string value;
  ASSERT_EQ(SqlAdminGetSetting(file, "VALIDATE", &value, &error), 0);
  EXPECT_EQ(value, "YES");  // a new hub validates

  // A script that fails leaves no database behind.
  std::string bad = scratch.dir() + "/bad.sql";
  // The first statement is valid and the second is not, so the failure comes after work on the new
  // database has begun; the stat calls below prove that no file remains.
  std::ofstream(bad) << "CREATE TABLE x (a);\nTHIS IS NOT SQL;\n";
  std::string broken = scratch.dir() + "/broken.db";
  EXPECT_EQ(SqlAdminOpenOrCreate(broken, {Schema("hub.sql"), bad}, 1, &created, &error), 8);
  EXPECT_NE(stat(broken.c_str(), &st), 0);
  EXPECT_EQ(SqlAdminCreate(broken, {scratch.dir() + "/missing.sql"}, &error), 8);
  EXPECT_NE(stat(broken.c_str(), &st), 0);
  // Where SqlAdminOpenOrCreate would open an existing file, SqlAdminCreate refuses it.
  EXPECT_EQ(SqlAdminCreate(file, {Schema("hub.sql")}, &error), 6);  // exists already
}

TEST(SqlAdminTest, UsersAreHashedAndManaged) {
  TestHubDb db(false);
  std::string error;
  // With true the call adds a user and refuses a taken name with 6; with false it changes the
  // password of an existing user and answers 5 when there is none. zed goes in before amy so that
  // the list below shows sorting by name.
  EXPECT_EQ(SqlAdminSetUser(db.file(), "zed", "pw-zed", true, &error), 0) << error;
  EXPECT_EQ(SqlAdminSetUser(db.file(), "amy", "pw-amy", true, &error), 0) << error;
  EXPECT_EQ(SqlAdminSetUser(db.file(), "amy", "other", true, &error), 6);  // exists
  // Names and passwords hold at most 16 characters: 17 are refused, as are an empty password and a
  // name with a blank. None of the refused users may appear in the list.
  EXPECT_EQ(SqlAdminSetUser(db.file(), "bob", std::string(17, 'x'), true, &error), 6);
  EXPECT_EQ(SqlAdminSetUser(db.file(), "bob", "", true, &error), 6);
  EXPECT_EQ(SqlAdminSetUser(db.file(), "bad name", "pw", true, &error), 6);
  EXPECT_EQ(SqlAdminSetUser(db.file(), std::string(17, 'u'), "pw", true, &error), 6);
  EXPECT_EQ(SqlAdminSetUser(db.file(), "nobody", "pw", false, &error), 5);
  std::vector<std::string> users;
  ASSERT_EQ(SqlAdminListUsers(db.file(), &users, &error), 0);
  EXPECT_EQ(users, (std::vector<std::string>{"amy", "zed"}));

  SqlLogin amy = MakeLogin("amy", "pw-amy");
  SqlHandle path;
  // This logon has to succeed before the password changes, so that the later refusal also covers a
  // password that was accepted once.
  ASSERT_EQ(CreatePath(db.serverPath().c_str(), &amy, &path), 0);
  (void)DropPath(path);
  // After a password change the old password no longer opens a path, cached or not.
  ASSERT_EQ(SqlAdminSetUser(db.file(), "amy", "pw-new", false, &error), 0) << error;
  EXPECT_EQ(CreatePath(db.serverPath().c_str(), &amy, &path), SQL_ST_LOGON);
  SqlLogin amyNew = MakeLogin("amy", "pw-new");
  ASSERT_EQ(CreatePath(db.serverPath().c_str(), &amyNew, &path), 0);
  (void)DropPath(path);
  ASSERT_EQ(SqlAdminDeleteUser(db.file(), "amy", &error), 0);
  EXPECT_EQ(SqlAdminDeleteUser(db.file(), "amy", &error), 5);
  // The same login opened a path just before the deletion.
  EXPECT_EQ(CreatePath(db.serverPath().c_str(), &amyNew, &path), SQL_ST_LOGON);
  // A 16-character password fills the login record without a terminator.
  std::string sixteen(16, 'k');
  ASSERT_EQ(SqlAdminSetUser(db.file(), "kim", sixteen, true, &error), 0);
  SqlLogin kim = MakeLogin("kim", sixteen);
  ASSERT_EQ(CreatePath(db.serverPath().c_str(), &kim, &path), 0);
  (void)DropPath(path);
}

TEST(SqlAdminTest, SettingsAreReadAndWritten) {
  TestHubDb db(false);
  std::string error;
  std::string value;
  // An unknown name answers 5, which a caller can tell apart from the 8 for a database file that
  // is not there.
  EXPECT_EQ(SqlAdminGetSetting(db.file(), "NOSUCH", &value, &error), 5);
  ASSERT_EQ(SqlAdminSetSetting(db.file(), "VALIDATE", "NO", &error), 0);
  ASSERT_EQ(SqlAdminGetSetting(db.file(), "VALIDATE", &value, &error), 0);
  EXPECT_EQ(value, "NO");
  EXPECT_EQ(SqlAdminGetSetting(db.dir() + "/missing.db", "VALIDATE", &value, &error), 8);
}

}  // namespace
