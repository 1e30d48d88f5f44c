// websql-cli's questions to the user: a password read without echo and a yes/no answer.
#ifndef WEBSQL_HOSTS_CLI_CLI_PROMPT_H
#define WEBSQL_HOSTS_CLI_CLI_PROMPT_H

#include <string>

// Asks for a password on the terminal with echo off. Without a terminal, reads one line of
// standard input. False at the end of input.
bool CliReadPassword(const char* prompt, std::string* password);

// Shows `question` on standard error (the terminal, away from the output that scripts
// read) and reads one line of standard input, or of the terminal when `fromTerminal` (no
// terminal: 'n'); the first non-blank character is the answer. The end of input and
// Ctrl-C answer 'n'.
char CliAskYesNo(const std::string& question, bool fromTerminal = false);

#endif
