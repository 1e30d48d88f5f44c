// Levels of standard error lines: the journal's <N> prefix when standard error is the
// journal's stream (or when asked for), and the level word of errors and warnings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/trace.h"
#include "tests/support/temp_directory.h"

namespace {

TEST(StderrLevels, PrefixesWhenTheJournalReadsTheStreamOrWhenAskedFor) {
  TempDirectory dir("websql-stderr");
  int fd = open(dir.AddFile("stream").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat info {};
  ASSERT_EQ(fstat(fd, &info), 0);
  std::string mine = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  std::string other = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino + 1);
  std::string trailing = mine + "x";
  struct Case {
    const char* setting;
    const char* journal;
    bool prefixes;
  };
  const Case cases[] = {
      {nullptr, nullptr, false},         {"auto", nullptr, false},        {"auto", "", false},
      {"auto", mine.c_str(), true},      {nullptr, mine.c_str(), true},   {"AUTO", mine.c_str(), true},
      {"auto", other.c_str(), false},    {"auto", "garbage", false},      {"auto", trailing.c_str(), false},
      {"yes", nullptr, true},            {"YES", other.c_str(), true},    {"no", mine.c_str(), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StderrLevelPrefixesFor(c.setting, c.journal, fd), c.prefixes)
        << (c.setting ? c.setting : "(null)") << " " << (c.journal ? c.journal : "(null)");
  close(fd);
}

TEST(StderrLevels, LinesCarryTheirLevel) {
  // This test process's standard error is no journal and the setting is unset.
  ASSERT_FALSE(StderrLevelPrefixes());
  EXPECT_EQ(StderrPrefix(STDERR_ERROR, "websql-hub"), "websql-hub: error: ");
  EXPECT_EQ(StderrPrefix(STDERR_WARNING, "websql"), "websql: warning: ");
  EXPECT_EQ(StderrPrefix(STDERR_INFO, "websql"), "websql: ");
}

}  // namespace
