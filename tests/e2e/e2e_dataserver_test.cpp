// The hub's data server under trouble, seen from a client: a statement that runs past the
// statement time-out ends with a fault, a stop with such a statement in flight still ends
// the hub, and a write past the process's file-size limit is answered with a fault while
// the hub lives on.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/soap_answers.h"
#include "tests/platform/sqlclient/support/statement.h"

namespace {

std::string SqlCall(const HubProcess& hub, const std::string& sql) {
  return SoapCall(hub.url("/soap/"), std::string("<QW_SQL><userid>") + kE2EUser + "</userid><password>" +
                                         kE2EPassword + "</password><table>Q7SRV.TNODELST</table><sql>" + sql +
                                         "</sql></QW_SQL>");
}

class DataServer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(hub_.addUser(kE2EUser, kE2EPassword), 0); }
  HubProcess hub_{true, E2EExtraSql()};
};

TEST_F(DataServer, AStatementPastTheTimeOutEndsWithAFault) {
  ScopedSqlTimeout timeout("200");  // the hubs started now inherit it
  ASSERT_TRUE(hub_.start()) << hub_.log();
  std::string answer = SqlCall(hub_, kRunawayStatement);
  EXPECT_NE(SoapFault(answer).find("The statement ran longer than the time-out."), std::string::npos) << answer;
  std::string next = SqlCall(hub_, "SELECT NODE FROM Q7SRV.TNODELST WHERE NODELIST = \"Web_Servers\"");
  EXPECT_EQ(SoapFault(next), "") << next;
  EXPECT_EQ(Occurrences(next, "<ROW>"), 2u) << next;
  EXPECT_TRUE(hub_.stopCleanly());
}

TEST_F(DataServer, AStatementPastTheTimeOutWhileItsRowsAreFetchedIsAFaultNotACutTable) {
  // Rows come at once and keep coming (a join of the table with itself, many times over):
  // the time-out strikes between two rows, and the rows written so far are not an answer.
  ScopedSqlTimeout timeout("100");
  ASSERT_TRUE(hub_.start()) << hub_.log();
  std::string from = "Q7SRV.TNODELST a";
  for (char c = 'b'; c <= 'h'; ++c) from += std::string(", Q7SRV.TNODELST ") + c;
  std::string answer = SqlCall(hub_, "SELECT a.NODE FROM " + from);
  EXPECT_NE(SoapFault(answer).find("The statement ran longer than the time-out."), std::string::npos)
      << answer.substr(0, 2000);
  EXPECT_EQ(answer.find("<ROW>"), std::string::npos) << answer.substr(0, 2000);
  EXPECT_TRUE(hub_.stopCleanly());
}

TEST_F(DataServer, TheStopEndsAStatementInFlight) {
  ScopedSqlTimeout none("0");
  ASSERT_TRUE(hub_.start()) << hub_.log();
  std::string answer;
  std::thread client([&] { answer = SqlCall(hub_, kRunawayStatement); });
  // Give the statement time to be under way (if it is not yet, the stop still must end).
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Running requests are given their time before they are ended; the bound is generous.
  EXPECT_EQ(hub_.stopWithin(60), 0) << hub_.log();
  client.join();
  EXPECT_EQ(answer.find("<ROW>"), std::string::npos) << answer;
}

TEST_F(DataServer, AWritePastTheFileSizeLimitIsAFaultAndTheHubLivesOn) {
  namespace fs = std::filesystem;
  uintmax_t largest = 0;
  for (const auto& entry : fs::recursive_directory_iterator(hub_.home())) {
    std::error_code ec;
    if (entry.is_regular_file(ec)) largest = std::max(largest, entry.file_size(ec));
  }
  // The hub inherits the limit; the test process has it only while the hub starts.
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = static_cast<rlim_t>(largest + 512 * 1024);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool started = hub_.start();
  setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_TRUE(started) << hub_.log();

  const std::string results(4000, 'r');
  std::string answer;
  int stored = 0;
  for (int i = 0; i < 1000; ++i) {
    answer = SqlCall(hub_, "INSERT INTO Q7SRV.TSITSTSH AT (\"*HUB\") ( SITNAME,RESULTS) VALUES( \"Full_" +
                               std::to_string(i) + "\", \"" + results + "\" )");
    if (answer.empty() || !SoapFault(answer).empty()) break;
    ++stored;
  }
  EXPECT_TRUE(hub_.running()) << hub_.log();
  EXPECT_FALSE(answer.empty());
  EXPECT_NE(SoapFault(answer), "") << "no write was refused";
  EXPECT_GT(stored, 0);
  // The hub still answers, and every confirmed write is there.
  std::string count = SqlCall(hub_, "SELECT SITNAME FROM Q7SRV.TSITSTSH WHERE SITNAME LIKE \"Full_%\"");
  EXPECT_EQ(SoapFault(count), "") << count;
  EXPECT_EQ(Occurrences(count, "<ROW>"), static_cast<size_t>(stored)) << count.substr(0, 400);
  EXPECT_TRUE(hub_.stopCleanly());
}

}  // namespace
