// websql-hub in the background with a command line of the test's choosing.
#include "tests/e2e/support/background_hub.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <thread>

#include "tests/support/files.h"

// log_ can be built from directory_ only because directory_ is declared before it in the class, so
// the temporary directory already exists at this point.
BackgroundHub::BackgroundHub(std::vector<std::string> arguments) : log_(directory_.path() + "/hub.log") {
  const std::string binary = WEBSQL_BINARY_DIR "/hosts/hub/websql-hub";
  pid_ = fork();
  if (pid_ == 0) {
    int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    for (const char* name : {"WGX_HUB_DB", "WGX_DATASERVERS", "WGX_HTTP_PORT", "WGX_HTTP_ADDRESS", "WGX_TRACE"})
      unsetenv(name);
    setenv("WEBSQL_SHARE", WEBSQL_SOURCE_DIR, 1);
    setenv("WEBSQL_LIB", WEBSQL_BINARY_DIR "/libwebsql.so", 1);
    // The pointers lead into the child's own copy of `arguments`, which lives until execv replaces
    // the process; the null pointer marks the end of the list.
    std::vector<char*> argv{const_cast<char*>("websql-hub")};
    for (std::string& word : arguments) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the destructors and exit handlers copied from the
    // test process, and stop() then reports 127.
    _exit(127);
  }
}

BackgroundHub::~BackgroundHub() { stop(); }

std::string BackgroundHub::listening() {
  static const std::regex mark("listening on (https?://[0-9.]+:[0-9]+)");
  for (int i = 0; i < 1000 && pid_ > 0; ++i) {
    std::smatch found;
    std::string text = log();
    if (std::regex_search(text, found, mark)) return found[1];
    int status = 0;
    // A hub that has ended is reaped here, and pid_ = -1 both ends the loop and keeps stop() from
    // signalling a process id that may since belong to another process.
    if (waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::string();
}

int BackgroundHub::stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string BackgroundHub::log() const { return ReadFile(log_); }

uint16_t FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  // The port in `address` is 0, so bind picks a free one and getsockname reads it back. The socket
  // is closed again without listening, and 0 is returned when a step fails.
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) close(fd);
  return port;
}
