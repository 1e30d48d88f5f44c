// SOAP client libraries calling a live hub: zeep and suds from the service description,
// the node "soap" package, and SOAP::Lite. Each client script (tests/clients) queries,
// stores non-ASCII text with one method and reads it back with another, and meets a fault;
// the test compares what it printed line by line.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/live_hub_suite.h"

namespace {

const std::string kClients = WEBSQL_SOURCE_DIR "/tests/clients/";
const std::string kText = "Gr\xC3\xBC\xC3\x9F" "e \xE6\x9D\xB1\xE4\xBA\xAC";  // Grüße 東京

struct ShellRun {
  int status = -1;
  std::string output;  // standard output and standard error
};

// Runs a shell command line with a time limit; UTF-8 output.
ShellRun Shell(const std::string& command) {
  ShellRun run;
  run.status = RunShell("PYTHONIOENCODING=utf-8 LC_ALL=C.UTF-8 timeout 300 " + command + " 2>&1", &run.output);
  return run;
}

bool Available(const std::string& check) { return Shell(check + " >/dev/null").status == 0; }

class Clients : public LiveHubSuite<Clients> {
 protected:
  static std::string wsdl() { return hub->url("/soap/") + "?wsdl"; }

  // What every client prints for its tag.
  static std::string expected(const std::string& tag) {
    return "GET E2E_N60\n"
           "SQL Q7SRV.TNODELST\n"
           "READ " + kText + " " + tag + "\n"
           "ALERT RC=0\n"
           "RESULTS USR=" + std::string(kE2EUser) + ";DATA=" + kText + "~\n"
           "WTO message:severity=2;Category=" + tag + ";message=" + kText + "\n"
           "FAULT SOAP-ENV:Client|QW_Get column \"NOPE\" Not Found.\n";
  }

  // Runs a client script (its interpreter and file) with the tag, when its tools are there.
  static void runClient(const std::string& check, const std::string& interpreter, const std::string& script,
                        const std::string& tag) {
    if (!Available(check)) GTEST_SKIP() << "not installed (scripts/setup installs it): " << check;
    ShellRun run = Shell(interpreter + " " + kClients + script + " '" + wsdl() + "' " + kE2EUser + " '" + kE2EPassword +
                    "' " + tag);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, expected(tag));
    EXPECT_EQ(hub->count("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODE = \"" + tag + "_N\" AND NODELIST = N\"" +
                         kText + " " + tag + "\""),
              1);
  }
};

TEST_F(Clients, DescriptionNamesTheServiceAsReached) {
  CurlReply reply = HttpGet(wsdl());
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("<soap:address location=\"" + hub->url("/soap/") + "\"/>"), std::string::npos)
      << reply.body.substr(0, 400);
  // The other GETs keep their ways: an action, a document of the service's folder.
  EXPECT_EQ(HttpGet(hub->url("/soap/") + "?action=Start").status, 400);
  EXPECT_EQ(HttpGet(hub->url("/soap/") + "?wsdlx").body.find("wsdl:definitions"), std::string::npos);
}

TEST_F(Clients, Zeep) { runClient("/usr/bin/python3 -c 'import zeep'", "/usr/bin/python3", "zeep_client.py", "zeep"); }

TEST_F(Clients, Suds) { runClient("/usr/bin/python3 -c 'import suds'", "/usr/bin/python3", "suds_client.py", "suds"); }

TEST_F(Clients, NodeSoap) {
  runClient("node -e \"require('" + kClients + "node_modules/soap')\"", "node", "node_client.js", "node");
}

TEST_F(Clients, SoapLite) { runClient("perl -MSOAP::Lite -e 1", "perl", "soaplite_client.pl", "perl"); }

}  // namespace
