// The table of settings: every configuration variable the hub host and the gateway read
// (from the environment, or from the hub's hub.conf), declared once with its kind, the
// values it allows, its default and one line of help. BaseGetEnv reads through it; the
// hub checks every value given against it before it starts, and `websql-hub config`
// shows and checks them.
#ifndef WEBSQL_PLATFORM_SETTINGS_H
#define WEBSQL_PLATFORM_SETTINGS_H

#include <cstddef>
#include <string>
#include <vector>

enum class SettingKind {
  kText,     // any text
  kNumber,   // a whole number (decimal or 0x hexadecimal) within [minimum, maximum]
  kChoice,   // one of `choices` (space-separated words, compared without case)
  kAddress,  // a numeric IPv4 or IPv6 address
  kPath,     // a file or folder name (any text)
  kList,     // space-separated words (any text)
};

// Where a setting may be given.
enum class SettingScope {
  kEverywhere,   // the environment or hub.conf (hub.conf exports it unless the environment has it)
  kHubConf,      // hub.conf only: describes the local hub to the host
  kEnvironment,  // the host's own environment only
};

struct SettingSpec {
  const char* name;          // as written in the environment or hub.conf
  SettingKind kind;          // what values it takes
  long minimum;              // kNumber: the smallest value allowed
  long maximum;              // kNumber: the largest value allowed
  const char* choices;       // kChoice: the words allowed, space-separated (else null)
  const char* defaultValue;  // the value when absent, as text ("" none)
  const char* defaultShown;  // how the default is described where it is no fixed text (null: defaultValue)
  const char* help;          // one line
  SettingScope scope;        // where it may be given
  bool secret;               // its value may carry a password: shown masked
  size_t maxLength;          // kText/kPath: the longest value allowed (0: any)
};

// Every declared setting, in the order of their documentation.
const std::vector<SettingSpec>& SettingTable();

// The declared setting `name` (exact case), or null.
const SettingSpec* SettingFind(const std::string& name);

// True when `name` looks like a setting of the system: it begins with WGX_ (the gateway's
// and the host's own prefix). Only such names are checked in the environment.
bool SettingIsSystemName(const std::string& name);

// Checks `value` against `spec`. Returns 0 when it is allowed, else 6 with *allowed set
// to what the setting takes ("a whole number from 0 to 65535").
int SettingCheck(const SettingSpec& spec, const std::string& value, std::string* allowed);

// What the setting takes, as SettingCheck says it.
std::string SettingAllowed(const SettingSpec& spec);

// The declared name nearest to the unknown `name` (by edit distance, also against the name
// with the WGX_ prefix added), or "" when none is near enough to be a likely misspelling.
std::string SettingNearest(const std::string& name);

// `value` of `spec` as it may be shown: the password of every URL in it (SCHEME://USER:PASS@)
// replaced by ****, and of a secret setting also a password=PASS; otherwise unchanged.
std::string SettingShown(const SettingSpec& spec, const std::string& value);

// The value of the environment variable `name`, or null when unset. The one place the
// settings are read from the environment.
const char* SettingRaw(const char* name);

#endif
