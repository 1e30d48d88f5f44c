// A hub on PostgreSQL whose rows stream: a select that fails after some rows is a fault
// (never an answer of the rows before the failure), and the hub's connections serve the
// requests that follow, new and resumed ones.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/soap_answers.h"
#include "tests/platform/sqlclient/support/pgdb.h"
#include "tests/support/text_cuts.h"

namespace {

std::string As(const std::string& method, const std::string& inner) {
  return "<" + method + "><userid>" + kE2EUser + "</userid><password>" + kE2EPassword + "</password>" + inner +
         "</" + method.substr(0, method.find(' ')) + ">";
}

size_t Rows(const std::string& answer) {
  size_t n = 0;
  for (size_t at = answer.find("<ROW>"); at != std::string::npos; at = answer.find("<ROW>", at + 1)) ++n;
  return n;
}

TEST(PostgresStream, AFailureAfterSomeRowsIsAFaultAndTheHubServesOn) {
  const std::string name = TestPgCluster::NewName();
  ASSERT_TRUE(TestPgCluster::Psql("postgres", "CREATE DATABASE " + name)) << "no test cluster (run the tests with ctest)";
  {
    HubProcess hub(true, E2EExtraSql(), TestPgCluster::Uri(name));
    ASSERT_TRUE(hub.start()) << hub.log();
    ASSERT_EQ(hub.addUser(kE2EUser, kE2EPassword), 0);
    const std::string url = hub.url("/soap/");
    // The demo's third process row (PID 4) divides by zero; the two before it came already.
    const std::string failing =
        As("QW_SQL", "<table>DEMO.PROCESS</table><sql>SELECT 10 / (4 - PID) FROM DEMO.PROCESS</sql>");
    const std::string processes = As("QW_Get", "<table>DEMO.PROCESS</table><column>NAME</column>");
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      std::string failed = SoapCall(url, failing);
      EXPECT_NE(SoapFault(failed), "") << failed;
      EXPECT_NE(failed.find("(207)"), std::string::npos) << failed;
      EXPECT_EQ(Rows(failed), 0u) << failed;
      std::string next = SoapCall(url, processes);
      EXPECT_EQ(SoapFault(next), "") << next;
      EXPECT_EQ(Rows(next), 4u) << next;
    }
    // A persisted request (dropped between its calls, made again at each resume) gets its
    // rows every time.
    std::string first = SoapCall(url, As("QW_Get persist=\"yes\"", "<table>DEMO.PROCESS</table><column>PID</column>"));
    std::string handle = Between(first, "handle=\"", "\"");
    ASSERT_FALSE(handle.empty()) << first;
    EXPECT_EQ(Rows(first), 4u) << first;
    for (int resume = 0; resume < 3; ++resume) {
      std::string again =
          SoapCall(url, As("QW_Get handle=\"" + handle + "\"", "<table>DEMO.PROCESS</table><column>PID</column>"));
      EXPECT_EQ(SoapFault(again), "") << again;
      EXPECT_EQ(Rows(again), 4u) << again;
    }
    EXPECT_TRUE(hub.stopCleanly());
  }
  TestPgCluster::Psql("postgres", "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

}  // namespace
