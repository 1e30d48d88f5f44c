// The operating records from many threads at once: counts add up, every line is whole, and
// reopening while others write loses no record.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/auditlog.h"
#include "platform/metrics.h"

namespace fs = std::filesystem;

TEST(OperatingRecordsThreaded, CountsAndLinesFromManyThreads) {
  std::string pattern = (fs::temp_directory_path() / "websql-oplog-mt-XXXXXX").string();
  std::string dir = mkdtemp(&pattern[0]);
  setenv("WGX_ACCESS_LOG", (dir + "/access.log").c_str(), 1);
  ASSERT_EQ(LogFilesReopen(), 0);
  const int kThreads = 8, kEach = 200;
  uint64_t before = MetricsRequestCount("mt", METRICS_OUTCOME_OK);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        RequestNoteBegin();
        RequestNoteMethod("mt");
        RequestNote note = RequestNoteTake();
        MetricsCountRequest(note.method.c_str(), METRICS_OUTCOME_OK, static_cast<uint64_t>(i), 1);
        MetricsCountDataServerError();
        std::string user = "t" + std::to_string(t);
        AccessLogWrite({"127.0.0.1", "soap", "mt", user.c_str(), 200, 1, 1});
        if (i % 50 == 0) MetricsText({});
      }
    });
  }
  // Reopen while the threads write (the file stays in place, so every line lands in it).
  for (int i = 0; i < 20; ++i) EXPECT_EQ(LogFilesReopen(), 0);
  for (std::thread& t : threads) t.join();
  // Counted by threads that have ended since: their counts stay, in the text as well.
  const uint64_t total = before + static_cast<uint64_t>(kThreads * kEach);
  EXPECT_EQ(MetricsRequestCount("mt", METRICS_OUTCOME_OK), total);
  EXPECT_NE(MetricsText({}).find("websql_requests_total{method=\"mt\",outcome=\"ok\"} " + std::to_string(total) + "\n"),
            std::string::npos);
  std::ifstream in(dir + "/access.log");
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    EXPECT_EQ(line.rfind("127.0.0.1 - t", 0), 0u) << line;
    EXPECT_NE(line.find("] \"- - HTTP/1.0\" 200 1 \"-\" \"-\" \"mt\" 1 - \"-\""), std::string::npos) << line;
  }
  EXPECT_EQ(lines, kThreads * kEach);
  unsetenv("WGX_ACCESS_LOG");
  EXPECT_EQ(LogFilesReopen(), 0);
  fs::remove_all(dir);
}
