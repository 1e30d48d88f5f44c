// websql-hub as an operator meets it: values that are not allowed refuse the start before
// the hub listens (naming the setting, the value and what it takes), misspelt settings are
// told with the nearest known name (refused under --strict), --help and --version, start
// --port and --address, a busy port named with the process that holds it, config check and
// config show, and a new database that says it has no user.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "tests/e2e/support/background_hub.h"
#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_directory.h"

namespace {

const std::string kHubBinary = WEBSQL_BINARY_DIR "/hosts/hub/websql-hub";
// The hub as an operator runs it: the environment without the test's own settings.
const std::string kEnv = "env -u WGX_HUB_DB -u WGX_DATASERVERS -u WGX_HTTP_PORT -u WGX_HTTP_ADDRESS -u WGX_TRACE "
                         "WEBSQL_SHARE=" WEBSQL_SOURCE_DIR " WEBSQL_LIB=" WEBSQL_BINARY_DIR "/libwebsql.so ";

// Runs websql-hub with `arguments` (shell words), `environment` (NAME=VALUE words) before
// it; its exit status, standard output and error in *output. Ended after 30 seconds.
int Hub(const std::string& environment, const std::string& arguments, std::string* output) {
  output->clear();
  return RunShell(kEnv + environment + " timeout 30 " + kHubBinary + " " + arguments + " 2>&1", output);
}

void AppendConf(const std::string& home, const std::string& lines) {
  std::ofstream(home + "/hub.conf", std::ios::app) << lines;
}

class OperatorSettings : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(hub_.addUser(kE2EUser, kE2EPassword), 0); }
  HubProcess hub_{true, E2EExtraSql()};
};

// A value that does not parse or is out of range, in the environment or in hub.conf,
// refuses the start with exit status 2 before the hub listens; the message names the
// setting, the value and what it takes.
TEST_F(OperatorSettings, AValueThatIsNotAllowedRefusesTheStart) {
  struct Case {
    const char* environment;  // NAME=VALUE words for the environment
    const char* conf;         // or a line for hub.conf
    const char* message;
  } cases[] = {
      {"WGX_HTTP_PORT=abc", "", "environment: WGX_HTTP_PORT=\"abc\" is not allowed: WGX_HTTP_PORT takes a whole number "
                                "from 0 to 65535"},
      {"WGX_HTTP_PORT=99999", "", "WGX_HTTP_PORT=\"99999\" is not allowed"},
      {"WGX_HTTP_PORT=22302x", "", "WGX_HTTP_PORT=\"22302x\" is not allowed"},
      {"WGX_HTTP_THREADS=0", "", "WGX_HTTP_THREADS=\"0\" is not allowed: WGX_HTTP_THREADS takes a whole number from 1"},
      {"WGX_REQUEST_EXPIRY=soon", "", "WGX_REQUEST_EXPIRY=\"soon\" is not allowed"},
      {"", "WGX_HTTP_PORT=1920x\n", "hub.conf:7: WGX_HTTP_PORT=\"1920x\" is not allowed"},
      {"", "VALIDATE=maybe\n", "hub.conf:7: VALIDATE=\"maybe\" is not allowed: VALIDATE takes one of YES NO"},
      {"", "WGX_HTTP_ADDRESS=localhost\n", "WGX_HTTP_ADDRESS=\"localhost\" is not allowed: WGX_HTTP_ADDRESS takes a "
                                           "numeric IPv4 or IPv6 address"},
      {"", "WGX_AUDIT_REFUSAL_INTERVAL=0\n", "takes a whole number from 1 to 86400"},
      {"", "WGX_DB_SYNCHRONOUS=OFF\n", "WGX_DB_SYNCHRONOUS takes one of FULL NORMAL"},
      {"", "this is no setting\n", "hub.conf:7: not a KEY=VALUE line"},
  };
  const std::string conf = ReadFile(hub_.home() + "/hub.conf");
  for (const Case& c : cases) {
    std::ofstream(hub_.home() + "/hub.conf", std::ios::trunc) << conf << c.conf;
    std::string out;
    EXPECT_EQ(Hub(c.environment, "start --home " + hub_.home(), &out), 2) << c.environment << c.conf << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_NE(out.find("not started: correct the settings above"), std::string::npos) << out;
    EXPECT_EQ(out.find("listening on"), std::string::npos) << out;
  }
  // Every problem is told at once, not only the first.
  std::ofstream(hub_.home() + "/hub.conf", std::ios::trunc) << conf << "VALIDATE=maybe\nWGX_HTTP_TIMEOUT=0\n";
  std::string out;
  EXPECT_EQ(Hub("WGX_HTTP_PORT=abc", "start --home " + hub_.home(), &out), 2) << out;
  for (const char* name : {"VALIDATE=\"maybe\"", "WGX_HTTP_TIMEOUT=\"0\"", "WGX_HTTP_PORT=\"abc\""})
    EXPECT_NE(out.find(name), std::string::npos) << name << "\n" << out;
}

