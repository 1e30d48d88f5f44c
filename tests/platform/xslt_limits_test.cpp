// Limits of one transformation: memory, deadline, cancel question, template depth. Each
// style sheet below would run for hours or take gigabytes without its limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/xslt.h"

namespace fs = std::filesystem;

namespace {

// Writes small style sheets to a temporary directory and runs each through XsltTransform under
// limits the test sets. The constants below hold only the sheet bodies: sheet() puts this head and
// the closing tag around them, and run() supplies the input document. A stopped run returns 8, and
// a test that must know which limit ended it looks for a word in the error text. A sheet that
// stays within its limits returns 0, and the text output method lets its result be compared as a
// bare string.
const char* const kHead = "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                          "<xsl:output method=\"text\"/>";

class XsltLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "websql-xslt-limits-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so it needs the string's own buffer.
    // canonical() then resolves symbolic links, so the sheet paths start with the same real
    // directory that XsltInitOnce is given.
    root_ = fs::canonical(mkdtemp(&pattern[0])).string();
    XsltInitOnce(root_.c_str());
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string sheet(const std::string& name, const std::string& body) {
    std::string path = root_ + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is returned. A name used again overwrites the earlier sheet.
    std::ofstream(path) << kHead << body << "</xsl:stylesheet>";
    return path;
  }
  int run(const std::string& path, const XsltLimits& limits, std::string* out, std::string* error) {
    std::string input = "<RESULTS>";
    // Only kNested reads these elements: 300 of them give its six loops about 7.3 * 10^14 steps.
    for (int i = 0; i < 300; ++i) input += "<a/>";
    input += "</RESULTS>";
    return XsltTransform(path.c_str(), input.data(), input.size(), out, error, limits);
  }

  std::string root_;
};

// A string doubled 40 times: 2^40 characters.
const char* const kDoubling =
    "<xsl:template match=\"/\"><xsl:call-template name=\"d\"><xsl:with-param name=\"s\" select=\"'ab'\"/>"
    "<xsl:with-param name=\"n\" select=\"40\"/></xsl:call-template></xsl:template>"
    "<xsl:template name=\"d\"><xsl:param name=\"s\"/><xsl:param name=\"n\"/><xsl:choose>"
    "<xsl:when test=\"$n &gt; 0\"><xsl:call-template name=\"d\"><xsl:with-param name=\"s\" select=\"concat($s, $s)\"/>"
    "<xsl:with-param name=\"n\" select=\"$n - 1\"/></xsl:call-template></xsl:when>"
    "<xsl:otherwise><xsl:value-of select=\"string-length($s)\"/></xsl:otherwise></xsl:choose></xsl:template>";

// Two calls of itself per level, 60 levels: 2^60 calls at a depth of 60.
const char* const kBranching =
    "<xsl:template match=\"/\"><xsl:call-template name=\"f\"><xsl:with-param name=\"n\" select=\"60\"/>"
    "</xsl:call-template></xsl:template>"
    "<xsl:template name=\"f\"><xsl:param name=\"n\"/><xsl:if test=\"$n &gt; 0\">"
    "<xsl:call-template name=\"f\"><xsl:with-param name=\"n\" select=\"$n - 1\"/></xsl:call-template>"
    "<xsl:call-template name=\"f\"><xsl:with-param name=\"n\" select=\"$n - 1\"/></xsl:call-template>"
    "</xsl:if></xsl:template>";

// Nested loops over the input: 300^6 steps, each of them cheap.
const char* const kNested =
    "<xsl:template match=\"/\"><xsl:for-each select=\"//a\"><xsl:for-each select=\"//a\"><xsl:for-each "
    "select=\"//a\"><xsl:for-each select=\"//a\"><xsl:for-each select=\"//a\"><xsl:for-each select=\"//a\">"
    "<xsl:if test=\"false()\">x</xsl:if></xsl:for-each></xsl:for-each></xsl:for-each></xsl:for-each>"
    "</xsl:for-each></xsl:for-each></xsl:template>";

// Recursion without an end.
const char* const kEndless =
    "<xsl:template match=\"/\"><xsl:call-template name=\"e\"/></xsl:template>"
    "<xsl:template name=\"e\"><xsl:call-template name=\"e\"/></xsl:template>";

TEST_F(XsltLimitsTest, MemoryLimitStopsAStringThatDoubles) {
  XsltLimits limits;
  // 8 MiB. The string starts with two characters, so 22 of the 40 doublings already make 2^23 of
  // them, which is 8 MiB even at one byte each.
  limits.maxBytes = 8u << 20;
  std::string out, error;
  EXPECT_EQ(run(sheet("double.xsl", kDoubling), limits, &out, &error), 8);
  EXPECT_NE(error.find("memory"), std::string::npos) << error;
  EXPECT_TRUE(out.empty());
}

TEST_F(XsltLimitsTest, DeadlineStopsLoopsThatTakeLittleMemory) {
  for (const char* body : {kBranching, kNested}) {
    XsltLimits limits;
    limits.maxBytes = 64u << 20;
    // The deadline is a point on the XsltClockMs clock, not a duration, so it is computed anew for
    // each sheet.
    limits.deadlineMs = XsltClockMs() + 200;
    std::string out, error;
    EXPECT_EQ(run(sheet("loop.xsl", body), limits, &out, &error), 8);
    EXPECT_NE(error.find("time"), std::string::npos) << error;
  }
}

TEST_F(XsltLimitsTest, CancelQuestionStopsTheTransformation) {
  struct Asked {
    int times = 0;
  } asked;
  XsltLimits limits;
  // Answers no twice and yes the third time, counting through cancelData because the lambda
  // captures nothing. The exact count of 3 checked below also shows that a yes is not followed by
  // another question.
  limits.cancelled = [](void* data) { return ++static_cast<Asked*>(data)->times >= 3; };
  limits.cancelData = &asked;
  std::string out, error;
  EXPECT_EQ(run(sheet("loop.xsl", kBranching), limits, &out, &error), 8);
  EXPECT_EQ(asked.times, 3);
  EXPECT_NE(error.find("given up"), std::string::npos) << error;
}

TEST_F(XsltLimitsTest, DepthLimitEndsEndlessRecursion) {
  XsltLimits limits;
  limits.maxDepth = 200;
  std::string out, error;
  EXPECT_EQ(run(sheet("endless.xsl", kEndless), limits, &out, &error), 8);
}

TEST_F(XsltLimitsTest, SheetsWithinTheLimitsGiveTheirResult) {
  XsltLimits limits;
  limits.maxBytes = 8u << 20;
  limits.maxDepth = 200;
  limits.deadlineMs = XsltClockMs() + 60000;
  limits.cancelled = [](void*) { return false; };
  std::string out, error;
  std::string small = kDoubling;
  // The text replaced is 11 characters long. With n = 10 the two characters of 'ab' double ten
  // times, to 2 * 2^10 = 2048, in a recursion far shallower than 200.
  small.replace(small.find("select=\"40\""), 11, "select=\"10\"");
  EXPECT_EQ(run(sheet("small.xsl", small), limits, &out, &error), 0) << error;
  EXPECT_EQ(out, "2048");
  // The next transformation on the thread starts with nothing counted.
  EXPECT_EQ(run(sheet("small.xsl", small), limits, &out, &error), 0) << error;
  // The same out string is passed again, so "2048" and not "20482048" shows that the second result
  // replaces the first.
  EXPECT_EQ(out, "2048");
}

}  // namespace
