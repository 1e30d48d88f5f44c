// The access log of a live hub read by the tools operators use: GoAccess reads the default
// Combined Log Format lines without a format error, json.tool every line of the JSON form;
// refused log-ons say so, and no password or Authorization value reaches either file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/support/files.h"
#include "tests/support/polling.h"
#include "tests/support/text_cuts.h"

namespace {

// Exit status of `command`, its output (both streams) in *out.
int run(const std::string& command, std::string* out) {
  out->clear();
  return RunShell(command + " 2>&1", out);
}

std::string logOn(const char* password) {
  return std::string("<QW_Get><userid>") + kE2EUser + "</userid><password>" + password +
         "</password><table>Q7SRV.TNODELST</table><column>NODE</column></QW_Get>";
}

// Requests of every kind against a hub with the access log in `format`; returns its lines.
std::vector<std::string> exercise(const char* format, HubProcess* hub) {
  std::string file = hub->home() + "/access.log";
  std::ofstream(hub->home() + "/hub.conf", std::ios::app)
      << "WGX_ACCESS_LOG=" << file << "\nWGX_ACCESS_LOG_FORMAT=" << format << "\n";
  EXPECT_TRUE(hub->start()) << hub->log();
  EXPECT_EQ(hub->addUser(kE2EUser, kE2EPassword), 0);
  SoapCall(hub->url("/soap/"), logOn(kE2EPassword));
  SoapCall(hub->url("/soap/"), logOn("Wrong-Soap-Pw"));
  EXPECT_EQ(HttpGet(hub->url("/soap/?action=start&table=Q7SRV.TNODELST&column=NODE"), kE2EUser, "Wrong-Basic-Pw").status,
            401);
  HttpGet(hub->url("/soap/?action=start&table=Q7SRV.TNODELST&password=Query-Pw&x=%22quoted%22%20and%0Aline"));
  HttpGet(hub->url("/soap/no%20such%22file%0A.htm"));
  HttpGet(hub->url("/ready"));
  std::vector<std::string> all;
  EXPECT_TRUE(Eventually([&] {
    all = Lines(ReadFile(file));
    return all.size() >= 6;
  })) << ReadFile(file);
  std::string text = ReadFile(file);
  for (const char* secret : {kE2EPassword, "Wrong-Soap-Pw", "Wrong-Basic-Pw", "Query-Pw", "Basic "})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
  return all;
}

TEST(AccessLog, CombinedLinesOfALiveHubAreReadByGoAccess) {
  HubProcess hub(true, E2EExtraSql());
  std::vector<std::string> all = exercise("combined", &hub);
  ASSERT_EQ(all.size(), 6u);
  std::string out;
  std::string report = hub.home() + "/report.json";
  ASSERT_EQ(run("goaccess --log-format=COMBINED --no-global-config -f '" + hub.home() + "/access.log' -o '" + report + "'",
                &out),
            0)
      << out;
  EXPECT_EQ(out.find("Format Errors"), std::string::npos) << out;
  std::string json = ReadFile(report);
  EXPECT_NE(json.find("\"total_requests\": 6"), std::string::npos) << json.substr(0, 600);
  EXPECT_NE(json.find("\"failed_requests\": 0"), std::string::npos) << json.substr(0, 600);
  // The refused log-ons: the SOAP one with its fault's status (500 in an envelope), the HTTP
  // Basic one with 401.
  EXPECT_NE(all[1].find("\"POST /soap/ HTTP/1.1\" 500 "), std::string::npos) << all[1];
  EXPECT_NE(all[1].find(" \"QW_Get\" "), std::string::npos) << all[1];
  EXPECT_EQ(all[1].substr(all[1].size() - 15), "\"logon-refused\"") << all[1];
  EXPECT_NE(all[2].find("\" 401 "), std::string::npos) << all[2];
  EXPECT_EQ(all[2].substr(all[2].size() - 15), "\"logon-refused\"") << all[2];
  EXPECT_EQ(all[0].substr(all[0].size() - 4), "\"ok\"") << all[0];
  EXPECT_NE(all[3].find("password=xxxxxxx"), std::string::npos) << all[3];
}

TEST(AccessLog, JsonLinesOfALiveHubAreEachOneObject) {
  HubProcess hub(true, E2EExtraSql());
  std::vector<std::string> all = exercise("json", &hub);
  ASSERT_EQ(all.size(), 6u);
  for (const std::string& line : all) {
    std::string one = hub.home() + "/line.json";
    WriteFile(one, line);
    std::string out;
    EXPECT_EQ(run("python3 -m json.tool '" + one + "'", &out), 0) << line << "\n" << out;
  }
  EXPECT_NE(all[1].find("\"outcome\":\"logon-refused\""), std::string::npos) << all[1];
  EXPECT_NE(all[2].find("\"status\":401"), std::string::npos) << all[2];
  EXPECT_NE(all[5].find("\"path\":\"/ready\""), std::string::npos) << all[5];
}

}  // namespace
