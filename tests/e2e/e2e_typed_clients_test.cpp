// Client libraries reading typed values from a live hub through the typed descriptions of
// its tables (?wsdl&table=NAME), with no code of their own for the answers: zeep, PHP's
// SoapClient and the node "soap" package query integers, decimals and texts, store and read
// back non-ASCII text, and send a meta method (QW_Export with a QW_Get sub-request) as
// described elements, reading its framed answer as described too; a gSOAP client generated
// from the description does the same.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/live_hub_suite.h"
#include "tests/support/files.h"

namespace {

const std::string kClients = WEBSQL_SOURCE_DIR "/tests/clients/";
const std::string kText = "Gr\xC3\xBC\xC3\x9F" "e \xE6\x9D\xB1\xE4\xBA\xAC";  // Grüße 東京

struct ShellRun {
  int status = -1;
  std::string output;  // standard output and standard error
};

ShellRun Shell(const std::string& command) {
  ShellRun run;
  run.status = RunShell("PYTHONIOENCODING=utf-8 LC_ALL=C.UTF-8 timeout 300 " + command + " 2>&1", &run.output);
  return run;
}

class TypedClients : public LiveHubSuite<TypedClients> {
 protected:
  // Typed values printed through arithmetic on them (Process_ID + 1, the sum of the
  // exported rows' ids): texts would not add up.
  static std::string expected(const std::string& tag) {
    return "PROC init 2 0.10\n"
           "PROC httpd 813 12.50\n"
           "SQL Q7SRV.TNODELST\n"
           "READ " + kText + " " + tag + "\n"
           "EXPORT p 813\n";
  }

  static void runClient(const std::string& check, const std::string& interpreter, const std::string& script,
                        const std::string& tag) {
    if (Shell(check + " >/dev/null").status != 0) GTEST_SKIP() << "not installed (scripts/setup installs it): " << check;
    ShellRun run = Shell(interpreter + " " + kClients + script + " '" + hub->url("/soap/") + "' " + kE2EUser + " '" +
                         kE2EPassword + "' " + tag);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, expected(tag));
    EXPECT_EQ(hub->count("SELECT COUNT(*) FROM Q7SRV.TNODELST WHERE NODE = \"" + tag + "_N\" AND NODELIST = N\"" +
                         kText + " " + tag + "\""),
              1);
    // The export wrote what the client was answered: the sub-request's two rows.
    EXPECT_EQ(Occurrences(ReadFile(hub->home() + "/export/" + tag + ".xml"), "<ROW>"), 2u);
  }
};

TEST_F(TypedClients, Zeep) {
  runClient("/usr/bin/python3 -c 'import zeep'", "/usr/bin/python3", "zeep_typed_client.py", "zeept");
}

TEST_F(TypedClients, PhpSoapClient) {
  runClient("php -r 'exit(class_exists(\"SoapClient\") ? 0 : 1);'", "php", "php_typed_client.php", "phpt");
}

// Numbers come as {attributes, $value} (they carry dt="number"), $value typed.
TEST_F(TypedClients, NodeSoap) {
  runClient("node -e \"require('" + kClients + "node_modules/soap')\"", "node", "node_typed_client.js", "nodet");
}

// A gSOAP client generated from the served description (wsdl2h, soapcpp2) and compiled
// here. It reads and writes DEMO.PROCESS only (one description, one generated client):
// the non-ASCII text goes into a process name and comes back through a filter.
TEST_F(TypedClients, GSoap) {
  if (Shell("sh -c 'command -v wsdl2h && command -v soapcpp2 && test -f /usr/include/stdsoap2.h'").status != 0) {
    GTEST_SKIP() << "not installed (scripts/setup installs it): gsoap libgsoap-dev";
  }
  const std::string dir = hub->home() + "/gsoap";
  const std::string tag = "gsoapt";
  ShellRun made = Shell("mkdir -p " + dir + " && cd " + dir + " && curl -sf -o p.wsdl '" + hub->url("/soap/") +
                        "?wsdl&table=DEMO.PROCESS' && wsdl2h -o p.h p.wsdl && soapcpp2 -C -j -x "
                        "-I/usr/share/gsoap/import p.h && g++ -w -I. " + kClients +
                        "gsoap_typed_client.cpp soapC.cpp soapQWBindingProxy.cpp -lgsoap++ -o client");
  ASSERT_EQ(made.status, 0) << made.output;
  ShellRun run = Shell(dir + "/client '" + hub->url("/soap/") + "' " + kE2EUser + " '" + kE2EPassword + "' " + tag);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "PROC init 2 0.10\n"
                        "PROC httpd 813 12.50\n"
                        "SQL DEMO.PROCESS\n"
                        "READ " + kText + " " + tag + " 1.50\n"
                        "EXPORT p 813\n");
  EXPECT_EQ(hub->count("SELECT COUNT(*) FROM DEMO.PROCESS WHERE ORIGINNODE = \"" + tag + "_node\" AND NAME = N\"" +
                       kText + " " + tag + "\""),
            1);
  EXPECT_EQ(Occurrences(ReadFile(hub->home() + "/export/" + tag + ".xml"), "<ROW>"), 2u);
}

// What a description answers through the hub: typed for a catalog table, 404 for a name
// the catalog does not hold, and the general one unchanged beside them.
TEST_F(TypedClients, DescriptionsAnswered) {
  CurlReply typed = HttpGet(hub->url("/soap/") + "?wsdl&table=DEMO.PROCESS");
  EXPECT_EQ(typed.status, 200);
  EXPECT_NE(typed.body.find("<xsd:element name=\"CPU_Percent\" type=\"xsd:decimal\" minOccurs=\"0\"/>"),
            std::string::npos)
      << typed.body.substr(0, 400);
  CurlReply unknown = HttpGet(hub->url("/soap/") + "?wsdl&table=%3Cx%3E");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body.find("<x>"), std::string::npos);
  CurlReply general = HttpGet(hub->url("/soap/") + "?wsdl");
  EXPECT_EQ(general.status, 200);
  EXPECT_EQ(general.body.find("CPU_Percent"), std::string::npos);
}

}  // namespace
