// websql-hub as a user runs it: a new home is laid out, the local hub answers over HTTP,
// SIGTERM ends the process with status 0, and a hub that cannot listen exits with 1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "support/http_client.h"
#include "tests/support/files.h"
#include "tests/support/temp_directory.h"

namespace fs = std::filesystem;

namespace {

class HubHost : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = std::make_unique<TempDirectory>("websql-host");
    root = directory->path();
  }
  void TearDown() override {
    for (pid_t pid : pids) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    directory.reset();
  }
  // Starts websql-hub with its standard error in `log`.
  pid_t start(const std::string& home, const std::string& log, const char* port) {
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 2);
      // The host's own defaults, not what other tests of this program set.
      for (const char* name : {"WGX_DIRECTORY", "WGX_HUB_FILE", "WGX_DEFAULTFILE", "QW_ATTRLIB", "WGX_TASK_NAME",
                               "WGX_HTTP_MAX_BODY", "WGX_HTTP_THREADS"})
        unsetenv(name);
      setenv("WGX_HTTP_PORT", port, 1);
      setenv("WGX_HTTP_ADDRESS", "127.0.0.1", 1);
      std::string binary = WEBSQL_BINARY_DIR "/hosts/hub/websql-hub";
      execl(binary.c_str(), "websql-hub", "start", "--home", home.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    pids.push_back(pid);
    return pid;
  }
  // The port the log reports, 0 when none appeared within 10 seconds.
  uint16_t portOf(const std::string& log) {
    const std::string mark = "listening on http://127.0.0.1:";
    for (int i = 0; i < 500; ++i) {
      std::string text = ReadFile(log);
      size_t at = text.find(mark);
      if (at != std::string::npos) return static_cast<uint16_t>(atoi(text.c_str() + at + mark.size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }
  // The exit status; a process still running after 60 seconds is killed (-1).
  int waitExit(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 3000 && waitpid(pid, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      status = -1;
    }
    pids.erase(std::remove(pids.begin(), pids.end(), pid), pids.end());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::unique_ptr<TempDirectory> directory;
  std::string root;  // its path
  std::vector<pid_t> pids;
};

TEST_F(HubHost, NewHomeServesTheShippedPagesAndStopsOnSigterm) {
  std::string home = root + "/home";
  fs::create_directories(home);
  std::ofstream(home + "/hub.conf") << "# test hub\nLOCAL_ALIAS=HUB_T1\nQRV_NAME=QRV_T1\n";
  pid_t pid = start(home, root + "/log", "0");
  uint16_t port = portOf(root + "/log");
  ASSERT_NE(port, 0) << ReadFile(root + "/log");
  HttpReply page;
  for (int i = 0; i < 100 && page.status != 200; ++i) {
    page = HttpCall(port, "GET", "/soap/");
    if (page.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, ReadFile(WEBSQL_SOURCE_DIR "/html/default.htm"));
  EXPECT_EQ(HttpCall(port, "GET", "/soap/websql.css").header("content-type"), "text/css");
  for (const char* part : {"HTML/wgxhsoap.htm", "HTML/login.htm", "attrlib", "data"})
    EXPECT_TRUE(fs::exists(home + "/" + part)) << part;
  EXPECT_EQ(ReadFile(home + "/hub.conf"), "# test hub\nLOCAL_ALIAS=HUB_T1\nQRV_NAME=QRV_T1\n");  // kept
  EXPECT_NE(ReadFile(root + "/log").find("local hub HUB_T1 (QRV QRV_T1)"), std::string::npos);
  kill(pid, SIGTERM);
  EXPECT_EQ(waitExit(pid), 0);
  EXPECT_NE(ReadFile(root + "/log").find("websql-hub: stopped"), std::string::npos);
}

TEST_F(HubHost, HubThatCannotListenExitsWithOne) {
  pid_t first = start(root + "/one", root + "/log1", "0");
  uint16_t port = portOf(root + "/log1");
  ASSERT_NE(port, 0);
  pid_t second = start(root + "/two", root + "/log2", std::to_string(port).c_str());
  EXPECT_EQ(waitExit(second), 1);
  EXPECT_NE(ReadFile(root + "/log2").find("cannot listen"), std::string::npos) << ReadFile(root + "/log2");
  kill(first, SIGINT);
  EXPECT_EQ(waitExit(first), 0);
}

}  // namespace
