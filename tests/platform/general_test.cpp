// General library: directory search over one directory or a ':'-separated list, calendar
// breakdown and thread context.
#include "platform/general.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/trace.h"
#include "tests/support/trace_capture.h"

namespace {

using Listing = std::vector<std::pair<std::string, std::string>>;  // directory, entry

// Every entry of an open listing with the directory that holds it.
Listing ReadAll(DirectorySearch& search) {
  Listing listing;
  std::string name;
  std::string directory;
  // ReadDirectory returns 0 for each entry and 5 once the list is used up.
  while (search.ReadDirectory(&name) == 0) {
    // QueryDirectory tells the directory of the entry read last, so it has to be asked before the
    // next read.
    EXPECT_EQ(search.QueryDirectory(&directory), 0);
    listing.emplace_back(directory, name);
  }
  // The end of the listing is repeatable and gives 5 for both calls, unlike the -1 of a search
  // that is not open.
  EXPECT_EQ(search.ReadDirectory(&name), 5);
  EXPECT_EQ(search.QueryDirectory(&directory), 5);
  return listing;
}

TEST(DirectoryList, SplitsAndSkipsEmptyParts) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(DirectoryList("/a:/b"), (Parts{"/a", "/b"}));
  // Leading, doubled and trailing colons all enclose empty parts, which are dropped, so a list of
  // colons alone gives no directory at all.
  EXPECT_EQ(DirectoryList("::/a::/b:"), (Parts{"/a", "/b"}));
  EXPECT_EQ(DirectoryList(""), Parts{});
  EXPECT_EQ(DirectoryList(":"), Parts{});
  EXPECT_EQ(DirectoryList("rel"), (Parts{"rel"}));
}

TEST(DirectorySearch, OneDirectorySortedWithSubDirectories) {
  TempDirectory dir;
  // The files are created out of order so that the sorted result cannot come from creation order.
  dir.AddFile("zeta.atr");
  dir.AddFile("alpha.atr");
  dir.AddDirectory("mid");
  DirectorySearch search;
  ASSERT_EQ(search.OpenDirectory(nullptr, dir.path().c_str(), 'R'), 0);
  std::string directory;
  // An open search with no entry read yet answers 5, the same as after the end.
  EXPECT_EQ(search.QueryDirectory(&directory), 5);  // nothing read yet
  EXPECT_EQ(ReadAll(search),
            (Listing{{dir.path(), "alpha.atr"}, {dir.path(), "mid"}, {dir.path(), "zeta.atr"}}));
  EXPECT_EQ(search.CloseDirectory(), 0);
  std::string name;
  // Once closed, both calls answer -1.
  EXPECT_EQ(search.ReadDirectory(&name), -1);
  EXPECT_EQ(search.QueryDirectory(&directory), -1);
}

TEST(DirectorySearch, VariableListInOrderSkippingWhatCannotBeRead) {
  TempDirectory first;
  TempDirectory second;
  first.AddFile("b.atr");
  first.AddFile("a.atr");
  second.AddFile("c.atr");
  // This file plays two parts: as a list item it is refused because it is no directory, and as an
  // entry of the first directory it appears in the listing.
  std::string notADirectory = first.AddFile("plain.txt");
  std::string missing = first.path() + "/missing";
  std::string list = "::" + second.path() + ":" + missing + "::" + notADirectory + ":" + first.path();
  ScopedEnv env("WEBSQL_TEST_ATTRLIB", list.c_str());
  // The capture has to exist before the open so that the records about skipped directories are
  // caught.
  TraceCapture capture("dir:0x80");

  DirectorySearch search;
  ASSERT_EQ(search.OpenDirectory("WEBSQL_TEST_ATTRLIB", "/ignored/when/the/variable/names/some", 'R'), 0);
  EXPECT_EQ(ReadAll(search), (Listing{{second.path(), "c.atr"},
                                      {first.path(), "a.atr"},
                                      {first.path(), "b.atr"},
                                      {first.path(), "plain.txt"}}));
  // Each skipped directory leaves an error record naming it.
  std::vector<std::string> lines = capture.Lines();
  // Only the missing path and the plain file are reported; the empty parts of the list leave no
  // record.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(missing), std::string::npos);
  EXPECT_NE(lines[1].find(notADirectory), std::string::npos);
}

TEST(DirectorySearch, UnreadableDirectoryIsSkipped) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  TempDirectory readable;
  TempDirectory locked;
  readable.AddFile("ok.atr");
  locked.AddFile("hidden.atr");
  // The permissions are taken away after the file is added, since nothing could be created in the
  // directory afterwards.
  std::filesystem::permissions(locked.path(), std::filesystem::perms::none);
  std::string list = locked.path() + ":" + readable.path();
  ScopedEnv env("WEBSQL_TEST_ATTRLIB", list.c_str());
  DirectorySearch search;
  ASSERT_EQ(search.OpenDirectory("WEBSQL_TEST_ATTRLIB", nullptr, 'R'), 0);
  EXPECT_EQ(ReadAll(search), (Listing{{readable.path(), "ok.atr"}}));
}

