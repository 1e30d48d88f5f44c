// websql-cli's read commands: `lists` (the managed system lists of the hub with their
// member counts), `show -l LIST` (its members with their affinities) and
// `systems [PATTERN]` (the managed systems the hub knows). They log on and query the hub
// through the same transport as the edits, and print rows as -o asks.
#ifndef WEBSQL_HOSTS_CLI_CLI_READ_H
#define WEBSQL_HOSTS_CLI_CLI_READ_H

#include <string>
#include <vector>

#include "hosts/cli/cli_session.h"

// True for the names of the read commands.
bool CliReadCommand(const std::string& command);

// Runs the read command with its words (host options already taken out). Returns the exit
// status: 0, CLI_EXIT_USAGE for words it does not take, the log-on's 2 or 3, 4 when the
// query failed, 9 when `show` finds no such list.
int CliRunRead(const std::string& command, const std::vector<std::string>& words, CliSession* session);

#endif
