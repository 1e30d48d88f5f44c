// The built websql-cli, run as a user runs it: on export files of our own, and against a
// canned hub on 127.0.0.1.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/canned_http.h"

namespace {

struct CliResult {
  int status = -1;
  std::string output;  // standard output and standard error together
};

// Runs websql-cli with `arguments` (shell words) under `environment` (NAME=value words),
// with `input` as its standard input.
CliResult runCli(const std::string& arguments, const std::string& environment = "",
           const std::string& input = "", const std::string& program = WEBSQL_CLI_PATH) {
  char pattern[] = "/tmp/websql-cli-in-XXXXXX";
  int fd = mkstemp(pattern);
  (void)!write(fd, input.data(), input.size());
  close(fd);
  // setsid: no controlling terminal, so the questions read standard input.
  std::string command = "setsid -w env -u WEBSQL_HUB -u WEBSQL_USER -u WEBSQL_PASSWORD HOME=/nonexistent "
                        "XDG_CONFIG_HOME= WEBSQL_LIB=" WEBSQL_LIB_PATH " " + environment + " '" +
                        program + "' " + arguments + " <" + pattern + " 2>&1";
  CliResult run;
  FILE* pipe = popen(command.c_str(), "r");
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  unlink(pattern);
  return run;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CliRun : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/websql-cli-run-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    file_ = dir_ + "/export.xml";
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }
  void write(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
  }
  std::string dir_;
  std::string file_;
};

TEST_F(CliRun, EditsAnExportFile) {
  write(file_, "<TABLE>\n<ROW>\n<NODELIST>Web&amp;Db</NODELIST>\n<AFFINITIES>A</AFFINITIES>\n"
               "<NODE>web1,web2,db1</NODE>\n</ROW>\n</TABLE>\n");
  CliResult run = runCli("editsystemlist -e " + file_ + " -d web2 -a web3");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[010I]"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(file_), std::string::npos) << run.output;
  EXPECT_EQ(readFile(file_),
            "<TABLE><ROW><NODELIST>Web&amp;Db</NODELIST><AFFINITIES>A</AFFINITIES>"
            "<NODE>web1,db1,web3</NODE></ROW></TABLE>");
}

