// websql-hub run in the background with the command line of the test's choosing (where
// HubProcess always runs `start --home HOME`): its standard output and error kept in a
// log, the address it listens on read from that log, stopped with SIGTERM.
#ifndef WEBSQL_TESTS_E2E_SUPPORT_BACKGROUND_HUB_H
#define WEBSQL_TESTS_E2E_SUPPORT_BACKGROUND_HUB_H

#include <sys/types.h>

#include <cstdint>

#include <string>
#include <vector>

#include "tests/support/temp_directory.h"

class BackgroundHub {
 public:
  // Starts the built websql-hub with `arguments` (after the program's name), the test's
  // settings of the hub's address and database taken out of its environment and
  // WEBSQL_SHARE/WEBSQL_LIB pointing at the source and build trees.
  explicit BackgroundHub(std::vector<std::string> arguments);
  ~BackgroundHub();  // stops it when it still runs
  BackgroundHub(const BackgroundHub&) = delete;
  BackgroundHub& operator=(const BackgroundHub&) = delete;

  // Waits (at most 20 s) until the log says where the hub listens: "http://ADDRESS:PORT",
  // or "" when it ended first or did not get there.
  std::string listening();
  // SIGTERM and wait: the exit status, -1 when it did not end normally or was not running.
  int stop();
  pid_t pid() const { return pid_; }
  std::string log() const;

 private:
  TempDirectory directory_{"websql-e2e-log"};
  std::string log_;
  pid_t pid_ = -1;
};

// A port of 127.0.0.1 that was free a moment ago.
uint16_t FreeLoopbackPort();

#endif
