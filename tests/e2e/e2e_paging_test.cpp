// Paging of QW_Get and query-string reads, and the hub's most rows per answer
// (WGX_MAX_ROWS), through a live hub whose data is on SQLite or on PostgreSQL: pages that
// together are the whole answer, the mark that says whether more rows follow, limits and
// offsets an attacker would send, and an answer cut at the most that says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/soap_answers.h"
#include "tests/platform/sqlclient/support/pgdb.h"

namespace {

std::string Get(const std::string& inner) {
  return std::string("<QW_Get><userid>") + kE2EUser + "</userid><password>" + kE2EPassword + "</password>" + inner +
         "</QW_Get>";
}

// The managed systems of one product: the E2E systems and the demo's.
const char kLinuxNodes[] = "<table>Q7SRV.INODESTS</table><column>NODE</column><filter>PRODUCT;EQ;LZ</filter>";

// The texts of every <Node> element of an answer, in order.
std::vector<std::string> Nodes(const std::string& answer) {
  std::vector<std::string> nodes;
  for (size_t at = answer.find("<Node>"); at != std::string::npos; at = answer.find("<Node>", at + 1)) {
    size_t end = answer.find("</Node>", at);
    if (end == std::string::npos) break;
    nodes.push_back(answer.substr(at + 6, end - at - 6));
  }
  return nodes;
}

// The PAGE element of an answer, "" when it has none.
std::string Page(const std::string& answer) {
  size_t at = answer.find("<PAGE ");
  return at == std::string::npos ? std::string() : answer.substr(at, answer.find("/>", at) + 2 - at);
}

// A hub over SQLite or over a PostgreSQL database of its own, with `settings` in hub.conf.
class Hub {
 public:
  Hub(bool postgres, const std::string& settings) {
    if (postgres) {
      name_ = TestPgCluster::NewName();
      made_ = TestPgCluster::Psql("postgres", "CREATE DATABASE " + name_);
      EXPECT_TRUE(made_) << "no test cluster (run the tests with ctest)";
    }  // else the home's own SQLite file
    hub_ = std::make_unique<HubProcess>(true, E2EExtraSql(), postgres ? TestPgCluster::Uri(name_) : std::string());
    std::ofstream(hub_->home() + "/hub.conf", std::ios::app) << settings;
    started_ = hub_->start();
    EXPECT_TRUE(started_) << hub_->log();
    EXPECT_EQ(hub_->addUser(kE2EUser, kE2EPassword), 0);
  }
  ~Hub() {
    if (started_) {
      EXPECT_TRUE(hub_->stopCleanly());
    }
    hub_.reset();
    if (made_) TestPgCluster::Psql("postgres", "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  }
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;
  HubProcess* operator->() { return hub_.get(); }
  bool started() const { return started_; }

 private:
  std::string name_;
  bool made_ = false;
  bool started_ = false;
  std::unique_ptr<HubProcess> hub_;
};

// A GET with curl as a client of `accept` sends it: the body.
std::string Read(Hub& hub, const std::string& query, const std::string& accept = std::string()) {
  std::string out;
  std::string command = "curl -s -u '" + std::string(kE2EUser) + ":" + kE2EPassword + "'";
  if (!accept.empty()) command += " -H 'Accept: " + accept + "'";
  RunShell(command + " '" + hub->url("/soap/?action=start&" + query) + "'", &out);
  return out;
}

class Paging : public ::testing::TestWithParam<bool> {};

TEST_P(Paging, PagesTogetherAreTheWholeAnswerAndSayWhetherMoreFollow) {
  Hub hub(GetParam(), "");
  ASSERT_TRUE(hub.started());
  const std::string whole = SoapCall(hub->url("/soap/"), Get(kLinuxNodes));
  std::vector<std::string> all = Nodes(whole);
  ASSERT_GE(all.size(), 60u) << whole;
  // A request that asks for no paging has no mark.
  EXPECT_EQ(Page(whole), "") << whole;
  std::vector<std::string> paged;
  const size_t limit = 7;
  for (size_t offset = 0;; offset += limit) {
    const std::string answer = SoapCall(
        hub->url("/soap/"), Get(std::string(kLinuxNodes) + "<limit>" + std::to_string(limit) + "</limit><offset>" +
                            std::to_string(offset) + "</offset>"));
    ASSERT_EQ(SoapFault(answer), "") << answer;
    std::vector<std::string> page = Nodes(answer);
    ASSERT_LE(page.size(), limit);
    paged.insert(paged.end(), page.begin(), page.end());
    const bool more = offset + limit < all.size();
    EXPECT_EQ(Page(answer), "<PAGE offset=\"" + std::to_string(offset) + "\" rows=\"" + std::to_string(page.size()) +
                                "\" more=\"" + (more ? "yes" : "no") + "\"/>")
        << answer;
    if (!more || offset > all.size()) break;
  }
  std::vector<std::string> sortedAll = all;
  std::sort(sortedAll.begin(), sortedAll.end());
  std::sort(paged.begin(), paged.end());
  EXPECT_EQ(paged, sortedAll);
  // The query-string read pages alike, in XML and in JSON.
  const std::string read = Read(hub, "table=Q7SRV.INODESTS&column=NODE&filter=PRODUCT;EQ;LZ&limit=5&offset=2");
  EXPECT_EQ(Nodes(read).size(), 5u) << read;
  EXPECT_EQ(Page(read), "<PAGE offset=\"2\" rows=\"5\" more=\"yes\"/>") << read;
  const std::string json =
      Read(hub, "table=Q7SRV.INODESTS&column=NODE&filter=PRODUCT;EQ;LZ&limit=5&offset=2", "application/json");
  std::string out;
  EXPECT_EQ(RunShell("printf '%s' '" + json + "' | jq -e '(.rows | length) == 5 and .offset == 2 and .more == true' "
                     ">/dev/null",
                     &out),
            0)
      << json;
}

TEST_P(Paging, LimitsAndOffsetsAreNumbersInRangeOrRefused) {
  Hub hub(GetParam(), "");
  ASSERT_TRUE(hub.started());
  struct Case {
    std::string elements;
    const char* fault;  // "" for an answer
    const char* page;
  } cases[] = {
      {"<limit>1000000000</limit>", "", "more=\"no\""},
      {"<offset>2147483647</offset>", "", "rows=\"0\" more=\"no\""},
      {"<offset>2147483648</offset>", "Invalid offset", ""},
      {"<offset>0</offset>", "", "more=\"no\""},
      {"<limit>1</limit><offset>0</offset>", "", "rows=\"1\" more=\"yes\""},
      {"<limit>0</limit>", "Invalid limit", ""},
      {"<limit>-5</limit>", "Invalid limit", ""},
      {"<limit>1000000001</limit>", "Invalid limit", ""},
      {"<limit>99999999999999999999999</limit>", "Invalid limit", ""},
      {"<limit>1; DELETE FROM Q7SRV.INODESTS</limit>", "Invalid limit", ""},
      {"<limit></limit>", "Invalid limit", ""},
      {"<offset>1 OR 1=1</offset>", "Invalid offset", ""},
      {"<offset>-1</offset>", "Invalid offset", ""},
      {"<offset>0x10</offset>", "Invalid offset", ""},
  };
  for (const Case& c : cases) {
    const std::string answer = SoapCall(hub->url("/soap/"), Get(kLinuxNodes + c.elements));
    const std::string fault = SoapFault(answer);
    if (c.fault[0] != '\0') {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << c.elements << ": " << answer;
    } else {
      EXPECT_EQ(fault, "") << c.elements << ": " << answer;
      EXPECT_NE(Page(answer).find(c.page), std::string::npos) << c.elements << ": " << answer;
    }
  }
  // Paging applies to a table's rows only.
  const std::string own = SoapCall(
      hub->url("/soap/"), Get("<table>Q7SRV.INODESTS</table><sql>SELECT NODE FROM Q7SRV.INODESTS</sql><limit>2</limit>"));
  EXPECT_NE(SoapFault(own), "") << own;
  const std::string change = SoapCall(
      hub->url("/soap/"), Get("<action>delete</action><table>Q7SRV.TNODELST</table><filter>NODE;EQ;E2E_N60</filter>"
                              "<limit>1</limit>"));
  EXPECT_NE(SoapFault(change), "") << change;
  EXPECT_EQ(hub->count("SELECT count(*) FROM Q7SRV.INODESTS"), static_cast<int>(Nodes(SoapCall(
      hub->url("/soap/"), Get("<table>Q7SRV.INODESTS</table><column>NODE</column>"))).size()));
  EXPECT_EQ(hub->count("SELECT count(*) FROM Q7SRV.TNODELST WHERE NODE = 'E2E_N60'"), 1);
}

TEST_P(Paging, TheHubsMostRowsCutAnAnswerWithAMark) {
  Hub hub(GetParam(), "WGX_MAX_ROWS=5\n");
  ASSERT_TRUE(hub.started());
  struct Case {
    std::string elements;
    size_t rows;
    const char* page;
  } cases[] = {
      {"", 5, "<PAGE offset=\"0\" rows=\"5\" more=\"yes\" cut=\"WGX_MAX_ROWS\"/>"},
      {"<limit>3</limit>", 3, "<PAGE offset=\"0\" rows=\"3\" more=\"yes\"/>"},
      {"<limit>10</limit><offset>4</offset>", 5, "<PAGE offset=\"4\" rows=\"5\" more=\"yes\" cut=\"WGX_MAX_ROWS\"/>"},
  };
  for (const Case& c : cases) {
    const std::string answer = SoapCall(hub->url("/soap/"), Get(kLinuxNodes + c.elements));
    EXPECT_EQ(Nodes(answer).size(), c.rows) << c.elements << ": " << answer;
    EXPECT_EQ(Page(answer), c.page) << c.elements << ": " << answer;
  }
  // An answer within the most is as it would be without it.
  const std::string small = SoapCall(hub->url("/soap/"), Get("<table>Q7SRV.TNODELST</table><column>NODE</column>"
                                                             "<filter>NODE;EQ;E2E_N60</filter>"));
  EXPECT_EQ(Nodes(small).size(), 1u) << small;
  EXPECT_EQ(Page(small), "") << small;
  // JSON says it was cut; CSV, which cannot, is refused.
  const std::string json = Read(hub, "table=Q7SRV.INODESTS&column=NODE", "application/json");
  std::string out;
  EXPECT_EQ(RunShell("printf '%s' '" + json + "' | jq -e '(.rows | length) == 5 and .more == true and .cut == true' "
                     ">/dev/null",
                     &out),
            0)
      << json;
  const std::string csv = Read(hub, "table=Q7SRV.INODESTS&column=NODE", "text/csv");
  EXPECT_EQ(csv.compare(0, 20, "code,string,detail\r\n"), 0) << csv;
  EXPECT_NE(csv.find("WGX_MAX_ROWS"), std::string::npos) << csv;
}

INSTANTIATE_TEST_SUITE_P(BackEnds, Paging, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& backEnd) {
                           return backEnd.param ? "PostgreSQL" : "SQLite";
                         });

}  // namespace
