// Refused log-ons past the rate are summarised: from many threads at once every refusal is
// either a record of its own or counted in one summary of its key, the table of keys stays
// bounded, the summary comes at the end of the interval by itself, and other records are
// never held back.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/auditlog.h"

namespace fs = std::filesystem;

namespace {

class RefusalSummary : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "websql-refusals-mt-XXXXXX").string();
    dir_ = mkdtemp(&pattern[0]);
    file_ = dir_ + "/audit.log";
    setenv("WGX_AUDIT_LOG", file_.c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"WGX_AUDIT_LOG", "WGX_AUDIT_REFUSALS", "WGX_AUDIT_REFUSAL_INTERVAL",
                             "WGX_AUDIT_REFUSAL_KEYS"})
      unsetenv(name);
    EXPECT_EQ(LogFilesReopen(), 0);
    fs::remove_all(dir_);
  }
  // Applies the settings (a reopen reads them again).
  static void settings(const char* perInterval, const char* seconds, const char* keys) {
    setenv("WGX_AUDIT_REFUSALS", perInterval, 1);
    setenv("WGX_AUDIT_REFUSAL_INTERVAL", seconds, 1);
    setenv("WGX_AUDIT_REFUSAL_KEYS", keys, 1);
    ASSERT_EQ(LogFilesReopen(), 0);
  }
  std::vector<std::string> lines() const {
    std::ifstream in(file_);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
  }
  // Per "user client": records of their own, and the sum of the summaries' counts.
  struct Tally {
    int single = 0;
    long repeated = 0;
    int summaries = 0;
  };
  std::map<std::string, Tally> tally() const {
    const std::regex form(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z audit user=(\S+) client=(\S+) hub=(\S+) what=logon-failed )"
        R"(status=(\d+)( repeated=(\d+))?$)");
    std::map<std::string, Tally> out;
    for (const std::string& line : lines()) {
      std::smatch m;
      EXPECT_TRUE(std::regex_match(line, m, form)) << line;
      Tally& t = out[m[1].str() + " " + m[2].str()];
      if (m[5].matched) {
        t.repeated += std::stol(m[6]);
        ++t.summaries;
      } else {
        ++t.single;
      }
    }
    return out;
  }
  std::string dir_, file_;
};

TEST_F(RefusalSummary, EveryRefusalFromManyThreadsIsWrittenOrCounted) {
  settings("3", "3600", "100");
  const int kThreads = 8, kEach = 250, kUsers = 4;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        std::string user = "u" + std::to_string((t + i) % kUsers);
        AuditWrite({user.c_str(), "10.0.0.1", "HUB", "logon-failed", 1005, nullptr});
      }
    });
  }
  for (std::thread& t : threads) t.join();
  AuditFlushRefusals();
  std::map<std::string, Tally> all = tally();
  ASSERT_EQ(all.size(), static_cast<size_t>(kUsers));
  for (const auto& [key, t] : all) {
    SCOPED_TRACE(key);
    // Three a key and interval; the run may have met one end of an interval.
    EXPECT_GE(t.single, 3);
    EXPECT_LE(t.single, 6);
    EXPECT_EQ(t.single + t.repeated, kThreads * kEach / kUsers);
    EXPECT_LE(t.summaries, 2);
  }
  // Far fewer lines than refusals.
  EXPECT_LE(lines().size(), static_cast<size_t>(kUsers * 8));
}

TEST_F(RefusalSummary, KeysPastTheTableAreSummarisedTogether) {
  settings("1", "3600", "4");
  const int kThreads = 4, kKeys = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int k = 0; k < kKeys; ++k) {
        std::string client = "10.0.1." + std::to_string(k);
        AuditWrite({"mallory", client.c_str(), "HUB", "logon-failed", 1005, nullptr});
      }
    });
  }
  for (std::thread& t : threads) t.join();
  AuditFlushRefusals();
  std::map<std::string, Tally> all = tally();
  long total = 0;
  int keyed = 0;
  for (const auto& [key, t] : all) {
    total += t.single + t.repeated;
    if (key != "* *") ++keyed;
  }
  EXPECT_EQ(total, kThreads * kKeys);
  // Four keys are tracked (more only after an interval's end emptied the table); the others
  // are counted in one record of all.
  EXPECT_LE(keyed, 8);
  ASSERT_EQ(all.count("* *"), 1u);
  EXPECT_GE(all["* *"].repeated, kThreads * (kKeys - 8));
  EXPECT_EQ(all["* *"].single, 0);
}

TEST_F(RefusalSummary, TheSummaryIsWrittenWhenTheIntervalEnds) {
  settings("2", "1", "16");
  for (int i = 0; i < 7; ++i) AuditWrite({"eve", "10.0.0.2", "HUB", "logon-failed", 1005, nullptr});
  // No further call: the interval's end writes the count by itself.
  bool summarised = false;
  for (int i = 0; i < 150 && !summarised; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const std::string& line : lines()) summarised = summarised || line.find(" repeated=") != std::string::npos;
  }
  ASSERT_TRUE(summarised);
  std::map<std::string, Tally> all = tally();
  const Tally& t = all["eve 10.0.0.2"];
  EXPECT_EQ(t.single + t.repeated, 7);
  EXPECT_GE(t.single, 2);
  std::vector<std::string> written = lines();
  EXPECT_NE(written.back().find(" audit user=eve client=10.0.0.2 hub=HUB what=logon-failed status=1005 repeated="),
            std::string::npos)
      << written.back();
  // A new interval writes its first refusals again.
  size_t before = written.size();
  AuditWrite({"eve", "10.0.0.2", "HUB", "logon-failed", 1005, nullptr});
  ASSERT_EQ(lines().size(), before + 1);
  EXPECT_EQ(lines().back().find("repeated="), std::string::npos);
}

TEST_F(RefusalSummary, ChangesAndRefusalsUnderTheRateAreWrittenAsBefore) {
  settings("2", "3600", "16");
  AuditWrite({"eve", "10.0.0.3", "HUB", "logon-failed", 1005, nullptr});
  for (int i = 0; i < 50; ++i) AuditWrite({"ann", "10.0.0.3", "HUB", "insert", 6, "INSERT INTO T VALUES (1)"});
  std::vector<std::string> all = lines();
  ASSERT_EQ(all.size(), 51u);
  EXPECT_NE(all[0].find(" audit user=eve client=10.0.0.3 hub=HUB what=logon-failed status=1005"), std::string::npos);
  EXPECT_EQ(all[0].substr(all[0].size() - 11), "status=1005") << all[0];
  EXPECT_NE(all[50].find(" what=insert status=6 statement=\"INSERT INTO T VALUES (1)\""), std::string::npos);
  // Nothing was held back: no summary.
  AuditFlushRefusals();
  EXPECT_EQ(lines().size(), 51u);
}

TEST_F(RefusalSummary, ZeroWritesEveryRefusal) {
  settings("0", "3600", "16");
  for (int i = 0; i < 40; ++i) AuditWrite({"eve", "10.0.0.4", "HUB", "logon-failed", 1005, nullptr});
  AuditFlushRefusals();
  EXPECT_EQ(tally()["eve 10.0.0.4"].single, 40);
  EXPECT_EQ(tally()["eve 10.0.0.4"].summaries, 0);
}

}  // namespace
