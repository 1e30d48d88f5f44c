// websql-cli's capture of standard output (see cli_capture.h).
#include "hosts/cli/cli_capture.h"

#include <fcntl.h>
#include <unistd.h>

CliCapture::~CliCapture() {
  if (running()) (void)stop();
}

int CliCapture::start() {
  if (running()) return 0;
  std::fflush(stdout);
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return 8;
  int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0 || dup2(fileno(file), STDOUT_FILENO) < 0) {
    if (saved >= 0) close(saved);
    (void)std::fclose(file);  // nothing was written to it
    return 8;
  }
  file_ = file;
  saved_ = saved;
  return 0;
}

long CliCapture::offset() {
  if (!running()) return 0;
  std::fflush(stdout);
  off_t at = lseek(STDOUT_FILENO, 0, SEEK_CUR);
  return at < 0 ? 0 : static_cast<long>(at);
}

std::string CliCapture::stop() {
  std::string text;
  if (!running()) return text;
  std::fflush(stdout);
  (void)dup2(saved_, STDOUT_FILENO);  // put back what was there; nothing else to do if it fails
  close(saved_);
  saved_ = -1;
  std::rewind(file_);
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) text.append(chunk, n);
  (void)std::fclose(file_);  // read back; the text is already taken
  file_ = nullptr;
  return text;
}
