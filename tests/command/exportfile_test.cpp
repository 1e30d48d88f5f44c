// Editing a system-list export file on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "command/cmdstate.h"
#include "support/fake_host.h"
#include "tests/support/files.h"
#include "tests/support/temp_directory.h"

// The test program's rename stands in for the C library's, so that a test can make the
// replacement of the export file fail.
namespace {
// Edits real files through the command's -e option and compares the bytes left on disk. A test
// stores XML with write, calls run, then checks the result code, text_ and readFile. The command
// puts its new text under the file's name plus "1" and renames that over the original, so tests
// look at both names: the second is gone after success and remains after a failed rename.
// gFailRename is the switch shared by the tests and rename. The last test needs no file and drives
// processNodeValue through the esl globals.
bool gFailRename = false;
}
// C linkage gives this the C library's symbol name, so the program's calls to rename arrive here.
// It forwards to renameat with the current directory on both sides, which acts the same; calling
// rename here would recurse.
extern "C" int rename(const char* from, const char* to) {
  if (gFailRename) {
    errno = EXDEV;
    return -1;
  }
  return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace {

// stat follows links, so a link whose target is absent counts as not existing; the link test uses
// lstat where the name itself matters.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The texts are pasted in as they are, so a caller must pass them already escaped.
std::string row(const std::string& list, const std::string& affinity, const std::string& nodes) {
  return "<ROW><NODELIST>" + list + "</NODELIST><AFFINITIES>" + affinity +
         "</AFFINITIES><NODE>" + nodes + "</NODE></ROW>";
}

class ExportFile : public testing::Test {
 protected:
  void SetUp() override {
    resetFakeHost();
    directory_ = std::make_unique<TempDirectory>("websql-exportfile");
    dir_ = directory_->path();
    file_ = dir_ + "/lists.xml";
    gFailRename = false;
  }
  // The switch belongs to the whole program, so it is cleared here too; a test that ends early
  // must not leave rename failing for the next one.
  void TearDown() override {
    gFailRename = false;
    directory_.reset();
  }
  // The stream closes when this returns, so the content is written out before run reads it; an
  // earlier file is truncated.
  void write(const std::string& content) {
    std::ofstream out(file_, std::ios::binary);
    out << content;
  }
  // The words are split at blanks, so neither the path nor a name may contain any. file_ is read
  // at each call, which lets a test point it elsewhere first.
  int run(const std::string& options) { return runEditSystemList("-e " + file_ + " " + options, &text_); }

  std::unique_ptr<TempDirectory> directory_;
  std::string dir_;  // its path
  std::string file_;
  std::string text_;
};

TEST_F(ExportFile, RewritesTheMemberTextOfTheFirstRow) {
  write("<?xml version=\"1.0\"?>\n<TABLE>\n  " + row("L", "AFF", "sysA,sysB,sysC") + "\n  " +
        row("M", "AFF", "other") + "\n</TABLE>\n");
  EXPECT_EQ(run("-d sysB -a sysD"), 0);
  EXPECT_EQ(text_, "010I@S@1@" + file_);
  EXPECT_EQ(ReadFile(file_), "<TABLE>" + row("L", "AFF", "sysA,sysC,sysD") + row("M", "AFF", "other") + "</TABLE>");
  EXPECT_FALSE(exists(file_ + "1"));
  EXPECT_EQ(fakeHost().authorizationCalls, 0);
  EXPECT_TRUE(fakeHost().calls.empty());
}

TEST_F(ExportFile, FurtherListsAreWrittenBackUnchanged) {
  const std::string second = row("M", "AFF2", "m1,m2");
  const std::string third = "<ROW><NODELIST>N&amp;O</NODELIST><AFFINITIES></AFFINITIES><NODE>x&lt;y</NODE></ROW>";
  const std::string other = "<ROW kind=\"a&quot;b\"><NODELIST>P</NODELIST><EXTRA><DEEP>d</DEEP></EXTRA></ROW>";
  struct Case {
    std::string content;
    std::string kept;  // the lists after the first, as written back
  } cases[] = {
      {"<TABLE>" + row("L", "A", "a,b") + second + third + "</TABLE>", second + third},
      // Blanks between and inside the further lists are layout, not content.
      {"<TABLE>\n  " + row("L", "A", "a,b") + "\n  <ROW>\n    <NODELIST>M</NODELIST>\n    <AFFINITIES>AFF2"
       "</AFFINITIES>\n    <NODE>m1,m2</NODE>\n  </ROW>\n  " + third + "\n</TABLE>\n",
       second + third},
      // Other shapes are kept too, attributes and nested elements included.
      {"<TABLE>" + row("L", "A", "a,b") + other + "</TABLE>", other},
  };
  for (const Case& c : cases) {
    write(c.content);
    EXPECT_EQ(run("-d b -a c"), 0) << c.content;
    EXPECT_EQ(ReadFile(file_), "<TABLE>" + row("L", "A", "a,c") + c.kept + "</TABLE>") << c.content;
  }
}

// A link planted at the temporary name is never followed: its target stays as it was (or
// absent), the link itself is replaced, and the edit succeeds.
TEST_F(ExportFile, LinkAtTheTemporaryNameIsNotFollowed) {
  const std::string victim = dir_ + "/victim";
  const std::string absent = dir_ + "/absent";
  struct Case {
    std::string target;
    bool targetExists;
  } cases[] = {{victim, true}, {absent, false}};
  for (const Case& c : cases) {
    if (c.targetExists) {
      std::ofstream(c.target, std::ios::binary) << "victim's own text";
    }
    write("<TABLE>" + row("L", "A", "a") + "</TABLE>");
    unlink((file_ + "1").c_str());
    ASSERT_EQ(symlink(c.target.c_str(), (file_ + "1").c_str()), 0);
    EXPECT_EQ(run("-a b"), 0) << c.target;
    EXPECT_EQ(text_, "010I@S@1@" + file_);
    struct stat st;
    ASSERT_EQ(lstat(file_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the export file must stay a plain file";
    EXPECT_EQ(ReadFile(file_), "<TABLE>" + row("L", "A", "a,b") + "</TABLE>");
    EXPECT_NE(lstat((file_ + "1").c_str(), &st), 0);
    if (c.targetExists) {
      EXPECT_EQ(ReadFile(c.target), "victim's own text");
    } else {
      EXPECT_FALSE(exists(c.target));
    }
  }
}

TEST_F(ExportFile, LeftoverTemporaryFileIsReplaced) {
  write("<TABLE>" + row("L", "A", "a") + "</TABLE>");
  std::ofstream(file_ + "1", std::ios::binary) << "left from an earlier run";
  EXPECT_EQ(run("-a b"), 0);
  EXPECT_EQ(ReadFile(file_), "<TABLE>" + row("L", "A", "a,b") + "</TABLE>");
  EXPECT_FALSE(exists(file_ + "1"));
}

TEST_F(ExportFile, ReplacementKeepsThePermissions) {
  write("<TABLE>" + row("L", "A", "a") + "</TABLE>");
  // 0640 differs from the 0644 that a new file commonly gets with umask 022, so a replacement made
  // with default permissions would show.
  ASSERT_EQ(chmod(file_.c_str(), 0640), 0);
  EXPECT_EQ(run("-a b"), 0);
  struct stat st;
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ExportFile, KeepsTheChildOrderAndEscapesText) {
  write("<TABLE><ROW><NODE>a</NODE><NODELIST>L&amp;M</NODELIST><AFFINITIES>x&lt;y"
        "</AFFINITIES></ROW></TABLE>");
  EXPECT_EQ(run("-a b&c"), 0);
  EXPECT_EQ(ReadFile(file_),
            "<TABLE><ROW><NODE>a,b&amp;c</NODE><NODELIST>L&amp;M</NODELIST><AFFINITIES>x&lt;y"
            "</AFFINITIES></ROW></TABLE>");
}

TEST_F(ExportFile, EmptyChildIsWrittenAsAnEmptyPair) {
  write("<TABLE><ROW><NODELIST>L</NODELIST><AFFINITIES/><NODE/></ROW></TABLE>");
  EXPECT_EQ(run("-a sysE sysF"), 0);
  EXPECT_EQ(ReadFile(file_), "<TABLE>" + row("L", "", "sysE,sysF") + "</TABLE>");
}

TEST_F(ExportFile, MissingFileGivesResult9AndNoTemporaryFile) {
  EXPECT_EQ(run("-a X"), 9);
  EXPECT_EQ(text_, "011E@C@1@" + file_);
  EXPECT_FALSE(exists(file_ + "1"));
}

TEST_F(ExportFile, InvalidDefinitionsLeaveTheFileUnchanged) {
  const std::string cases[] = {
      "<TABLE><ROW><NODELIST>L</NODELIST><AFFINITIES>A</AFFINITIES><NODE>a</NODE><NODE>b</NODE>"
      "</ROW></TABLE>",
      "<TABLE><ROW><NODELIST>L</NODELIST><AFFINITY>A</AFFINITY><NODE>a</NODE></ROW></TABLE>",
      "<LIST>" + row("L", "A", "a") + "</LIST>",
      "<TABLE><DATA>" + row("L", "A", "a") + "</DATA></TABLE>",
      "<TABLE></TABLE>",
  };
  for (const std::string& content : cases) {
    write(content);
    EXPECT_EQ(run("-a X"), 6) << content;
    EXPECT_EQ(text_, "008E@S") << content;
    EXPECT_EQ(ReadFile(file_), content);
  }
}

TEST_F(ExportFile, ThreeNodeChildrenPass) {
  write("<TABLE><ROW><NODE>a</NODE><NODE>b</NODE><NODE>c</NODE></ROW></TABLE>");
  EXPECT_EQ(run("-d b"), 0);
  EXPECT_EQ(ReadFile(file_), "<TABLE><ROW><NODE>a</NODE><NODE></NODE><NODE>c</NODE></ROW></TABLE>");
}

TEST_F(ExportFile, EmptyAndUnparsableFiles) {
  write("");
  EXPECT_EQ(run("-a X"), 8);
  EXPECT_EQ(text_, "021E@C@1@" + file_);
  write("<TABLE><ROW>");
  EXPECT_EQ(run("-a X"), 8);
  EXPECT_EQ(text_, "013E@C@1@" + file_);
  EXPECT_EQ(ReadFile(file_), "<TABLE><ROW>");
}

TEST_F(ExportFile, FailedRenameLeavesTheExportFileUnchanged) {
  const std::string content = "<TABLE>" + row("L", "A", "a,b") + "</TABLE>";
  write(content);
  gFailRename = true;
  EXPECT_EQ(run("-d b"), 8);
  EXPECT_EQ(text_, "013E@C");
  EXPECT_EQ(ReadFile(file_), content);
  // The complete new content stays beside it.
  EXPECT_EQ(ReadFile(file_ + "1"), "<TABLE>" + row("L", "A", "a") + "</TABLE>");
}

TEST_F(ExportFile, TemporaryFileThatCannotBeCreated) {
  const std::string content = "<TABLE>" + row("L", "A", "a") + "</TABLE>";
  write(content);
  ASSERT_EQ(mkdir((file_ + "1").c_str(), 0700), 0);
  EXPECT_EQ(run("-a b"), 8);
  EXPECT_EQ(text_, "013E@C");
  EXPECT_EQ(ReadFile(file_), content);
}

TEST_F(ExportFile, LongFileNamesAndMemberTexts) {
  std::string longDir = dir_ + "/" + std::string(200, 'd') + "/" + std::string(200, 'e') + "/" +
                        std::string(200, 'f');
  ASSERT_EQ(std::system(("mkdir -p '" + longDir + "'").c_str()), 0);
  file_ = longDir + "/lists.xml";
  std::string many;
  for (int i = 0; i < 500; ++i) many += (i ? "," : "") + std::string("managed-system-") + std::to_string(i);
  write("<TABLE>" + row("L", "A", many) + "</TABLE>");
  std::string added(300, 'z');
  EXPECT_EQ(run("-d managed-system-0 -a " + added), 0);
  std::string expected = many.substr(std::string("managed-system-0,").size()) + "," + added;
  EXPECT_EQ(ReadFile(file_), "<TABLE>" + row("L", "A", expected) + "</TABLE>");
}

struct NodeCase {
  const char* text;  // null: no text
  std::vector<std::string> deletes;
  std::vector<std::string> adds;
  const char* result;
};

TEST(ProcessNodeValue, Cases) {
  // Deleting takes every match, so "a,b,a" without a is "b". Adds go at the end behind a single
  // comma, so "a," plus b is "a,b".
  const NodeCase cases[] = {
      {"sysA,sysB,sysC", {"sysB"}, {"sysD"}, "sysA,sysC,sysD"},
      {"sysA,sysB", {"sysB"}, {}, "sysA"},
      {"sysA", {"sysA"}, {}, ""},
      {"", {}, {"sysE", "sysF"}, "sysE,sysF"},
      {nullptr, {}, {"sysE"}, "sysE"},
      {"a,", {"a,"}, {}, ""},             // one piece: the name is the whole text
      {"a,", {"a"}, {}, "a"},             // ... so "a" is no member; the comma goes
      {"a,", {}, {"b"}, "a,b"},
      {"a,,b", {"c"}, {}, "a,b"},         // consecutive commas count as one separator
      {"a,b,c", {"c"}, {}, "a,b"},        // a blanked last name leaves a comma, removed here
      {"a,b,c", {"c"}, {"d"}, "a,b,d"},
      {"a,b", {"x"}, {"a"}, "a,b,a"},     // no duplicate test, no existence test
      {"a,b,a", {"a"}, {}, "b"},
  };
  for (const NodeCase& c : cases) {
    esl::resetState();
    std::vector<char*> adds;
    std::vector<char*> deletes;
    for (const std::string& a : c.adds) adds.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& d : c.deletes) deletes.push_back(const_cast<char*>(d.c_str()));
    // The globals borrow the local vectors, so data() is taken after the last push_back, which
    // could move the array, and the pointers are valid for this pass alone.
    esl::addForList = adds.data();
    esl::addMSCount = static_cast<int>(adds.size());
    esl::deleteForList = deletes.data();
    esl::delMSCount = static_cast<int>(deletes.size());
    EXPECT_EQ(esl::processNodeValue(c.text), c.result) << (c.text ? c.text : "(null)");
  }
  esl::resetState();
}

}  // namespace
