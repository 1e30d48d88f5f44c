// websql-cli's log-on check: the one question that tells whether the hub's web service is
// reached and accepts the user id and password. The edits (through the command's
// getUserAuthorization), the read commands and `login` all ask it.
#ifndef WEBSQL_HOSTS_CLI_CLI_LOGON_H
#define WEBSQL_HOSTS_CLI_CLI_LOGON_H

#include "hosts/cli/cli_session.h"

// Results of CliLogOn besides 0 (accepted): the exit statuses they stand for.
enum : int {
  CLI_LOGON_REFUSED = 2,      // no user id or password, or the service refused them
  CLI_LOGON_UNREACHABLE = 3,  // the service was not reached (session->unreachable is set)
};

// Asks for the password when it is not known yet (once per run), then sends the check
// query; a failure is described on standard error. 0, CLI_LOGON_REFUSED or
// CLI_LOGON_UNREACHABLE.
int CliLogOn(CliSession* session);

#endif
