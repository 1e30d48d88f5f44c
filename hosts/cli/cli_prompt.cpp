// websql-cli's questions to the user (see cli_prompt.h).
#include "hosts/cli/cli_prompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hosts/cli/cli_interrupt.h"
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
    if (n < 0 && errno == EINTR && CliInterrupted()) return false;  // Ctrl-C: no answer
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

char CliAskYesNo(const std::string& question, bool fromTerminal) {
  std::fprintf(stderr, "%s ", question.c_str());
  std::fflush(stderr);
  int fd = STDIN_FILENO;
  if (fromTerminal) {
    fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      WGX_TRACE_AT(TRC_STATE, "No terminal to answer on: the answer is no");
      std::fprintf(stderr, "\n");
      return 'n';
    }
  }
  std::string line;
  bool answered = readLine(fd, &line);
  // An answer that did not come from a terminal was not echoed: end the question's line.
  if (answered && isatty(fd) == 0) std::fprintf(stderr, "\n");
  if (fd != STDIN_FILENO) close(fd);
  if (!answered) {
    WGX_TRACE_AT(TRC_STATE, "End of input: the answer is no");
    std::fprintf(stderr, "\n");
    return 'n';
  }
  for (char c : line) {
    if (c != ' ' && c != '\t') return c;
  }
  return 'n';
}
