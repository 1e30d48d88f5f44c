// Access lines as log tools read them: the Combined Log Format parsed by GoAccess and JSON
// lines parsed by Python's json.tool, with values a client chose to break a line (quotes,
// blanks, control characters, bytes that are no UTF-8) and a password in the query string.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/shell.h"
#include "platform/auditlog.h"
#include "tests/support/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_directory.h"
#include "tests/support/text_cuts.h"

namespace {

// Exit status of `command` run by the shell, its output (both streams) in *out.
int run(const std::string& command, std::string* out) {
  out->clear();
  return RunShell(command + " 2>&1", out);
}

// Records with what a client controls set to what would end a field or a line.
std::vector<AccessRecord> hostileRecords() {
  std::vector<AccessRecord> records;
  auto add = [&](const char* user, const char* path, const char* query, const char* referer, const char* agent,
                 unsigned status) {
    AccessRecord r{"127.0.0.1", "soap", "QW_Get", user, status, 42, 1234};
    r.httpMethod = "GET";
    r.path = path;
    r.query = query;
    r.protocol = "HTTP/1.1";
    r.referer = referer;
    r.agent = agent;
    r.id = "5f00-1";
    r.outcome = status == 401 ? "logon-refused" : "ok";
    records.push_back(r);
  };
  add("sysadmin", "/soap/", "action=start&password=Secret-Pw-1", "", "curl/8.0", 200);
  add("a \"quoted\" user", "/soap/a\"b", "x=\"y\" z", "http://x/\"r\"", "agent \"with\" quotes\\", 404);
  add("tab\tnew\nline\r", "/soap/\n/x", "PassWord=Secret-Pw-2&a=\x01\x1f\x7f", "\r\n", "\t", 401);
  add("[bracket] user", "/soap/\xff\xfe", "pass%77ord=Secret-Pw-3", "\xc3\xa9t\xc3\xa9", "bad \xc3 utf8 \xe2\x82", 200);
  add("", "", "", nullptr, nullptr, 503);
  return records;
}

class AccessFormat : public ::testing::Test {
 protected:
  // Writes the records into a fresh access log of `format` (the setting's text) and
  // returns the file's path.
  std::string writeLog(const char* format) {
    std::string file = dir_.path() + "/access-" + format + ".log";
    ScopedEnv path("WGX_ACCESS_LOG", file.c_str());
    ScopedEnv form("WGX_ACCESS_LOG_FORMAT", format);
    EXPECT_EQ(LogFilesReopen(), 0);
    for (const AccessRecord& r : hostileRecords()) AccessLogWrite(r);
    {
      ScopedEnv off("WGX_ACCESS_LOG", nullptr);
      EXPECT_EQ(LogFilesReopen(), 0);
    }
    return file;
  }
  void expectNoSecret(const std::string& text) {
    for (const char* secret : {"Secret-Pw-1", "Secret-Pw-2", "Secret-Pw-3"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
  }
  TempDirectory dir_{"websql-access"};
};

TEST_F(AccessFormat, CombinedLinesAreReadByGoAccessWithoutFormatErrors) {
  std::string file = writeLog("combined");
  std::string text = ReadFile(file);
  ASSERT_EQ(Lines(text).size(), hostileRecords().size()) << text;
  expectNoSecret(text);
  std::string out;
  std::string json = dir_.path() + "/report.json";
  ASSERT_EQ(run("goaccess --log-format=COMBINED --no-global-config -f '" + file + "' -o '" + json + "'", &out), 0)
      << out << "\n" << text;
  EXPECT_EQ(out.find("Format Errors"), std::string::npos) << out;
  std::string report = ReadFile(json);
  EXPECT_NE(report.find("\"total_requests\": " + std::to_string(hostileRecords().size())), std::string::npos)
      << report.substr(0, 600);
  EXPECT_NE(report.find("\"failed_requests\": 0"), std::string::npos) << report.substr(0, 600);
  // The extras follow the ten fields of the format: method, microseconds, id, outcome.
  std::vector<std::string> all = Lines(text);
  EXPECT_EQ(all[0].substr(all[0].find(" [")),
            " [" + all[0].substr(all[0].find('[') + 1, 26) +
                "] \"GET /soap/?action=start&password=xxxxxxx HTTP/1.1\" 200 42 \"-\" \"curl/8.0\" \"QW_Get\" 1234 "
                "5f00-1 \"ok\"");
  EXPECT_EQ(all[0].rfind("127.0.0.1 - sysadmin [", 0), 0u) << all[0];
}

TEST_F(AccessFormat, JsonLinesAreEachOneObjectForJsonTool) {
  std::string file = writeLog("json");
  std::string text = ReadFile(file);
  std::vector<std::string> all = Lines(text);
  ASSERT_EQ(all.size(), hostileRecords().size()) << text;
  expectNoSecret(text);
  for (size_t i = 0; i < all.size(); ++i) {
    std::string one = dir_.path() + "/line.json";
    WriteFile(one, all[i]);
    std::string out;
    EXPECT_EQ(run("python3 -m json.tool '" + one + "'", &out), 0) << all[i] << "\n" << out;
  }
  EXPECT_NE(all[0].find("\"query\":\"action=start&password=xxxxxxx\""), std::string::npos) << all[0];
  EXPECT_NE(all[2].find("\"status\":401"), std::string::npos) << all[2];
  EXPECT_NE(all[2].find("\"outcome\":\"logon-refused\""), std::string::npos) << all[2];
  EXPECT_NE(all[0].find("\"action\":\"QW_Get\""), std::string::npos) << all[0];
}

}  // namespace
