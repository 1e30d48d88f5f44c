// websql-cli's Ctrl-C flag (see cli_interrupt.h).
#include "hosts/cli/cli_interrupt.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t gInterrupted = 0;

void onInterrupt(int) { gInterrupted = 1; }

}  // namespace

void CliCatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // the second Ctrl-C has the default effect
  sigaction(SIGINT, &action, nullptr);
}

bool CliInterrupted() { return gInterrupted != 0; }
