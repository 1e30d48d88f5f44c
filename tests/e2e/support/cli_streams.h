// websql-cli runs for the tests of its output: standard output and standard error kept
// apart (scripts read the one, people the other), and JSON checked with jq.
#ifndef WEBSQL_TESTS_E2E_SUPPORT_CLI_STREAMS_H
#define WEBSQL_TESTS_E2E_SUPPORT_CLI_STREAMS_H

#include <string>

struct CliStreams {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// websql-cli with `arguments` (shell words) and `environment` (NAME=value words) put
// before it, `input` as standard input, no terminal, and no settings file unless HOME or
// XDG_CONFIG_HOME is given in `environment`. The password is not set unless given there.
CliStreams RunCliStreams(const std::string& arguments, const std::string& environment = std::string(),
                         const std::string& input = std::string());

// `jq -r FILTER` over `json`: its output, or "jq failed: ..." when the text is not JSON or
// the filter fails (jq -e: false and null fail too).
std::string Jq(const std::string& json, const std::string& filter);

// Single quotes for a shell word.
std::string ShellWord(const std::string& text);

#endif
