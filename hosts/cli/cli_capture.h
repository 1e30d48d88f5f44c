// websql-cli's capture of what the command prints on standard output while it runs (the
// names after its messages), so that the host can give them in JSON or CSV, or keep
// them off the screen with --quiet. File descriptor 1 is pointed at an unnamed temporary
// file for the time of the capture.
#ifndef WEBSQL_HOSTS_CLI_CLI_CAPTURE_H
#define WEBSQL_HOSTS_CLI_CLI_CAPTURE_H

#include <cstdio>
#include <string>

class CliCapture {
 public:
  CliCapture() = default;
  virtual ~CliCapture();  // ends a capture still running
  CliCapture(const CliCapture&) = delete;
  CliCapture& operator=(const CliCapture&) = delete;

  // Starts the capture: 0, or 8 when no temporary file could be made (nothing changes).
  int start();
  // How much has been captured so far (standard output flushed first); 0 when not running.
  long offset();
  // Ends the capture, puts standard output back and returns what was captured.
  std::string stop();
  bool running() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;  // the temporary file standard output goes to
  int saved_ = -1;             // the descriptor standard output had before
};

#endif
