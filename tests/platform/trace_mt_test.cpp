// Trace facility under many threads: whole records, and reloads racing with traced code.
#include "platform/trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/trace_capture.h"

// Runs the trace facility from several threads at once, under this unit name. One test has eight
// writers share a trace file and then parses each line to show that no record was lost, split or
// reordered within its thread. The other reloads the setting while threads keep asking for their
// level, and checks that only the two configured masks are seen and that the last one stays.
WGX_TRACE_UNIT("mt");

namespace {

TEST(TraceThreads, RecordsOfManyThreadsNeverMix) {
  TraceCapture capture("mt:0xFF");
  constexpr int kThreads = 8;
  constexpr int kRecords = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      TraceSetThreadName(("writer-" + std::to_string(t)).c_str());
      // Each thread has its own letter and length, so foreign bytes inside a record would show.
      // Thread 3 writes 211 times 'd' and then 600 dashes.
      std::string filler(100 + 37 * t, static_cast<char>('a' + t));  // some past 512 bytes
      if (t % 2 == 1) filler.append(600, '-');
      for (int i = 0; i < kRecords; ++i) {
        WGX_TRACE_AT(TRC_STATE, "t=%d i=%d %s end", t, i, filler.c_str());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::vector<std::string> lines;
  for (const std::string& line : capture.Lines()) {
    if (line.find("] mt:0 unit mt built ") == std::string::npos) lines.push_back(line);  // build stamp
  }
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kRecords));
  const auto wellFormed = ::testing::MatchesRegex(
      "[0-9-]{10} [0-9:.]{12} \\[writer-[0-9]\\] mt:[0-9]+ t=[0-9] i=[0-9]+ [a-h]+-* end");
  std::map<int, int> next;  // per thread, records come in the order they were made
  for (const std::string& line : lines) {
    ASSERT_THAT(line, wellFormed) << line.substr(0, 200);
    int named = -1;
    int t = -1;
    int i = -1;
    int fill = 0;
    // %n stores the number of characters read so far and does not add to the result, hence 3. The
    // blank before it skips the separator, so fill is the index of the first filler character.
    ASSERT_EQ(std::sscanf(line.c_str(), "%*s %*s [writer-%d] mt:%*d t=%d i=%d %n", &named, &t, &i, &fill), 3);
    EXPECT_EQ(named, t);
    // A missing map entry starts at 0, so a lost, repeated or reordered record breaks the count.
    EXPECT_EQ(i, next[t]++);
    // The run of the thread's letter ends at a dash or at the blank before "end", so the
    // difference is its exact length.
    EXPECT_EQ(line.find_first_not_of(static_cast<char>('a' + t), fill) - fill,
              static_cast<size_t>(100 + 37 * t));
  }
}

TEST(TraceThreads, ReloadsRacingWithTracedCodeSettleOnTheLastSetting) {
  TraceCapture capture("mt:0x80");
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&stop] {
      while (!stop.load()) {
        WGX_TRACE_ENTRY;
        uint32_t mask = TraceLevel(sTraceEntry);
        // Either mask is right at this moment, but a mixture or a zero would mean that a reload
        // was seen half done.
        EXPECT_TRUE(mask == 0x80u || mask == 0x10u) << mask;
        if (mask & TRC_DETAIL) ADD_FAILURE() << "detail level never set";
      }
    });
  }
  {
    ScopedEnv other("WGX_TRACE", "mt:0x10");
    for (int i = 0; i < 200; ++i) TraceReload();
  }
  // The end of the scope put the variable back but did not reload, so the trace facility still
  // used 0x10 until here.
  for (int i = 0; i < 200; ++i) TraceReload();  // back to "mt:0x80"
  stop = true;
  for (std::thread& thread : readers) thread.join();

  // This block has no mask cached from the race, so it takes the one now in force.
  static TraceEntry entry{&sTraceUnit};
  EXPECT_EQ(TraceLevel(entry), 0x80u);
}

}  // namespace
