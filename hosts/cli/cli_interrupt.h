// websql-cli's Ctrl-C: the first SIGINT only sets a flag, which the host checks before it
// sends the next batch (and while it waits for an answer), so that a run stops after the
// batch in flight and reports what was applied; a second SIGINT ends the program at once.
#ifndef WEBSQL_HOSTS_CLI_CLI_INTERRUPT_H
#define WEBSQL_HOSTS_CLI_CLI_INTERRUPT_H

// Installs the SIGINT handler (once per process; without SA_RESTART, so that a read that
// waits for the user returns).
void CliCatchInterrupt();
// True once SIGINT arrived.
bool CliInterrupted();

#endif
