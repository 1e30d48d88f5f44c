// Trace facility: level masks from the setting, the generation refresh of entry blocks,
// and the records written to WGX_TRACE_FILE.
#include "platform/trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/trace_capture.h"

using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Checks the trace facility from the setting text to the written line. Most tests create a
// TraceCapture, which sets the variables and reloads, then make records and compare the lines of
// its file. Some records come from the macros, which obey the mask of this unit, and others from
// direct calls that pass sTraceUnit and a chosen line number, so that the expected text does not
// depend on where the call stands. The last tests need no trace file: they check how passwords and
// credentials are masked before they are shown.
WGX_TRACE_UNIT("trtest");

namespace {

// Traces one record at each level, so that the mask decides which ones appear.
void TraceEveryLevel() {
  // The tests below rely on which bit lets which record through: 0x80 the error record and 0x10
  // the state record.
  WGX_TRACE_ENTRY;
  WGX_TRACE(TRC_DETAIL, "detail record");
  WGX_TRACE(TRC_STATE, "state record");
  WGX_TRACE(TRC_ERROR, "error record %d", 7);
}

// One row: the mask that a unit must get under a setting. The unit may be spelled in another case
// than in the setting.
struct MaskCase {
  const char* setting;  // WGX_TRACE, null for unset
  const char* unit;
  uint32_t mask;
};

TEST(TraceMask, SettingGivesEachUnitItsMask) {
  // In the row with malformed items only "xml:0x41" survives. The "*" item is dropped too, because
  // -1 is no valid mask, so "lst" has nothing to fall back on and gets 0. Blanks around names and
  // numbers do not count.
  const MaskCase cases[] = {
      {nullptr, "req", 0},
      {"", "req", 0},
      {"*:0x80", "anything", 0x80},
      {"*:0x80,req:0xFF", "req", 0xFF},
      {"*:0x80,req:0xFF", "REQ", 0xFF},  // unit names ignore case
      {"*:0x80,REQ:0xFF", "req", 0xFF},
      {"*:0x80,req:0xFF", "lst", 0x80},  // "*" covers units without an item
      {"req:0x40", "lst", 0},            // no "*": other units trace nothing
      {"req:0x40,req:0x10", "req", 0x10},  // a later item for the same unit wins
      {" req : 0x11 , * : 4 ", "req", 0x11},
      {" req : 0x11 , * : 4 ", "xml", 4},
      {"*:128", "req", 128},  // decimal
      {"*:010", "req", 8},    // C notation: octal
      {"req,lst:zz,:5,*:-1,xml:0x41", "req", 0},  // malformed items are ignored
      {"req,lst:zz,:5,*:-1,xml:0x41", "lst", 0},
      {"req,lst:zz,:5,*:-1,xml:0x41", "xml", 0x41},
      {"req:0x40,,", "req", 0x40},
  };
  for (const MaskCase& c : cases) {
    // A capture for each row reloads the setting, so no row sees the mask of the one before.
    TraceCapture capture(c.setting);
    EXPECT_EQ(TraceMaskFor(c.unit), c.mask) << "setting \"" << (c.setting ? c.setting : "(unset)")
                                            << "\" unit " << c.unit;
  }
}

TEST(TraceMask, EntryBlockRefreshesOnlyWhenTheGenerationMoves) {
  static const TraceUnit unit = {"gen", "", "", "0"};
  // Generation 0 marks a block that was never synced. This works because the live generation is
  // never 0 here, as checked below.
  TraceEntry entry{&unit};  // zero-initialised: synced at first use
  TraceCapture capture("gen:0x80");
  uint32_t generation = TraceGeneration();
  EXPECT_NE(generation, 0u);
  EXPECT_EQ(TraceLevel(entry), 0x80u);
  EXPECT_EQ(entry.generation.load(), generation);

  // A changed setting is not seen until it is reloaded: the block keeps its cached mask.
  ScopedEnv changed("WGX_TRACE", "gen:0x41");
  EXPECT_EQ(TraceLevel(entry), 0x80u);

  // The reload moves the generation, so the block's stored number no longer matches and the next
  // TraceLevel call fetches 0x41 and stores the new number.
  TraceReload();
  EXPECT_NE(TraceGeneration(), generation);
  EXPECT_EQ(TraceLevel(entry), 0x41u);
  EXPECT_EQ(entry.generation.load(), TraceGeneration());
}

TEST(TraceMask, UnsetSettingWritesNothing) {
  TraceCapture capture(nullptr);
  TraceEveryLevel();
  // The error macro obeys the mask as well: with no setting even errors leave no line.
  WGX_TRACE_ERROR("not written");
  EXPECT_TRUE(capture.Lines().empty());
}

TEST(TraceRecord, LevelsOutsideTheMaskAreNotWritten) {
  TraceCapture capture("trtest:0x80");
  TraceEveryLevel();
  std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("error record 7"));
}

