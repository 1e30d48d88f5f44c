// Style-sheet transformations: a result written to text, a read inside the folder, and the
// statuses of a missing, a malformed and a forbidden style sheet, a malformed input, and a
// read outside the folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/xslt.h"

namespace fs = std::filesystem;

namespace {

// Ends before the closing bracket of the start tag, so a sheet can add attributes of its own:
// writes.xsl appends a second namespace, the others append ">" and their templates.
const char* const kHead = "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"";

TEST(Xslt, TransformsAndRefusesWhatTheRulesForbid) {
  std::string pattern = (fs::temp_directory_path() / "websql-xslt-XXXXXX").string();
  // The canonical form resolves symbolic links in the temporary path, so the allowed folder and
  // the absolute paths written into the sheets below share one spelling.
  std::string root = fs::canonical(mkdtemp(&pattern[0])).string();
  std::string folder = root + "/docs";
  fs::create_directories(folder);
  std::ofstream(root + "/outside.xml") << "<secret>s</secret>";
  std::ofstream(folder + "/inside.xml") << "<known>k</known>";
  // Only docs is handed over, not root: outside.xml therefore lies one level above the folder, and
  // inside.xml in it.
  XsltInitOnce(folder.c_str());
  auto sheet = [&](const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before its path is returned.
    std::ofstream(folder + "/" + name) << text;
    return folder + "/" + name;
  };
  // Text output carries no XML declaration, so the two n elements of the input give exactly
  // "1;2;".
  std::string names = sheet("names.xsl", std::string(kHead) + "><xsl:output method=\"text\"/>"
                                         "<xsl:template match=\"/\"><xsl:for-each select=\"//n\">"
                                         "<xsl:value-of select=\".\"/>;</xsl:for-each></xsl:template></xsl:stylesheet>");
  std::string reads = sheet("reads.xsl", std::string(kHead) + "><xsl:template match=\"/\"><r>"
                                         "<xsl:copy-of select=\"document('" + folder + "/inside.xml')\"/>"
                                         "</r></xsl:template></xsl:stylesheet>");
  std::string leaks = sheet("leaks.xsl", std::string(kHead) + "><xsl:template match=\"/\"><r>"
                                         "<xsl:copy-of select=\"document('" + root + "/outside.xml')\"/>"
                                         "</r></xsl:template></xsl:stylesheet>");
  // The prefix must be declared as an extension prefix; otherwise exsl:document would be an
  // ordinary result element and ask for no file to be written.
  std::string writes = sheet("writes.xsl", std::string(kHead) + " xmlns:exsl=\"http://exslt.org/common\" "
                                           "extension-element-prefixes=\"exsl\"><xsl:template match=\"/\">"
                                           "<exsl:document href=\"" + root + "/written.txt\">x</exsl:document>"
                                           "</xsl:template></xsl:stylesheet>");
  // The start tag is never closed, so this is not well-formed XML, whereas plain.xsl parses but
  // holds no style sheet.
  std::string broken = sheet("broken.xsl", std::string(kHead) + ">");
  std::string notSheet = sheet("plain.xsl", "<plain/>");
  const std::string input = "<a><n>1</n><n>2</n></a>";

  std::string out, error;
  EXPECT_EQ(XsltTransform(names.c_str(), input.data(), input.size(), &out, &error), 0) << error;
  EXPECT_EQ(out, "1;2;");
  EXPECT_EQ(XsltTransform(reads.c_str(), input.data(), input.size(), &out, &error), 0) << error;
  EXPECT_NE(out.find("<known>k</known>"), std::string::npos) << out;

  struct Case {
    std::string sheet;
    std::string input;
    int status;
  };
  const Case cases[] = {
      {folder + "/missing.xsl", input, 5},
      {broken, input, 6},
      {notSheet, input, 6},
      {names, "<a><n>1</a>", 6},
      {writes, input, 8},
      {leaks, input, 8},  // a read outside the folder fails the transformation
  };
  for (const Case& c : cases) {
    // Filled before each call so that the empty result checked below proves a failing call clears
    // it.
    out = "left over";
    EXPECT_EQ(XsltTransform(c.sheet.c_str(), c.input.data(), c.input.size(), &out, &error), c.status) << c.sheet;
    EXPECT_EQ(out, "") << c.sheet;
    EXPECT_FALSE(error.empty()) << c.sheet;
  }
  // The status alone would not show that the refused sheet left no file behind.
  EXPECT_FALSE(fs::exists(root + "/written.txt"));
  fs::remove_all(root);
}

}  // namespace
