// The hub server host: its configuration (hub.conf in the hub's home), the home layout, and
// the task framework it offers the gateway.
#ifndef WEBSQL_HOSTS_HUB_HUBHOST_H
#define WEBSQL_HOSTS_HUB_HUBHOST_H

#include <map>
#include <string>
#include <vector>

#include "platform/task.h"

// hub.conf: KEY=VALUE lines, '#' starts a comment line. LOCAL_ALIAS, QRV_NAME and VALIDATE
// describe the local hub; keys that name a setting of the system (WGX_*, QW_*, RVB_*, PXN_*,
// ATTRLIB) become environment variables unless the environment already sets them.
struct HubConfig {
  std::map<std::string, std::string> values;  // every key read
  std::string alias = "HUB_LOCAL";            // LOCAL_ALIAS
  std::string qrvName = "HUB_LOCAL";          // QRV_NAME
  std::string validate = "YES";               // VALIDATE (a new home validates)
};

// Reads `path` into *config (a missing file leaves the defaults). False with a message in
// *error for a line that is not KEY=VALUE.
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
