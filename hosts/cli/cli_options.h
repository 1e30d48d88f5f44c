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
  std::string command;             // "editsystemlist", "login", "help" or empty
  std::vector<std::string> words;  // the words after the command word
  bool help = false;               // --help before the command word
  bool version = false;            // --version before the command word
};

// Parses argv: host options (--hub/-H ADDRESS, --user/-u NAME, --cacert FILE, --help/-h,
// --version) up to the
// command word, then the command's words. 0, or 6 with *error for a bad host option.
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
