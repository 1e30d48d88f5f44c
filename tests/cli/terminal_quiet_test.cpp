// websql-cli on a terminal with --quiet or -o json: no progress line and no summary on
// standard error, and standard output holds nothing (--quiet) or the JSON alone.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/canned_http.h"

namespace {

// A canned hub: list L with member N1 (affinity AFF); managed systems N2 and N3 (AFF).
CannedReply hubOfL(const CannedRequest& r) {
  if (r.body.find("FROM Q7SRV.TNODELST WHERE NODELIST =&apos;L&apos;") != std::string::npos) {
    return CannedReply{200, CannedSuccess("<TABLE><DATA><ROW><NODE>N1</NODE><NODELIST>L</NODELIST>"
                                          "<AFFINITIES>AFF</AFFINITIES></ROW></DATA></TABLE>")};
  }
  if (r.body.find("FROM Q7SRV.INODESTS") != std::string::npos) {
    return CannedReply{200, CannedSuccess("<TABLE><DATA><ROW><NODE>N2</NODE><AFFINITIES>AFF</AFFINITIES></ROW>"
                                          "<ROW><NODE>N3</NODE><AFFINITIES>AFF</AFFINITIES></ROW></DATA></TABLE>")};
  }
  return CannedReply{200, CannedSuccess("<TABLE><DATA></DATA></TABLE>")};
}

// Runs websql-cli under script(1), so that standard error is a terminal; standard output
// goes to `out`. The screen (standard error) is returned.
std::string onTerminal(const std::string& arguments, const std::string& out, int* status) {
  std::string command = "env -u WEBSQL_HUB -u WEBSQL_USER HOME=/nonexistent XDG_CONFIG_HOME= WEBSQL_PASSWORD=right "
                        "WEBSQL_LIB=" WEBSQL_LIB_PATH " script -qec \"'" WEBSQL_CLI_PATH "' " + arguments + " >" +
                        out + "\" /dev/null </dev/null 2>&1";
  std::string screen;
  FILE* pipe = popen(command.c_str(), "r");
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) screen.append(chunk, n);
  int rc = pclose(pipe);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return screen;
}

std::string readFile(const std::string& path) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  std::fclose(f);
  return text;
}

TEST(TerminalOutput, QuietAndJsonShowNoProgressOrSummary) {
  CannedHttpServer hub(hubOfL);
  char dir[] = "/tmp/websql-cli-tty-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string out = std::string(dir) + "/out";
  struct Case {
    const char* options;
    const char* stdoutBegins;  // "" for nothing at all
  } cases[] = {
      {"--quiet", ""},
      {"-o json", "{\n  \"command\": \"editsystemlist\""},
  };
  for (const Case& c : cases) {
    int status = -1;
    std::string screen = onTerminal("--hub " + hub.url() + " --user admin editsystemlist -l L -a N2 N3 -d N1 -f " +
                                        c.options,
                                    out, &status);
    EXPECT_EQ(status, 0) << c.options << "\n" << screen;
    EXPECT_EQ(screen.find("batch"), std::string::npos) << c.options << "\n" << screen;
    EXPECT_EQ(screen.find("added"), std::string::npos) << c.options << "\n" << screen;
    std::string printed = readFile(out);
    if (c.stdoutBegins[0] == '\0') {
      EXPECT_EQ(printed, "") << c.options;
    } else {
      EXPECT_EQ(printed.rfind(c.stdoutBegins, 0), 0u) << c.options << "\n" << printed;
      EXPECT_NE(printed.find("\"added\": 2"), std::string::npos) << printed;
    }
  }
  std::remove(out.c_str());
  rmdir(dir);
}

}  // namespace
