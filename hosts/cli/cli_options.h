// websql-cli's command line and settings: host options before the command word, the
// environment (WEBSQL_HUB, WEBSQL_USER, WEBSQL_PASSWORD) and the settings file that
// `websql-cli login` writes (hub address and user id; never a password).
#ifndef WEBSQL_HOSTS_CLI_CLI_OPTIONS_H
#define WEBSQL_HOSTS_CLI_CLI_OPTIONS_H

#include <string>
#include <vector>

struct CliOptions {
  std::string hub;                 // hub address as given (URL, host:port or host)
  std::string user;                // user id
  std::string caFile;              // --cacert FILE: CA certificates for an https hub
  std::string output;              // -o FORMAT as given (empty: table)
  bool quiet = false;              // --quiet
  std::string command;             // the command word as given, or empty
  std::vector<std::string> words;  // the command's own words, in order
  bool help = false;               // -h/--help anywhere
  bool version = false;            // --version anywhere
};

// Parses argv with the option table (cli_spec.h). The host's options (--hub/-H, --user/-u,
// --cacert, --output/-o, --quiet, --help/-h, --version) may stand anywhere, before or after
// the command word; the first other word is the command; every long option also takes
// its value as --opt=value (a command's options are handed on as two words: --list=X
// gives "--list" "X"); the value of an option is the next word whatever it looks like;
// after "--" no word is an option (the "--" is handed on to the command's words).
// Returns 0, or CLI_EXIT_USAGE with *error naming the word (an unknown option with the
// nearest known one, a value missing, a value given to a flag, a password option).
int CliParseCommandLine(int argc, char** argv, CliOptions* options, std::string* error);

// Splits a hub address "[http://|https://]host[:port][/path]" (IPv6 hosts in brackets).
// Missing parts keep the values already in the outputs. 0, or 6 for an address that is not
// usable (another scheme, no host, a port that is not a number).
int CliSplitHubAddress(const std::string& address, std::string* scheme, std::string* host,
                       std::string* port, std::string* path);

// The settings file: $XDG_CONFIG_HOME/websql/cli.conf, else ~/.config/websql/cli.conf.
std::string CliSettingsPath();
// Reads "hub=" and "user=" lines into the outputs (those present). 0, or 5 when no file.
int CliLoadSettings(const std::string& path, std::string* hub, std::string* user);
// Writes hub and user with mode 0600 (new file renamed over the old): 0, or 8 with *error.
int CliSaveSettings(const std::string& path, const std::string& hub, const std::string& user,
                    std::string* error);

#endif