TEST_F(CliRun, ExportFileFailuresShowTheirMessageAndExitWithTheResult) {
  write(file_, "<TABLE><ROW><NODELIST>L</NODELIST></ROW></TABLE>");
  struct {
    std::string arguments;
    int status;
    const char* message;
  } cases[] = {
      {"editsystemlist -e " + file_ + " -a x", 6, "[008E]"},
      {"editsystemlist -e " + dir_ + "/missing.xml -a x", 9, "[011E]"},
      {"editsystemlist -e " + file_ + " -a x -f", 1, "[011E]"},
      {"editsystemlist -a x", 1, "[001E]"},
      {"editsystemlist -e " + file_, 1, "[007E]"},
  };
  for (const auto& c : cases) {
    CliResult run = runCli(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
  }
  EXPECT_EQ(readFile(file_), "<TABLE><ROW><NODELIST>L</NODELIST></ROW></TABLE>");
}

TEST_F(CliRun, HelpAndUsage) {
  CliResult host = runCli("--help");
  EXPECT_EQ(host.status, 0);
  EXPECT_NE(host.output.find("--hub"), std::string::npos);
  CliResult command = runCli("editsystemlist --help");
  EXPECT_EQ(command.status, 0);
  EXPECT_NE(command.output.find("--delete"), std::string::npos);
  EXPECT_EQ(runCli("").status, 10);
  EXPECT_EQ(runCli("--bogus editsystemlist -e x -a y").status, 10);
  EXPECT_EQ(runCli("--password pw editsystemlist -l L -a y").status, 10);
}

TEST_F(CliRun, MissingCatalogueIsAClearError) {
  // A copy of the program away from the build tree finds no catalogue beside it.
  std::string bin = dir_ + "/a/b";
  ASSERT_EQ(std::system(("mkdir -p '" + bin + "' && cp '" WEBSQL_CLI_PATH "' '" + bin + "/'").c_str()), 0);
  struct stat st;
  if (stat("/usr/share/websql/messages/clqeditsystemlistErr.xml", &st) == 0) {
    GTEST_SKIP() << "a catalogue is installed on this machine";
  }
  write(file_, "<TABLE/>");
  CliResult run = runCli("editsystemlist -e " + file_ + " -a x", "WEBSQL_MESSAGES=" + dir_, "",
                   bin + "/websql-cli");
  EXPECT_EQ(run.status, 10) << run.output;
  EXPECT_NE(run.output.find("message catalogue"), std::string::npos) << run.output;
}

// A canned hub: one list L with member N1, managed systems N1 and N2, user admin/right.
CannedReply cannedHub(const CannedRequest& r) {
  if (r.body.find("<password>right</password>") == std::string::npos) {
    return CannedReply{500, CannedFault("Unable to contact QRV server.")};
  }
  if (r.body.find("FROM Q7SRV.TNODELST WHERE NODELIST ='L'") != std::string::npos) {
    return CannedReply{200, CannedSuccess("<TABLE><DATA><ROW><NODE>N1</NODE><NODELIST>L</NODELIST>"
                                          "<AFFINITIES>AFF</AFFINITIES></ROW></DATA></TABLE>")};
  }
  if (r.body.find("FROM Q7SRV.INODESTS") != std::string::npos) {
    return CannedReply{200, CannedSuccess("<TABLE><DATA><ROW><NODE>N2</NODE><AFFINITIES>AFF"
                                          "</AFFINITIES></ROW></DATA></TABLE>")};
  }
  return CannedReply{200, CannedSuccess("<TABLE><DATA></DATA></TABLE>")};
}

TEST_F(CliRun, ChangesAListOnAHub) {
  CannedHttpServer hub(cannedHub);
  std::string hubOption = "--hub " + hub.url() + " --user admin ";
  CliResult run = runCli(hubOption + "editsystemlist -l L -a N2 -f", "WEBSQL_PASSWORD=right");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[005I]"), std::string::npos) << run.output;
  std::vector<CannedRequest> seen = hub.requests();
  ASSERT_EQ(seen.size(), 4u);  // log-on check, list, managed systems, one insert
  EXPECT_NE(seen[3].body.find("INSERT INTO Q7SRV.TNODELST"), std::string::npos);
  EXPECT_NE(seen[3].body.find("&amp;QIBUSER"), std::string::npos) << seen[3].body;
}

TEST_F(CliRun, AsksForConfirmationAndEndOfInputIsNo) {
  CannedHttpServer hub(cannedHub);
  std::string hubOption = "--hub " + hub.url() + " --user admin ";
  CliResult declined = runCli(hubOption + "editsystemlist -l L -a N2", "WEBSQL_PASSWORD=right", "");
  EXPECT_EQ(declined.status, 0) << declined.output;
  EXPECT_NE(declined.output.find("[004I]"), std::string::npos) << declined.output;
  EXPECT_EQ(hub.requests().size(), 3u);  // nothing inserted
  CliResult accepted = runCli(hubOption + "editsystemlist -l L -a N2", "WEBSQL_PASSWORD=right", "y\n");
  EXPECT_EQ(accepted.status, 0) << accepted.output;
  EXPECT_EQ(hub.requests().size(), 7u);
}

TEST_F(CliRun, WrongPasswordEndsWithResult2) {
  CannedHttpServer hub(cannedHub);
  CliResult run = runCli("--hub " + hub.url() + " --user admin editsystemlist -l L -a N2 -f",
                   "WEBSQL_PASSWORD=wrong");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("[002E]"), std::string::npos) << run.output;
  EXPECT_EQ(hub.requests().size(), 1u);
}

TEST_F(CliRun, PasswordFromStandardInputWithoutATerminal) {
  CannedHttpServer hub(cannedHub);
  CliResult run = runCli("--hub " + hub.url() + " editsystemlist -l L -a N2 -f", "WEBSQL_USER=admin",
                   "right\n");
  // Without a terminal the password is read from standard input.
  EXPECT_EQ(run.status, 0) << run.output;
}

TEST_F(CliRun, LoginKeepsHubAndUserButNoPassword) {
  std::string home = dir_ + "/home";
  CliResult run = runCli("--hub https://hub.example:8443 --user ops login",
                   "HOME=" + home + " WEBSQL_PASSWORD=secret");
  EXPECT_EQ(run.status, 0) << run.output;
  std::string conf = home + "/.config/websql/cli.conf";
  struct stat st;
  ASSERT_EQ(stat(conf.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string content = readFile(conf);
  EXPECT_NE(content.find("hub=https://hub.example:8443"), std::string::npos) << content;
  EXPECT_NE(content.find("user=ops"), std::string::npos) << content;
  EXPECT_EQ(content.find("secret"), std::string::npos);
}

}  // namespace
