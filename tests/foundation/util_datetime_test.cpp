// Date/time variables in texts and the 16-character timestamp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/util.h"
#include "platform/general.h"

namespace {

// Checks the date/time variables written between dollar signs, and the 16-character time stamp,
// against fixed times and the clock. A text is parsed first into a parms struct of offsets and
// field kinds, and that struct is then handed, with the same text, to an insert call that builds
// the result. The calls that take a CalendarTime are compared with exact strings. Those that read
// the clock themselves are bracketed by two clock reads, or have only their fixed parts compared.
CalendarTime At(int year, int month, int day, int hour, int minute, int second) {
  CalendarTime t{};
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

// 19 December 2026, 11:47:35.
CalendarTime Fixed() { return At(2026, 12, 19, 11, 47, 35); }

// Offsets count from 0: start is the opening $ and end is one past the closing $, so "a$yymm$b"
// gives 1 and 7. Code 5 means no variable was found, 6 that one was found but refused or cannot be
// held. The pair mm depends on its neighbour: kind 2 (month) after yy, kind 5 (minute) after hh.
TEST(DateTimeVariable, ParseCases) {
  struct Case {
    const char* text;
    int rc;
    int start;
    int end;
    std::vector<int> kinds;  // one per field read
  } cases[] = {
      {"a$yymm$b", 0, 1, 7, {1, 2}},
      {"a$mmyy$b", 6, 1, 7, {}},
      {"name.xml", 5, -1, 0, {}},
      {"x$hhmm$", 0, 1, 7, {4, 5}},
      {"snap$yymmdd$.xml", 0, 4, 12, {1, 2, 3}},
      {"$hhmiss$", 0, 0, 8, {4, 5, 6}},
      {"$YYMoDd$", 0, 0, 8, {1, 2, 3}},   // case-insensitive
      {"$yyxxdd$", 0, 0, 8, {1, 0, 3}},   // an unknown pair is kind 0 and still counts
      {"$yyxxmm$", 6, 0, 8, {}},          // "mm" after a kind 0 field
      {"$ddmm$", 6, 0, 6, {}},
      {"$$", 0, 0, 2, {}},
      {"only$one", 5, -1, 0, {}},
      {"", 5, -1, 0, {}},
      {"$yym$", 6, 0, 5, {}},             // a field cut by the closing $
      {"$yymmddhhmiss$", 0, 0, 14, {1, 2, 3, 4, 5, 6}},
      {"$yymmddhhmissyy$", 0, 0, 16, {1, 2, 3, 4, 5, 6}},  // at most 6 fields
      {"a$yy$b$mm$", 0, 1, 5, {1}},       // the first variable only
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    dateTimeVariableParms p;
    // The filler makes stale memory visible: a start, end or count that the parser failed to set
    // would not match by luck, as a zeroed struct might.
    std::memset(&p, 0x5A, sizeof p);
    EXPECT_EQ(parseDateTimeVariable(k.text, &p), k.rc);
    EXPECT_EQ(p.start, k.start);
    // With code 5 only start is checked; the 0 in the end column of those rows is a filler.
    if (k.rc != 5) {
      EXPECT_EQ(p.end, k.end);
    }
    if (k.rc == 0) {
      // Must be an ASSERT: it leaves the test on a mismatch, before the loop indexes past the
      // expected kinds.
      ASSERT_EQ(p.count, k.kinds.size());
      for (size_t i = 0; i < k.kinds.size(); ++i) EXPECT_EQ(p.kinds[i], k.kinds[i]) << "field " << i;
    }
  }
}

TEST(DateTimeVariable, InsertCases) {
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      {"snap$yymmdd$.xml", "snap261219.xml"},
      {"x$hhmm$", "x1147"},
      {"$hhmiss$", "114735"},
      {"t$ss$-$mm$", "t35-$mm$"},
      {"$yyxxdd$", "2619"},   // kind 0 writes nothing
      {"a$$b", "ab"},
      {"name.xml", "name.xml"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    dateTimeVariableParms p;
    int rc = parseDateTimeVariable(k.text, &p);
    // Code 5 is let through because "name.xml" has no variable: inserting with those parms still
    // returns 0 and copies the text unchanged.
    ASSERT_TRUE(rc == 0 || rc == 5);
    std::string out;
    EXPECT_EQ(insertDateTimeFields(k.text, &out, &p, Fixed()), 0);
    EXPECT_EQ(out, k.result);
  }
}

TEST(DateTimeVariable, SingleDigitFieldsGetALeadingZero) {
  CalendarTime t = At(2005, 3, 7, 0, 4, 9);
  dateTimeVariableParms p;
  ASSERT_EQ(parseDateTimeVariable("$yymmddhhmiss$", &p), 0);
  std::string out;
  ASSERT_EQ(insertDateTimeFields("$yymmddhhmiss$", &out, &p, t), 0);
  EXPECT_EQ(out, "050307000409");
}

// Parms that do not belong to the source are refused instead of read past its end.
TEST(DateTimeVariable, ParmsBeyondTheSourceAreRefused) {
  dateTimeVariableParms p;
  // The variable starts at offset 17, well past the five characters of "short" used below.
  ASSERT_EQ(parseDateTimeVariable("a long name with $yy$ in it", &p), 0);
  std::string out = "old";
  EXPECT_EQ(insertDateTimeFields("short", &out, &p, Fixed()), 6);
  EXPECT_EQ(out, "");
  char sized[8] = "old";
  EXPECT_EQ(insertDateTimeValue("short", sized, sizeof sized, &p), 6);
  EXPECT_STREQ(sized, "");
}

TEST(DateTimeVariable, SizedDestinationRefusesWhatDoesNotFit) {
  const char* text = "snap$yymmdd$.xml";  // 14 characters once replaced
  dateTimeVariableParms p;
  ASSERT_EQ(parseDateTimeVariable(text, &p), 0);
  struct Case {
    size_t size;
    int rc;
  } cases[] = {{15, 0}, {64, 0}, {14, 7}, {1, 7}, {0, 7}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.size);
    // The extra bytes also give the zero-size case a real pointer to pass.
    std::vector<char> area(k.size + 4, 'Q');  // four guard bytes after the given size
    EXPECT_EQ(insertDateTimeValue(text, area.data(), k.size, &p), k.rc);
    for (size_t i = k.size; i < area.size(); ++i) EXPECT_EQ(area[i], 'Q') << "written past the area at " << i;
    // With size 0 not even a terminator may be written, so there is no string to read; the guard
    // loop has already checked from index 0.
    if (k.size == 0) continue;
    if (k.rc == 0) {
      EXPECT_EQ(std::strlen(area.data()), 14u);
      // This overload takes no time, so the six digits at 4 to 9 vary with the clock and only the
      // text around them is compared.
      EXPECT_EQ(std::string(area.data(), 4), "snap");
      EXPECT_EQ(std::string(area.data() + 10), ".xml");
    } else {
      EXPECT_STREQ(area.data(), "");
    }
  }
}

// A variable far into a long text: the result is as long as it needs to be.
TEST(DateTimeVariable, LongTextsKeepEveryCharacter) {
  std::string text(3000, 'p');
  text += "$yy$";
  text += std::string(3000, 's');
  dateTimeVariableParms p;
  ASSERT_EQ(parseDateTimeVariable(text.c_str(), &p), 0);
  std::string out;
  ASSERT_EQ(insertDateTimeFields(text.c_str(), &out, &p, Fixed()), 0);
  EXPECT_EQ(out, std::string(3000, 'p') + "26" + std::string(3000, 's'));

  std::string far(40000, 'p');  // beyond the offsets a variable can hold
  far += "$yy$";
  EXPECT_EQ(parseDateTimeVariable(far.c_str(), &p), 6);
  // The parms still held the earlier successful parse, with start 3000, so -1 shows that a refusal
  // resets them.
  EXPECT_EQ(p.start, -1);
}

TEST(DateTimeVariable, CurrentTimeIsLocal) {
  const char* text = "$yymmddhh$";
  dateTimeVariableParms p;
  ASSERT_EQ(parseDateTimeVariable(text, &p), 0);
  // The hour may turn between the reads: one of the two breakdowns must match.
  CalendarTime before{}, after{};
  ASSERT_EQ(CalendarNow(&before, true), 0);
  std::string out;
  ASSERT_EQ(insertDateTimeValue(text, &out, &p), 0);
  ASSERT_EQ(CalendarNow(&after, true), 0);
  std::string a, b;
  ASSERT_EQ(insertDateTimeFields(text, &a, &p, before), 0);
  ASSERT_EQ(insertDateTimeFields(text, &b, &p, after), 0);
  EXPECT_TRUE(out == a || out == b) << out;
}

// The first digit counts centuries since 1900, so 1999 gives 0 and 2000 gives 1. Two digits each
// for year, month, day, hour, minute and second follow, then three zeros: 1 + 12 + 3 = 16.
TEST(TimeStamp, Format) {
  struct Case {
    int year, month, day, hour, minute, second;
    const char* stamp;
  } cases[] = {
      {2026, 12, 19, 11, 47, 35, "1261219114735000"},
      {1999, 1, 2, 3, 4, 5, "0990102030405000"},
      {2000, 1, 1, 0, 0, 0, "1000101000000000"},
      {2099, 12, 31, 23, 59, 59, "1991231235959000"},
  };
  for (const Case& k : cases) {
    CalendarTime t = At(k.year, k.month, k.day, k.hour, k.minute, k.second);
    char stamp[17];
    formatTimeStamp(t, stamp);
    EXPECT_STREQ(stamp, k.stamp);
  }
}

TEST(TimeStamp, OutOfRangeFieldsStayInSeventeenBytes) {
  CalendarTime t = At(2926, 123, -5, 0, 0, 0);  // century digit 10, fields out of range
  char area[17 + 4];
  std::memset(area, 'Q', sizeof area);
  formatTimeStamp(t, area);
  // A length of 16 puts the terminator at index 16, the last of the 17 bytes allowed.
  EXPECT_EQ(std::strlen(area), 16u);
  for (size_t i = 17; i < sizeof area; ++i) EXPECT_EQ(area[i], 'Q');
}

TEST(TimeStamp, CurrentLocalTime) {
  CalendarTime before{}, after{};
  ASSERT_EQ(CalendarNow(&before, true), 0);
  char stamp[17];
  genTimeStamp(stamp);
  ASSERT_EQ(CalendarNow(&after, true), 0);
  char a[17], b[17];
  formatTimeStamp(before, a);
  formatTimeStamp(after, b);
  EXPECT_EQ(std::strlen(stamp), 16u);
  // Stamps resolve to the second, so one of the two matches as long as the clock ticks over at
  // most once between the reads.
  EXPECT_TRUE(std::strcmp(stamp, a) == 0 || std::strcmp(stamp, b) == 0) << stamp;
}

}  // namespace
