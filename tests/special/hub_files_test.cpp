// The files an export never writes: the hub's own files, attribute files and the existing
// files of the document directory, whatever export folders are listed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "special/spath.h"
#include "tests/support/temp_directory.h"

namespace fs = std::filesystem;

namespace {

TEST(HubFiles, ExportsNeverWriteAFileTheHubReads) {
  TempDirectory home("websql-hubfiles");
  const std::string root = fs::canonical(home.path()).string();
  home.AddDirectory("HTML");
  home.AddDirectory("HTML/reports");
  home.AddDirectory("HTML/pages");
  home.AddDirectory("attrlib");
  home.AddDirectory("export");
  home.AddFile("HTML/login.htm", "page");
  home.AddFile("HTML/pages/index.htm", "page");
  home.AddFile("HTML/reports/daily.xml", "old");
  home.AddFile("attrlib/demo.atr", "atr");
  home.AddFile("export/old.xml", "old");
  home.AddFile("hub.conf", "conf");
  WSQL_HubFiles hub;
  hub.documentDirectory = root + "/HTML";
  hub.attributeFolder = root + "/attrlib";
  hub.files = {root + "/HTML/wgxxhubs.xml", root + "/hub.conf"};
  // The operator lists the document directory, a folder below it, the attribute folder and
  // the home itself.
  const std::vector<std::string> listed = {root + "/export", root + "/HTML", root + "/HTML/reports",
                                           root + "/attrlib", root};
  struct Case {
    std::string path;
    bool refused;
  };
  const Case cases[] = {
      {root + "/HTML/wgxxhubs.xml", true},        // the hub list file, also before it exists
      {root + "/hub.conf", true},
      {root + "/HTML/login.htm", true},           // an existing page
      {root + "/HTML/pages/index.htm", true},     // in a folder of the document directory not given to exports
      {root + "/HTML/new.xml", false},            // a new file of the document directory
      {root + "/HTML/reports/daily.xml", false},  // replaced inside the folder given to exports
      {root + "/HTML/reports/new.xml", false},
      {root + "/attrlib/demo.atr", true},
      {root + "/attrlib/NEW.ATR", true},          // a new attribute file too
      {root + "/attrlib/extra_atr.txt", true},    // read as one: the name holds "atr"
      {root + "/attrlib/notes.txt", false},
      {root + "/export/old.xml", false},
      {root + "/other.xml", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WSQL_HubReadsFile(hub, listed, c.path), c.refused) << c.path;
  // Without the folder below the document directory among the export folders, its files
  // are pages like any other.
  EXPECT_TRUE(WSQL_HubReadsFile(hub, {root + "/HTML"}, root + "/HTML/reports/daily.xml"));
  EXPECT_FALSE(WSQL_HubReadsFile(hub, {root + "/HTML"}, root + "/HTML/reports/new.xml"));
}

}  // namespace
