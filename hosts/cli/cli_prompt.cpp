// websql-cli's questions to the user (see cli_prompt.h).
#include "hosts/cli/cli_prompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/trace.h"

WGX_TRACE_UNIT("cliprompt");

namespace {

// One line from `fd` without its line end; false when the input ended before any byte.
bool readLine(int fd, std::string* line) {
  line->clear();
  char c;
  bool any = false;
  while (true) {
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return any;
    any = true;
    if (c == '\n') return true;
    if (c != '\r') *line += c;
  }
}

}  // namespace

bool CliReadPassword(const char* prompt, std::string* password) {
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    WGX_TRACE_AT(TRC_STATE, "No terminal: the password is read from standard input");
    return readLine(STDIN_FILENO, password);
  }
  (void)!write(tty, prompt, std::strlen(prompt));
  struct termios saved;
  bool restore = tcgetattr(tty, &saved) == 0;
  if (restore) {
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  bool ok = readLine(tty, password);
  if (restore) tcsetattr(tty, TCSAFLUSH, &saved);
  close(tty);
  return ok;
}

char CliAskYesNo(const std::string& question) {
  std::fprintf(stdout, "%s ", question.c_str());
  std::fflush(stdout);
  std::string line;
  if (!readLine(STDIN_FILENO, &line)) {
    WGX_TRACE_AT(TRC_STATE, "End of input: the answer is no");
    std::fprintf(stdout, "\n");
    return 'n';
  }
  for (char c : line) {
    if (c != ' ' && c != '\t') return c;
  }
  return 'n';
}