// Misspelt keys of hub.conf and WGX_ variables of the environment are told with the nearest
// known name and the hub starts; under --strict they refuse the start.
TEST_F(OperatorSettings, AMisspeltSettingIsToldWithTheNearestNameAndRefusedWhenStrict) {
  AppendConf(hub_.home(), "WGX_ACESS_LOG=access.log\nHTTP_TIMEOUT=5\nVALIDTE=NO\nWEBSQL_HOME=/elsewhere\n");
  ASSERT_TRUE(hub_.start()) << hub_.log();
  const std::string log = hub_.log();
  for (const char* told : {"warning: " , "hub.conf:7: unknown setting WGX_ACESS_LOG (ignored); did you mean WGX_ACCESS_LOG?",
                           "hub.conf:8: unknown setting HTTP_TIMEOUT (ignored); did you mean WGX_HTTP_TIMEOUT?",
                           "hub.conf:9: unknown setting VALIDTE (ignored); did you mean VALIDATE?",
                           "hub.conf:10: WEBSQL_HOME is read from the environment only"})
    EXPECT_NE(log.find(told), std::string::npos) << told << "\n" << log;
  EXPECT_TRUE(hub_.stopCleanly()) << hub_.log();

  std::string out;
  EXPECT_EQ(Hub("WGX_HTTP_PORT=0", "start --strict --home " + hub_.home(), &out), 2) << out;
  EXPECT_NE(out.find("error: " + hub_.home() + "/hub.conf:7: unknown setting WGX_ACESS_LOG"), std::string::npos) << out;
  EXPECT_EQ(out.find("listening on"), std::string::npos) << out;
  EXPECT_EQ(Hub("WGX_HTTP_PORT=0 WGX_HTTP_PROT=1921", "config check --strict --home " + hub_.home(), &out), 2) << out;
  EXPECT_NE(out.find("error: environment: unknown setting WGX_HTTP_PROT (ignored); did you mean WGX_HTTP_PORT?"),
            std::string::npos)
      << out;
}

TEST(OperatorCommandLine, HelpAndVersionAnswerOnStandardOutputWithSuccess) {
  struct Case {
    const char* arguments;
    const char* shown;
  } cases[] = {
      {"--help", "usage: websql-hub start [--home DIR] [--demo] [--port N] [--address A]"},
      {"-h", "config check|show"},
      {"start --help", "usage: websql-hub"},
      {"--version", "websql-hub "},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(RunShell(kHubBinary + " " + c.arguments + " 2>/dev/null", &out), 0) << c.arguments;
    EXPECT_NE(out.find(c.shown), std::string::npos) << c.arguments << ": " << out;
  }
  std::string out;
  EXPECT_EQ(RunShell(kHubBinary + " --version", &out), 0);
  EXPECT_TRUE(std::regex_search(out, std::regex("^websql-hub [0-9]+\\.[0-9]+\\.[0-9]+\n$"))) << out;
  EXPECT_EQ(RunShell(kHubBinary + " frobnicate 2>&1", &out), 2);  // a wrong word stays a usage error
}

// start --port and --address override the settings; a port that is not allowed is refused.
TEST_F(OperatorSettings, StartTakesThePortAndTheAddressFromTheCommandLine) {
  const uint16_t port = FreeLoopbackPort();
  {
    BackgroundHub hub({"start", "--home", hub_.home(), "--port", std::to_string(port)});
    ASSERT_EQ(hub.listening(), "http://127.0.0.1:" + std::to_string(port)) << hub.log();
    EXPECT_EQ(HttpGet("http://127.0.0.1:" + std::to_string(port) + "/health").status, 200);
    EXPECT_EQ(hub.stop(), 0) << hub.log();
  }
  {
    BackgroundHub hub({"start", "--home", hub_.home(), "--address", "127.0.0.2", "--port", "0"});
    std::string url = hub.listening();
    ASSERT_EQ(url.rfind("http://127.0.0.2:", 0), 0u) << hub.log();
    EXPECT_EQ(HttpGet(url + "/health").status, 200);
    EXPECT_EQ(hub.stop(), 0) << hub.log();
  }
  std::string out;
  EXPECT_EQ(Hub("", "start --home " + hub_.home() + " --port 70000", &out), 2) << out;
  EXPECT_NE(out.find("--port \"70000\" is not allowed: it takes a whole number from 0 to 65535"), std::string::npos)
      << out;
  EXPECT_EQ(Hub("", "start --home " + hub_.home() + " --address my.host", &out), 2) << out;
  EXPECT_NE(out.find("--address \"my.host\" is not allowed"), std::string::npos) << out;
}

