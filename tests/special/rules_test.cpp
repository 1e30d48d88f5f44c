// The rules of the special requests that need no hub: where their files may be, where a
// route may go, which mail servers may be used, and the snapshot record's layout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "special/email.h"
#include "special/exprt.h"
#include "special/roreq.h"
#include "special/spath.h"

namespace fs = std::filesystem;

namespace {

class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "websql-spath-XXXXXX").string();
    root_ = fs::canonical(mkdtemp(&pattern[0])).string();
    fs::create_directories(root_ + "/docs/sub");
    fs::create_directories(root_ + "/exports");
    fs::create_directories(root_ + "/outside");
    std::ofstream(root_ + "/docs/a.txt") << "a";
    std::ofstream(root_ + "/outside/secret.txt") << "s";
    fs::create_directory_symlink(root_ + "/outside", root_ + "/docs/away");
    fs::create_directory_symlink(root_ + "/docs/sub", root_ + "/docs/near");
    fs::create_symlink(root_ + "/outside/secret.txt", root_ + "/docs/leak.txt");
    fs::create_symlink(root_ + "/docs/a.txt", root_ + "/docs/alias.txt");
    fs::create_symlink(root_ + "/nowhere", root_ + "/docs/dangling.txt");
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string root_;
};

TEST_F(Folders, NamesResolveOnlyInsideTheirFolders) {
  std::vector<std::string> folders{root_ + "/docs", root_ + "/exports"};
  struct Case {
    std::string name;
    int status;
    std::string path;  // relative to root_ when the status is 0
  };
  const Case cases[] = {
      {"a.txt", 0, "/docs/a.txt"},
      {"new.xml", 0, "/docs/new.xml"},              // need not exist yet
      {"sub/new.xml", 0, "/docs/sub/new.xml"},
      {"near/x.xml", 0, "/docs/sub/x.xml"},         // a link that stays inside
      {"alias.txt", 0, "/docs/alias.txt"},
      {root_ + "/exports/e.xml", 0, "/exports/e.xml"},  // absolute, in the second folder
      {"../outside/secret.txt", 6, ""},
      {"sub/../a.txt", 6, ""},                      // ".." is refused even when it stays inside
      {"away/secret.txt", 6, ""},                   // a folder link that leaves
      {"leak.txt", 6, ""},                          // a file link that leaves
      {"dangling.txt", 6, ""},
      {root_ + "/outside/x.xml", 6, ""},
      {"/etc/passwd", 6, ""},
      {"", 6, ""},
      {"sub/", 6, ""},
      {"missing/x.xml", 5, ""},                     // its folder does not exist
  };
  for (const Case& c : cases) {
    std::string path;
    EXPECT_EQ(WSQL_ResolveInside(folders, c.name, &path), c.status) << c.name;
    EXPECT_EQ(path, c.status == 0 ? root_ + c.path : std::string()) << c.name;
  }
}

TEST_F(Folders, SettingValuesSplitIntoFolders) {
  EXPECT_EQ(WSQL_SplitFolders(" a  b ", "HTML"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(WSQL_SplitFolders("  ", "HTML"), (std::vector<std::string>{"HTML"}));
}

TEST(RouteRules, EndpointsMustBeginWithAnAllowedPrefix) {
  const std::string allow = "http://127.0.0.1:1920/ https://hub.example:8443/soap";
  struct Case {
    const char* endpoint;
    bool allowed;
  };
  const Case cases[] = {
      {"http://127.0.0.1:1920/soap/", true},
      {"http://127.0.0.1:1920/", true},
      {"https://hub.example:8443/soap", true},
      {"https://hub.example:8443/soap/x", true},
      {"https://hub.example:8443/soapy", false},       // the prefix ends inside a path segment
      {"http://127.0.0.1:19200/soap/", false},
      {"http://127.0.0.1:1921/soap/", false},
      {"https://hub.example:8443/soap@evil.example/", false},
      {"file:///etc/passwd", false},
      {"ftp://127.0.0.1:1920/", false},
      {"gopher://127.0.0.1:1920/", false},
      {"http://127.0.0.1:1920/a b", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WSQL_RouteRequest::endpointAllowed(c.endpoint, allow), c.allowed) << c.endpoint;
  }
  EXPECT_FALSE(WSQL_RouteRequest::endpointAllowed("http://127.0.0.1:1920/", ""));
}

TEST(MailRules, ServersMustBeInTheList) {
  const std::string allowed = "localhost 127.0.0.1:2525 [::1]:26";
  struct Case {
    const char* server;
    bool allowed;
  };
  const Case cases[] = {
      {"localhost", true},     {"LOCALHOST", true},           {"localhost:25", true},
      {"localhost:26", false}, {"127.0.0.1:2525", true},      {"127.0.0.1", false},
      {"[::1]:26", true},      {"mail.example.com", false},   {"localhost:x", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WSQL_EMailRequest::serverAllowed(c.server, allowed), c.allowed) << c.server;
}

TEST(Snapshot, RecordHoldsTheFieldsAtTheirOffsetsAndCutsTheOutput) {
  EXPECT_EQ(std::string(WSQL_SNAPSHOT_HEADER).size(), 80u);
  char user[16] = {'s', 'y', 's', 'a', 'd', 'm', 'i', 'n'};
  std::string empty = WSQL_ExportRequest::snapshotRecord(user, "1261225120000000", "");
  ASSERT_EQ(empty.size(), 32032u);
  EXPECT_EQ(empty.substr(0, 16), "sysadmin        ");
  EXPECT_EQ(empty.substr(16, 16), "1261225120000000");
  EXPECT_EQ(empty.substr(32), std::string(32000, ' '));

  char full[16];
  std::memcpy(full, "ABCDEFGHIJKLMNOP", 16);  // a full area has no terminator
  std::string longOutput(32010, 'x');
  longOutput[31999] = 'y';
  std::string cut = WSQL_ExportRequest::snapshotRecord(full, "1261225120000000", longOutput);
  ASSERT_EQ(cut.size(), 32032u);
  EXPECT_EQ(cut.substr(0, 16), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(cut.back(), 'y');
  EXPECT_EQ(cut.substr(32), longOutput.substr(0, 32000));
}

}  // namespace
