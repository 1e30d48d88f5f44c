// Meta methods as WSDL clients write them: the method element and every element inside
// it under a namespace prefix (ns0:filename, ns0:request, ns0:QW_Get ...). A live hub reads
// them by their local names, as it reads a QW_Get's elements.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/support/e2e_data.h"
#include "tests/e2e/support/hub_process.h"
#include "tests/e2e/support/soap_answers.h"
#include "tests/support/files.h"

namespace {

const char* const kNs = " xmlns:ns0=\"urn:websql:methods\"";
const char* const kLogin = "<ns0:userid>sysadmin</ns0:userid><ns0:password>Pw0rd-e2e</ns0:password>";

// A prefixed QW_Get of the mount points of web1 (two disks).
const char* const kGet =
    "<ns0:QW_Get><ns0:table>DEMO.DISK</ns0:table><ns0:column>MOUNTPT</ns0:column>"
    "<ns0:target>Primary:web1:LZ</ns0:target></ns0:QW_Get>";

std::string envelope(const std::string& method) {
  return "<soap-env:Envelope xmlns:soap-env=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap-env:Body>" + method +
         "</soap-env:Body></soap-env:Envelope>";
}

class MetaNames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    hub = new HubProcess(true, E2EExtraSql());
    ASSERT_TRUE(hub->start()) << hub->log();
    ASSERT_EQ(hub->addUser(kE2EUser, kE2EPassword), 0);
    WriteFile(hub->home() + "/HTML/names_get.xml", envelope(std::string(kGet).insert(11, kNs)));
  }
  static void TearDownTestSuite() {
    EXPECT_TRUE(hub->stopCleanly());
    delete hub;
  }
  static std::string call(const std::string& method, const std::string& inner) {
    return SoapCall(hub->url("/soap/"),
                    envelope("<ns0:" + method + kNs + ">" + kLogin + inner + "</ns0:" + method + ">"));
  }
  static std::string exported(const std::string& name) { return ReadFile(hub->home() + "/export/" + name); }
  static inline HubProcess* hub = nullptr;
};

TEST_F(MetaNames, ExportReadsItsPrefixedElements) {
  std::string a = call("QW_Export", "<ns0:filename>names.xml</ns0:filename>"
                                    "<ns0:request id=\"1\">" + std::string(kGet) + "</ns0:request>"
                                    "<ns0:request><ns0:insert><mark>m</mark></ns0:insert></ns0:request>"
                                    "<ns0:request id=\"3\"><ns0:execute>names_get.xml</ns0:execute></ns0:request>");
  ASSERT_EQ(SoapFault(a), "") << a;
  std::string out = SoapOutput(a);
  // Every operation ran, in order: the query framed, the inserted element, the executed file.
  EXPECT_EQ(out.find("<XML ID=\"1\"><TABLE name="), 0u) << out;
  size_t mark = out.find("</XML><mark>m</mark><XML ID=\"3\"><TABLE name=");
  EXPECT_NE(mark, std::string::npos) << out;
  EXPECT_EQ(Occurrences(out, "<ROW>"), 4u) << out;
  EXPECT_EQ(exported("names.xml"), out);
}

TEST_F(MetaNames, EveryMetaMethodFindsItsElements) {
  struct Case {
    const char* method;
    std::string inner;
    const char* fault;  // "" when it runs
    size_t rows;
  } cases[] = {
      {"QW_Execute", "<ns0:filename>names_get.xml</ns0:filename>", "", 2},
      {"QW_Execute", "<ns0:filename>nope.xml</ns0:filename>", "Unable to open or read execute file.", 0},
      {"QW_Execute", "", "Execute filename tag missing.", 0},
      {"QW_Export", "<ns0:filename>plain.xml</ns0:filename><ns0:request>" + std::string(kGet) + "</ns0:request>", "",
       2},
      // A bad date/time variable in a prefixed name is read, and refused.
      {"QW_Export", "<ns0:filename>a$mmyy$.xml</ns0:filename>", "Invalid export filename date/time stamp variable.", 0},
      // The prefixed e-mail elements are read: the first missing one is the sender.
      {"QW_EMail", "<ns0:server>127.0.0.1:9</ns0:server><ns0:receiver>r@x</ns0:receiver>", "Email sender name missing.",
       0},
      // A redirect's prefixed request elements are found: the one without an endpoint says so.
      {"QW_Redirect", "<ns0:request><x/></ns0:request>", "No endpoint attribute specified for QW_Redirect request.", 0},
  };
  for (const Case& c : cases) {
    std::string a = call(c.method, c.inner);
    EXPECT_EQ(SoapFault(a), c.fault) << c.method << c.inner << "\n" << a;
    EXPECT_EQ(Occurrences(a, "<ROW>"), c.rows) << c.method << c.inner << "\n" << a;
  }
  EXPECT_EQ(Occurrences(exported("plain.xml"), "<ROW>"), 2u);
}

}  // namespace