// A port another process listens on is told with that process and how to pick another,
// before the hub does anything else.
TEST_F(OperatorSettings, ABusyPortNamesTheProcessThatHoldsIt) {
  const uint16_t port = FreeLoopbackPort();
  BackgroundHub first({"start", "--home", hub_.home(), "--port", std::to_string(port)});
  ASSERT_FALSE(first.listening().empty()) << first.log();
  HubProcess second(true);
  std::string out;
  EXPECT_EQ(Hub("", "start --home " + second.home() + " --port " + std::to_string(port), &out), 1) << out;
  EXPECT_NE(out.find("cannot listen on 127.0.0.1 port " + std::to_string(port) + ": it is in use by process " +
                     std::to_string(first.pid()) + " (websql-hub); pick another with --port N"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("WGX_HTTP_PORT=N in hub.conf (0 picks a free port)"), std::string::npos) << out;
  EXPECT_EQ(first.stop(), 0) << first.log();
}

// config check reports every problem with exit status 2, and a sound home with 0; config
// show lists every setting with its value and origin, the secret part of a value masked.
TEST_F(OperatorSettings, ConfigCheckReportsEveryProblemAndConfigShowEveryOrigin) {
  std::string out;
  EXPECT_EQ(Hub("", "config check --home " + hub_.home(), &out), 0) << out;
  EXPECT_NE(out.find("config check: " + hub_.home() + " is fine"), std::string::npos) << out;

  AppendConf(hub_.home(), "WGX_HTTP_TIMEOUT=soon\nWGX_ACESS_LOG=a.log\nWGX_TLS_CERT=cert.pem\nWGX_HTTP_PORT=0\n");
  const std::string flood(5000, 'x');
  EXPECT_EQ(Hub("WGX_MAX_PERSISTED=-3 WGX_MAIL_MAX_BYTES=" + flood, "config check --home " + hub_.home(), &out), 2)
      << out;
  for (const char* told : {"error: " , "hub.conf:7: WGX_HTTP_TIMEOUT=\"soon\" is not allowed",
                           "warning: " , "did you mean WGX_ACCESS_LOG?",
                           "warning: " , "hub.conf:10: WGX_HTTP_PORT was given on line 5 too; this line counts",
                           "environment: WGX_MAX_PERSISTED=\"-3\" is not allowed",
                           "WGX_TLS_CERT and WGX_TLS_KEY go together", "the TLS file cert.pem cannot be read",
                           "config check: 5 errors in "})
    EXPECT_NE(out.find(told), std::string::npos) << told << "\n" << out;
  // A long value is shown cut, not whole.
  EXPECT_NE(out.find("WGX_MAIL_MAX_BYTES=\"" + flood.substr(0, 120) + "...\" is not allowed"), std::string::npos) << out;
  EXPECT_EQ(out.find(flood.substr(0, 121)), std::string::npos);

  std::ofstream(hub_.home() + "/hub.conf", std::ios::trunc)
      << "LOCAL_ALIAS=HUB_LOCAL\nQRV_NAME=HUB_LOCAL\nWGX_HTTP_PORT=1931\nWGX_HUB_DB=postgresql://ann:s3cretpw@db/hub\n"
      << "WGX_ACESS_LOG=x\n";
  EXPECT_EQ(Hub("WGX_HTTP_THREADS=3", "config show --home " + hub_.home(), &out), 0) << out;
  struct Row {
    const char* pattern;
  } rows[] = {
      {"\nWGX_HTTP_THREADS +environment +3\n"},
      {"\nWGX_HTTP_PORT +hub.conf:3 +1931\n"},
      {"\nWGX_HTTP_TIMEOUT +default +60\n"},
      {"\nLOCAL_ALIAS +hub.conf:1 +HUB_LOCAL\n"},
      {"\nVALIDATE +default +YES\n"},
      {"\nWGX_HUB_DB +hub.conf:4 +postgresql://ann:\\*\\*\\*\\*@db/hub\n"},
      {"\nWGX_ACESS_LOG +hub.conf:5 +\\(unknown: ignored\\)"},
  };
  out = "\n" + out;
  for (const Row& row : rows) EXPECT_TRUE(std::regex_search(out, std::regex(row.pattern))) << row.pattern << "\n" << out;
  EXPECT_EQ(out.find("s3cretpw"), std::string::npos) << out;

  EXPECT_EQ(Hub("", "config check --home /nonexistent/home", &out), 2) << out;
  EXPECT_NE(out.find("/nonexistent/home is not a hub home"), std::string::npos) << out;
}

// A new database has no user: init (with or without the demo data) says so, and how to add
// one in the home it made, named in full.
TEST(OperatorInit, InitSaysPlainlyThatTheHubHasNoUserYet) {
  TempDirectory directory("websql-e2e-init");
  const std::string home = directory.path() + "/hub";
  std::string out;
  ASSERT_EQ(Hub("", "init --demo --home " + home, &out), 0) << out;
  EXPECT_NE(out.find("the hub has no users yet (the demo data makes none): add one to log on with\n"
                     "  websql-hub user add demo --home " + home + "\n"),
            std::string::npos)
      << out;
  ASSERT_EQ(RunShell("printf 'pw12345\\n' | " + kEnv + kHubBinary + " user add demo --password-stdin --home " + home +
                         " 2>&1",
                     &out),
            0)
      << out;
  EXPECT_EQ(Hub("", "init --home " + home, &out), 0) << out;
  EXPECT_EQ(out.find("no users yet"), std::string::npos) << out;
}

}  // namespace
