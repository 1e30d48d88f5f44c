// The hub server host: its configuration (hub.conf in the hub's home), the home layout, and
// the task framework it offers the gateway.
#ifndef WEBSQL_HOSTS_HUB_HUBHOST_H
#define WEBSQL_HOSTS_HUB_HUBHOST_H

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/task.h"

// hub.conf: KEY=VALUE lines, '#' starts a comment line. LOCAL_ALIAS, QRV_NAME and VALIDATE
// describe the local hub; keys that name a setting of the system (WGX_*, QW_*, RVB_*, PXN_*,
// ATTRLIB) become environment variables unless the environment already sets them.
struct HubConfig {
  std::string path;                           // the file read ("" before ReadHubConfig)
  std::map<std::string, std::string> values;  // every key read
  std::map<std::string, int> lines;           // the line of each key's (last) value
  std::vector<std::string> problems;          // "FILE:LINE: ..." for each line that is not KEY=VALUE
  std::vector<std::string> repeated;          // "FILE:LINE: ..." for each key given again (the last counts)
  std::string alias = "HUB_LOCAL";            // LOCAL_ALIAS
  std::string qrvName = "HUB_LOCAL";          // QRV_NAME
  std::string validate = "YES";               // VALIDATE (a new home validates)
};

// Reads `path` into *config (a missing file leaves the defaults). Every line is read; each
// that is not KEY=VALUE is listed in config->problems. False with the first of them in *error
// when there is one.
bool ReadHubConfig(const std::string& path, HubConfig* config, std::string* error);
// Exports the system settings of the configuration to the environment (never overriding).
void ApplyHubConfig(const HubConfig& config);
// Sets KEY=VALUE in the configuration file `path`: the first line of the key is replaced,
// or the line is appended. False with a message in *error.
bool SetHubConfigValue(const std::string& path, const std::string& key, const std::string& value, std::string* error);

// Lays out the hub home `home` from the shipped files under `share` (html/ -> HTML/,
// attrlib/ -> attrlib/, a default hub.conf, data/). Parts that exist are left alone.
// False with a message in *error.
bool LayOutHome(const std::string& home, const std::string& share, std::string* error);

// The shipped folders (html/, attrlib/, schema/): WEBSQL_SHARE, else PREFIX/share/websql
// of an installed program (PREFIX/bin), else the build tree's share/websql; empty when
// none is there (paths.cpp).
std::string HubShareDirectory();
// The library files to try, in order: WEBSQL_LIB, PREFIX/lib/libwebsql.so of an installed
// program, the build tree's libwebsql.so (those two only when they exist), and the bare
// name for the loader's search path.
std::vector<std::string> HubLibraryCandidates();

// One problem found in the settings: an error refuses the start, a warning is only told.
struct HubSettingProblem {
  bool error;
  std::string text;  // what is wrong and what is allowed, without the program's name
};

// Checks every value given in `config` (hub.conf, as read) and in the environment
// `environment` (null-terminated NAME=VALUE texts, as environ): a value that is not allowed
// is an error naming the setting, the value (a secret's masked) and what it takes; a key of
// hub.conf or a WGX_ variable of the environment that is no declared setting is a warning
// naming the nearest known name, an error when `strict`; a setting given where it is not
// read (a host variable in hub.conf) is a warning, or an error when strict. In the order
// found: hub.conf's lines first.
std::vector<HubSettingProblem> CheckHubSettings(const HubConfig& config, char** environment, bool strict);

// Prints the problems to standard error ("websql-hub: error: ...", "websql-hub: warning: ...").
// Returns the number of errors among them.
int ReportHubSettingProblems(const std::vector<HubSettingProblem>& problems);

// Writes every declared setting with its value and where it comes from (the environment,
// hub.conf with its line, or the default) to `out`, one line each; secrets masked. Keys of
// hub.conf that no setting declares follow, marked unknown.
void ShowHubSettings(const HubConfig& config, FILE* out);

// Checks, before the gateway listens, that `address` `port` can be bound. True when it can
// (or `port` is 0, or the address is not numeric: the gateway reports that). False with a
// message in *error that says why, names the process that holds the port when it can be
// found (/proc/net/tcp, /proc/net/tcp6, /proc/PID/fd) and how to pick another port.
bool HubCheckPortFree(const std::string& address, long port, std::string* error);

// `websql-hub config check|show` on the hub home `home` (config_command.cpp): check reports
// every problem of its settings and of the files they name, show lists every setting with
// its value and origin on standard output. Returns the exit code: 0, or 2 when check found
// an error (a warning too when `strict`) or `home` is no folder.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): made absolute inside
int HubConfigCommand(const std::string& verb, const std::string& home, bool strict);

// The host's task framework over a configuration.
class HubFramework {
 public:
  explicit HubFramework(const HubConfig& config);
  virtual ~HubFramework() = default;
  HubFramework(const HubFramework&) = delete;
  HubFramework& operator=(const HubFramework&) = delete;

  TaskFramework* framework() { return &framework_; }
  const LocalServerInfo& localServer() const { return local_; }

 private:
  static int queryLocalServer(TaskFramework* framework, uint64_t* hostHandle, const LocalServerInfo** localServer,
                              int reserved);
  static int testParameter(TaskFramework* framework, const char* name, const char* value);

  HubConfig config_;
  TaskFramework framework_{};
  LocalServerEntry entry_{};
  LocalServerInfo local_{};
  bool valid_ = false;  // names fit the record
};

#endif
