// websql-cli's questions to the user: a password read without echo and a yes/no answer.
#ifndef WEBSQL_HOSTS_CLI_CLI_PROMPT_H
#define WEBSQL_HOSTS_CLI_CLI_PROMPT_H

#include <string>

// Asks for a password on the terminal with echo off. Without a terminal, reads one line of
// standard input. False at the end of input.
bool CliReadPassword(const char* prompt, std::string* password);

// Shows `question` and reads one line of standard input (on a terminal or not); the first
// non-blank character is the answer. The end of input answers 'n'.
char CliAskYesNo(const std::string& question);

#endif