TEST(TraceRecord, LineCarriesTimeThreadUnitAndLine) {
  TraceCapture capture("*:0xFF");
  // Null removes the thread's name, and records then show a number in the brackets. The call at
  // the end does this again so that later tests on this thread do not inherit "worker-1".
  TraceSetThreadName(nullptr);
  TracePrintf(&sTraceUnit, 123, "hello %s %d", "world", 42);
  TraceSetThreadName("worker-1");
  TracePrintf(&sTraceUnit, 124, "named");
  TraceSetThreadName(nullptr);
  std::vector<std::string> lines = capture.Lines();
  // Direct calls write no build stamp, even though 0xFF includes the state level, so exactly the
  // two records are expected.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} "
                                     "\\[[0-9]+\\] trtest:123 hello world 42"));
  EXPECT_THAT(lines[1], ContainsRegex(" \\[worker-1\\] trtest:124 named$"));
}

TEST(TraceRecord, EachRecordStaysOneWholeLine) {
  TraceCapture capture("*:0xFF");
  std::string big(5000, 'x');
  // One newline at the end is dropped, while those inside the text are written as a backslash and
  // a letter. Other control characters become hex, such as \x07 for the bell. Three calls
  // therefore give three lines.
  TracePrintf(&sTraceUnit, 1, "ends in a newline\n");
  TracePrintf(&sTraceUnit, 2, "two\nlines\r and a bell \a");
  TracePrintf(&sTraceUnit, 3, "%s|end", big.c_str());
  std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], HasSubstr("trtest:1 ends in a newline"));
  EXPECT_THAT(lines[0], ::testing::EndsWith("newline"));
  EXPECT_THAT(lines[1], HasSubstr("trtest:2 two\\nlines\\r and a bell \\x07"));
  EXPECT_THAT(lines[2], HasSubstr(big + "|end"));  // not cut at any fixed size
}

TEST(TraceRecord, EventsNameTheFunctionAndTheResult) {
  TraceCapture capture("*:0x40");
  // The result passed with an entry event is not shown: the pattern ends right after the function
  // name. Only the exit event carries rc.
  TraceEvent(&sTraceUnit, 10, "WSQL_Parse", false, 0);
  TraceEvent(&sTraceUnit, 20, "WSQL_Parse", true, -3);
  std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], ContainsRegex("trtest:10 Entry WSQL_Parse$"));
  EXPECT_THAT(lines[1], ContainsRegex("trtest:20 Exit WSQL_Parse rc=-3$"));
}

TEST(TraceRecord, DumpShowsHexAndCharacters) {
  TraceCapture capture("*:0x04");
  const char data[] = "Hello, dump\x01\x02\xff world";  // 20 bytes
  // A row shows 16 bytes, so 20 bytes give a heading, a full row and a row of 4 at offset 0x10.
  // Bytes that cannot be printed appear as dots in the right-hand column. The null buffer of
  // length 0 gives just its heading, which makes four lines in all.
  TraceDump(&sTraceUnit, 30, "buffer", data, 20);
  TraceDump(&sTraceUnit, 31, "nothing", nullptr, 0);
  std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_THAT(lines[0], ContainsRegex("trtest:30 buffer \\(20 bytes\\)$"));
  EXPECT_THAT(lines[1], HasSubstr("00000000  48 65 6c 6c  6f 2c 20 64  75 6d 70 01  02 ff 20 77"));
  EXPECT_THAT(lines[1], ::testing::EndsWith("|Hello, dump... w|"));
  EXPECT_THAT(lines[2], HasSubstr("00000010  6f 72 6c 64"));
  EXPECT_THAT(lines[2], ::testing::EndsWith("|orld|"));
  EXPECT_THAT(lines[3], ContainsRegex("trtest:31 nothing \\(0 bytes\\)$"));
}

TEST(TraceRecord, UnitBuildStampOncePerSettingWhenTracingState) {
  TraceCapture capture("trtest:0x10");
  TraceEveryLevel();
  TraceEveryLevel();
  std::vector<std::string> lines = capture.Lines();
  // Two rounds of state records and a single stamp make three lines. The stamp comes before the
  // first record and carries line number 0.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], ContainsRegex("trtest:0 unit trtest built [A-Z][a-z]{2} .* revision [0-9.]+$"));
  EXPECT_THAT(lines[1], HasSubstr("state record"));
  EXPECT_THAT(lines[2], HasSubstr("state record"));
}

