// The file server never serves the hub list file (it holds the access lists): by its names
// (the default one, the WGX_HUB_FILE one, their edit's work file and backup, any case) and
// by identity (another name of the same file), answered as a missing file would be.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "hub/hub.h"
#include "platform/http.h"
#include "server/file.h"
#include "support/gateway.h"
#include "tests/response/support/capture_server.h"

namespace {

constexpr const char* kLists = "<ENTERPRISE>\n<HUB><Alias>A</Alias><Access><Query><User>ann</User></Query></Access>"
                               "</HUB>\n</ENTERPRISE>\n";

class HubListFileRefusal : public ::testing::Test {
 protected:
  void SetUp() override { setenv("WGX_HUB_FILE", "Site-Hubs.xml", 1); }
  void TearDown() override { unsetenv("WGX_HUB_FILE"); }
  // The answer to a GET of `path` on the hub of service "soap".
  static CaptureServer* get(const std::string& path) {
    WSQL_Hub hub("q", "soap", "A", nullptr);
    auto* server = new CaptureServer;
    server->path = path;
    EXPECT_EQ(WSQL_FileServer::serveFile(server, &hub), 0);
    return server;
  }
};

TEST_F(HubListFileRefusal, NamesOfTheHubListFile) {
  const char* refused[] = {"wgxxhubs.xml",   "WGXXHUBS.XML",   "_wgxxhubs.xml",  "_wgxxhubs.xml~", "site-hubs.xml",
                           "SITE-HUBS.XML", "_site-hubs.xml", "_Site-Hubs.xml~"};
  for (const char* name : refused) EXPECT_TRUE(WSQL_FileServer::isHubListName(name)) << name;
  const char* others[] = {"wgxxhubs.xml.bak", "sub/wgxxhubs.xml", "xwgxxhubs.xml", "default.htm", "hubs.xml", ""};
  for (const char* name : others) EXPECT_FALSE(WSQL_FileServer::isHubListName(name)) << name;
}

TEST_F(HubListFileRefusal, AnsweredAsAMissingFile) {
  TestHome home;
  home.write("HTML/Site-Hubs.xml", kLists);  // the file WGX_HUB_FILE names
  home.write("HTML/wgxxhubs.xml", kLists);
  home.write("HTML/_wgxxhubs.xml~", kLists);
  home.write("HTML/page.htm", "page");
  // Other names that reach it (the path is taken in lower case).
  ASSERT_EQ(link((home.html() + "/Site-Hubs.xml").c_str(), (home.html() + "/copy.xml").c_str()), 0);
  ASSERT_EQ(symlink("Site-Hubs.xml", (home.html() + "/alias.xml").c_str()), 0);
  ASSERT_EQ(symlink(".", (home.html() + "/dir").c_str()), 0);  // the file's own name, through a linked folder
  for (const char* path : {"/soap/wgxxhubs.xml", "/soap/WgxXHubs.XML", "/soap/_wgxxhubs.xml~", "/soap/site-hubs.xml",
                           "/soap/copy.xml", "/soap/alias.xml", "/soap/dir/wgxxhubs.xml"}) {
    SCOPED_TRACE(path);
    std::unique_ptr<CaptureServer> server(get(path));
    EXPECT_EQ(server->status, static_cast<uint32_t>(HTTP_STATUS_NOT_FOUND));
    EXPECT_EQ(server->written.find("<User>"), std::string::npos) << server->written;
    EXPECT_NE(server->written.find(" not found</H3>"), std::string::npos) << server->written;
  }
  std::unique_ptr<CaptureServer> page(get("/soap/page.htm"));
  EXPECT_EQ(page->written, "page");
}

}  // namespace