// The path is used when the variable is unset or holds only empty parts. A variable that names
// directories is binding: if none of them can be read the open fails with 8, even though the path
// given is good.
TEST(DirectorySearch, FallsBackToThePathAndReportsFailures) {
  TempDirectory dir;
  dir.AddFile("only.atr");
  DirectorySearch search;
  {
    ScopedEnv unset("WEBSQL_TEST_ATTRLIB", nullptr);
    ASSERT_EQ(search.OpenDirectory("WEBSQL_TEST_ATTRLIB", dir.path().c_str(), 'R'), 0);
    EXPECT_EQ(ReadAll(search), (Listing{{dir.path(), "only.atr"}}));
  }
  {
    ScopedEnv empty("WEBSQL_TEST_ATTRLIB", "::");
    ASSERT_EQ(search.OpenDirectory("WEBSQL_TEST_ATTRLIB", dir.path().c_str(), 'R'), 0);
    EXPECT_EQ(ReadAll(search), (Listing{{dir.path(), "only.atr"}}));
  }
  {
    ScopedEnv none("WEBSQL_TEST_ATTRLIB", (dir.path() + "/no1:" + dir.path() + "/no2").c_str());
    EXPECT_EQ(search.OpenDirectory("WEBSQL_TEST_ATTRLIB", dir.path().c_str(), 'R'), 8);
  }
  // Status 6 is for bad arguments: a mode other than the 'R' used elsewhere, or no path when there
  // is no variable either.
  EXPECT_EQ(search.OpenDirectory(nullptr, dir.path().c_str(), 'W'), 6);
  EXPECT_EQ(search.OpenDirectory(nullptr, nullptr, 'R'), 6);
  EXPECT_EQ(search.OpenDirectory(nullptr, "", 'R'), 6);
  std::string name;
  // The same object listed directories successfully above, so this also shows that no earlier
  // listing remains readable.
  EXPECT_EQ(search.ReadDirectory(&name), -1);  // a failed open leaves nothing open
}

TEST(DirectorySearch, EmptyDirectoryEndsAtOnce) {
  TempDirectory dir;
  DirectorySearch search;
  ASSERT_EQ(search.OpenDirectory(nullptr, dir.path().c_str(), 'R'), 0);
  // ReadAll also checks that an empty listing ends with 5, not with an error of its own.
  EXPECT_TRUE(ReadAll(search).empty());
}

// Months count from 1 and weekdays from Sunday as 0, so Thursday 1 January 1970 gives 4. With
// false the result is in UTC, which keeps the expected values independent of the machine's time
// zone.
TEST(Calendar, BreakdownOfKnownInstants) {
  CalendarTime t{};
  ASSERT_EQ(CalendarBreakdown(0, &t, false), 0);
  EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second, t.weekday}),
            (std::vector<int>{1970, 1, 1, 0, 0, 0, 4}));
  ASSERT_EQ(CalendarBreakdown(1798000000LL, &t, false), 0);  // 2026-12-23 (Wednesday)
  EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.weekday}), (std::vector<int>{2026, 12, 23, 3}));
  // 2000 is divisible by 400 and so a leap year, although most century years are not.
  ASSERT_EQ(CalendarBreakdown(951782400LL, &t, false), 0);  // leap day 2000
  EXPECT_EQ((std::vector<int>{t.year, t.month, t.day}), (std::vector<int>{2000, 2, 29}));
  EXPECT_EQ(CalendarBreakdown(0, nullptr, false), 8);
}

TEST(Calendar, NowIsWithinRange) {
  CalendarTime t{};
  ASSERT_EQ(CalendarNow(&t, true), 0);
  // The result depends on when the test runs, so only ranges are checked.
  EXPECT_GE(t.year, 2024);
  EXPECT_GE(t.millisecond, 0);
  EXPECT_LE(t.millisecond, 999);
  ASSERT_EQ(CalendarNow(&t, false), 0);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
}

TEST(ThreadContext, NamesTheThreadInRecords) {
  // Declares the sTraceUnit that the calls below pass; its name and the record number appear as
  // "ctx:1".
  WGX_TRACE_UNIT("ctx");
  TraceCapture capture("*:0x01");
  ThreadContext* context = ThreadContextCreate("hub-soap");
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->name, "hub-soap");
  TracePrintf(&sTraceUnit, 1, "inside");
  // The name applies to this thread only while the context exists. The next record is still
  // written, but without it, so the order of these calls is what the test is about.
  ThreadContextDestroy(context);
  TracePrintf(&sTraceUnit, 2, "after");
  std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("[hub-soap] ctx:1 inside"), std::string::npos);
  EXPECT_EQ(lines[1].find("hub-soap"), std::string::npos);
  ThreadContextDestroy(nullptr);
}

}  // namespace