TEST(TraceRecord, ReloadFollowsANewTraceFile) {
  TraceCapture first("*:0xFF");
  TracePrintf(&sTraceUnit, 1, "to the first file");
  {
    // The inner capture takes over the trace file. When it ends it restores the outer file name
    // and reloads, so the third record goes to the first file again. That file must be opened for
    // appending, or its first record would be lost.
    TraceCapture second("*:0xFF");
    TracePrintf(&sTraceUnit, 2, "to the second file");
    EXPECT_THAT(second.Lines(), ElementsAre(HasSubstr("to the second file")));
  }
  TracePrintf(&sTraceUnit, 3, "first again");
  EXPECT_THAT(first.Lines(), ElementsAre(HasSubstr("to the first file"), HasSubstr("first again")));
}

TEST(TraceRecord, UnopenableTraceFileFallsBackToStderr) {
  TraceCapture capture("*:0xFF");
  // The folders in this path do not exist, so the file cannot be created.
  std::string missing = capture.file() + ".d/none/trace.log";
  ScopedEnv file("WGX_TRACE_FILE", missing.c_str());
  ::testing::internal::CaptureStderr();
  // Stderr is captured before the reload so that the complaint about the file is caught as well as
  // the record itself.
  TraceReload();
  TracePrintf(&sTraceUnit, 5, "still recorded");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("trace file " + missing + " cannot be opened"));
  EXPECT_THAT(err, ContainsRegex("trtest:5 still recorded\n"));
}

TEST(TraceSecrets, QueryStringsShowNoPasswordValue) {
  // A key counts as "password" after percent decoding and without regard to case, yet it is shown
  // as it was sent: "passw%6Frd=s1" keeps its spelling and loses only the value. The value runs to
  // the next "&", so "a=b" is hidden whole. The mask has a fixed length and also replaces an empty
  // value, so it tells nothing about the length.
  struct Case {
    const char* query;
    const char* shown;
  } cases[] = {
      {"action=login&userid=bob&password=s1", "action=login&userid=bob&password=xxxxxxx"},
      {"PASSWORD=s1", "PASSWORD=xxxxxxx"},
      {"PassWord=s1&x=1", "PassWord=xxxxxxx&x=1"},
      {"passw%6Frd=s1", "passw%6Frd=xxxxxxx"},
      {"pass%77ord=s1", "pass%77ord=xxxxxxx"},
      {"%50%41%53%53%57%4f%52%44=s1", "%50%41%53%53%57%4f%52%44=xxxxxxx"},
      {"a=1&password=s1&password=s2&b=2", "a=1&password=xxxxxxx&password=xxxxxxx&b=2"},
      {"password=", "password=xxxxxxx"},
      {"password=a=b", "password=xxxxxxx"},
      // Not password keys: kept as they stand.
      {"pass+word=v&pass%20word=v&passwords=v&mypassword=v", "pass+word=v&pass%20word=v&passwords=v&mypassword=v"},
      {"passw%6=v&password", "passw%6=v&password"},
      {"x=password&&", "x=password&&"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TraceMaskQuery(c.query), c.shown) << c.query;
  EXPECT_EQ(TraceMaskQuery(nullptr), "");
}

TEST(TraceSecrets, CredentialHeadersShowOnlyTheirScheme) {
  // The word before the blank is kept as the scheme. An authorization value without a blank might
  // be the credential itself, so it is hidden whole, as a cookie is. Other headers pass unchanged,
  // and a null value gives an empty text.
  struct Case {
    const char* name;
    const char* value;
    const char* shown;
  } cases[] = {
      {"Authorization", "Basic Ym9iOnMx", "Basic xxxxxxx"},
      {"authorization", "Bearer abc.def", "Bearer xxxxxxx"},
      {"AUTHORIZATION", "Ym9iOnMx", "xxxxxxx"},
      {"Proxy-Authorization", "Basic Ym9iOnMx", "Basic xxxxxxx"},
      {"Authorization", "", "xxxxxxx"},
      {"Cookie", "session=abc", "xxxxxxx"},
      {"Content-Type", "text/xml", "text/xml"},
      {"Host", nullptr, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TraceMaskHeader(c.name, c.value), c.shown) << c.name;
}

}  // namespace
