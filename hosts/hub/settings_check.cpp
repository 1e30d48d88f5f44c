// The hub's settings checked against the table of settings before it starts, and shown
// with where each value comes from (`websql-hub config check|show`).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "hosts/hub/hubhost.h"
#include "platform/settings.h"
#include "platform/trace.h"

namespace {

// The longest part of a value a message shows: enough to recognise it, never a flood.
constexpr size_t kShownMost = 120;

// `NAME="VALUE"` as a message shows it: a password masked, control characters as '?', cut
// after kShownMost characters.
std::string Quoted(const SettingSpec* spec, const std::string& name, const std::string& value) {
  // Masking comes first, so the replacing and cutting below work on the shown text and never on
  // the raw password. Without a spec there is nothing to say the value is a password, and it is
  // used as given.
  std::string shown = spec != nullptr ? SettingShown(*spec, value) : value;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  // A value of 120 characters stays whole; one of 121 becomes its first 120 and three dots.
  if (shown.size() > kShownMost) shown = shown.substr(0, kShownMost) + "...";
  return name + "=\"" + shown + "\"";
}

// The guess is added only when SettingNearest returns a name. The caller decides whether the text
// counts as an error or a warning.
std::string Unknown(const std::string& where, const std::string& name) {
  std::string text = where + "unknown setting " + name + " (ignored)";
  std::string nearest = SettingNearest(name);
  if (!nearest.empty()) text += "; did you mean " + nearest + "?";
  return text;
}

// Adds nothing when SettingCheck returns 0. A refused value is an error whatever the caller's
// strict flag says, because that flag is not passed in.
void CheckValue(const SettingSpec& spec, const std::string& where, const std::string& value,
                std::vector<HubSettingProblem>* problems) {
  std::string allowed;
  if (SettingCheck(spec, value, &allowed) == 0) return;
  problems->push_back({true, where + Quoted(&spec, spec.name, value) + " is not allowed: " + spec.name + " takes " +
                                 allowed});
}

// The hub.conf keys in the order of their lines.
std::vector<std::string> KeysByLine(const HubConfig& config) {
  std::vector<std::pair<int, std::string>> keys;
  for (const auto& item : config.lines) keys.emplace_back(item.second, item.first);
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> names;
  for (const auto& item : keys) names.push_back(item.second);
  return names;
}

}  // namespace

// Collects every problem instead of stopping at the first, and prints nothing;
// ReportHubSettingProblems does that. The strict flag only turns unknown names and misplaced
// environment settings from warnings into errors. Problems noted while hub.conf was read are
// errors and repeated keys are warnings in either mode.
std::vector<HubSettingProblem> CheckHubSettings(const HubConfig& config, char** environment, bool strict) {
  std::vector<HubSettingProblem> problems;
  for (const std::string& line : config.problems) problems.push_back({true, line});
  for (const std::string& line : config.repeated) problems.push_back({false, line});
  for (const std::string& key : KeysByLine(config)) {
    std::string where = config.path + ":" + std::to_string(config.lines.at(key)) + ": ";
    const SettingSpec* spec = SettingFind(key);
    if (spec == nullptr) {
      problems.push_back({strict, Unknown(where, key)});
      continue;
    }
    if (spec->scope == SettingScope::kEnvironment) {
      problems.push_back({strict, where + key + " is read from the environment only (ignored here)"});
      continue;
    }
    // Both maps of the config must hold the same keys, since at() throws for a key that has a line
    // but no value.
    CheckValue(*spec, where, config.values.at(key), &problems);
  }
  // The array ends with a null pointer, as environ does; a null array skips the environment
  // altogether.
  for (char** item = environment; item != nullptr && *item != nullptr; ++item) {
    const char* equals = std::strchr(*item, '=');
    if (equals == nullptr) continue;
    // The name ends at the first equals sign, so A=b=c is the setting A with the value b=c.
    std::string name(*item, static_cast<size_t>(equals - *item));
    const SettingSpec* spec = SettingFind(name);
    if (spec == nullptr) {
      // The environment also carries variables of other programs, so an unknown name is reported
      // only if SettingIsSystemName accepts it.
      if (SettingIsSystemName(name)) problems.push_back({strict, Unknown("environment: ", name)});
      continue;
    }
    if (spec->scope == SettingScope::kHubConf) continue;  // LOCAL_ALIAS ... of the environment are no settings
    CheckValue(*spec, "environment: ", equals + 1, &problems);
  }
  return problems;
}

// Warnings are printed but not counted: two errors and one warning return 2, and 0 means no error
// was found.
int ReportHubSettingProblems(const std::vector<HubSettingProblem>& problems) {
  int errors = 0;
  for (const HubSettingProblem& problem : problems) {
    StderrLine(problem.error ? STDERR_ERROR : STDERR_WARNING, "websql-hub", "%s\n", problem.text.c_str());
    if (problem.error) ++errors;
  }
  return errors;
}

void ShowHubSettings(const HubConfig& config, FILE* out) {
  size_t width = 0;
  for (const SettingSpec& spec : SettingTable()) width = std::max(width, std::strlen(spec.name));
  for (const SettingSpec& spec : SettingTable()) {
    std::string value;
    std::string origin;
    auto given = config.values.find(spec.name);
    const char* environment = SettingRaw(spec.name);
    // The environment wins over hub.conf, and hub.conf over the default. The scope tests skip a
    // source that the setting is not read from, matching what CheckHubSettings ignores.
    if (environment != nullptr && spec.scope != SettingScope::kHubConf) {
      value = SettingShown(spec, environment);
      origin = "environment";
    } else if (given != config.values.end() && spec.scope != SettingScope::kEnvironment) {
      value = SettingShown(spec, given->second);
      origin = "hub.conf:" + std::to_string(config.lines.at(spec.name));
    } else {
      value = spec.defaultShown != nullptr ? std::string("(") + spec.defaultShown + ")" : spec.defaultValue;
      origin = "default";
    }
    fprintf(out, "%-*s %-12s %s\n", static_cast<int>(width), spec.name, origin.c_str(), value.c_str());
  }
  // Unknown keys are not in the table, so the loop above cannot reach them; they follow in line
  // order.
  for (const std::string& key : KeysByLine(config)) {
    if (SettingFind(key) != nullptr) continue;
    fprintf(out, "%-*s %-12s %s\n", static_cast<int>(width), key.c_str(),
            ("hub.conf:" + std::to_string(config.lines.at(key))).c_str(), "(unknown: ignored)");
  }
}
