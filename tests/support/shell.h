// Runs a command line through the shell for tests that drive programs and tools.
#ifndef WEBSQL_TESTS_SUPPORT_SHELL_H
#define WEBSQL_TESTS_SUPPORT_SHELL_H

#include <string>

// Runs a shell command: its exit status (-1 when it did not end normally), and its
// standard output (with standard error when the command redirects it) appended to *output.
int RunShell(const std::string& command, std::string* output);

#endif  // WEBSQL_TESTS_SUPPORT_SHELL_H
