// hub.conf reading, the home layout and the host's task framework.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "hosts/hub/hubhost.h"
#include "platform/trace.h"

namespace fs = std::filesystem;

namespace {
// Carriage returns are stripped along with blanks because getline removes only the newline, so a
// hub.conf with CRLF line ends reads like one with plain line ends.
std::string trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// rfind with position 0 can match only at the very start, which makes each call a prefix test.
// LOCAL_ALIAS, QRV_NAME and VALIDATE fail them all and so never reach the environment through
// ApplyHubConfig.
bool isSystemSetting(const std::string& key) {
  return key.rfind("WGX_", 0) == 0 || key.rfind("QW_", 0) == 0 || key.rfind("RVB_", 0) == 0 ||
         key.rfind("PXN_", 0) == 0 || key == "ATTRLIB";
}

// LayOutHome writes this text when the home has no hub.conf. The values for alias, QRV name and
// VALIDATE equal the defaults in HubConfig, so keep the two in step.
const char kDefaultConfig[] =
    "# websql hub configuration: KEY=VALUE lines; the environment overrides settings.\n"
    "# websql-hub config show lists every setting with its value and where it comes from;\n"
    "# websql-hub config check checks them (a start refuses a value that is not allowed).\n"
    "# The local hub: its alias (how clients name it) and its QRV name.\n"
    "LOCAL_ALIAS=HUB_LOCAL\n"
    "QRV_NAME=HUB_LOCAL\n"
    "# YES: every data request logs on with the caller's own user id and password.\n"
    "VALIDATE=YES\n"
    "# Where the hub listens (0 picks a free port).\n"
    "WGX_HTTP_ADDRESS=127.0.0.1\n"
    "WGX_HTTP_PORT=1920\n"
    "# Attribute files.\n"
    "QW_ATTRLIB=attrlib\n";
}  // namespace

bool ReadHubConfig(const std::string& path, HubConfig* config, std::string* error) {
  config->path = path;
  std::ifstream in(path);
  if (!in) return true;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string text = trim(line);
    if (text.empty() || text[0] == '#') continue;
    size_t equals = text.find('=');
    // A line without '=' and a line such as "=x" both end with an empty key and are reported as
    // problems. Only the first '=' splits, so "A=b=c" gives key A and value "b=c".
    std::string key = equals == std::string::npos ? std::string() : trim(text.substr(0, equals));
    if (key.empty()) {
      config->problems.push_back(path + ":" + std::to_string(number) + ": not a KEY=VALUE line");
      continue;
    }
    std::string value = trim(text.substr(equals + 1));
    auto earlier = config->lines.find(key);
    if (earlier != config->lines.end())
      config->repeated.push_back(path + ":" + std::to_string(number) + ": " + key + " was given on line " +
                                 std::to_string(earlier->second) + " too; this line counts");
    config->values[key] = value;
    config->lines[key] = number;
    if (key == "LOCAL_ALIAS") config->alias = value;
    else if (key == "QRV_NAME") config->qrvName = value;
    else if (key == "VALIDATE") config->validate = value;
  }
  // *config is completely filled even when the result is false. main relies on this: it ignores
  // the result and hands the recorded problems to CheckHubSettings.
  if (config->problems.empty()) return true;
  *error = config->problems.front();
  return false;
}

// The last argument 0 makes setenv keep a variable that already exists. That is how --port and
// --address, put into the environment earlier by main, win over hub.conf.
void ApplyHubConfig(const HubConfig& config) {
  for (const auto& item : config.values)
    if (isSystemSetting(item.first)) setenv(item.first.c_str(), item.second.c_str(), 0);
}

bool SetHubConfigValue(const std::string& path, const std::string& key, const std::string& value, std::string* error) {
  std::vector<std::string> lines;
  {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
  }
  bool replaced = false;
  for (std::string& line : lines) {
    std::string text = trim(line);
    size_t equals = text.find('=');
    // A '=' was found, so text is not empty and text[0] can be read. Commented-out settings are
    // not matched and stay as they are.
    if (!replaced && equals != std::string::npos && text[0] != '#' && trim(text.substr(0, equals)) == key) {
      line = key + "=" + value;
      replaced = true;
    }
  }
  if (!replaced) lines.push_back(key + "=" + value);
  // The new content goes to a second file in the same folder, so the rename replaces hub.conf in
  // one step and a failed write leaves the old one untouched.
  std::string work = path + ".new";
  {
    std::ofstream out(work, std::ios::trunc);
    for (const std::string& line : lines) out << line << "\n";
    // Flushing first makes a write error, such as a full disk, show in the stream's state before
    // the rename.
    out.flush();
    if (!out) {
      *error = "cannot write " + work;
      return false;
    }
  }
  // It may hold a database address with credentials: readable by its owner only.
  ::chmod(work.c_str(), 0600);
  if (std::rename(work.c_str(), path.c_str()) != 0) {
    *error = "cannot replace " + path;
    return false;
  }
  return true;
}

namespace {
// An existing target counts as success, so files edited in a home survive later starts. A missing
// source folder yields an empty target instead of an error.
bool copyTree(const fs::path& from, const fs::path& to, std::string* error) {
  std::error_code ec;
  if (fs::exists(to, ec)) return true;
  if (!fs::is_directory(from, ec)) {
    fs::create_directories(to, ec);
    if (ec) *error = "cannot create " + to.string() + ": " + ec.message();
    return !ec;
  }
  fs::copy(from, to, fs::copy_options::recursive, ec);
  if (ec) *error = "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
  return !ec;
}
}  // namespace

bool LayOutHome(const std::string& home, const std::string& share, std::string* error) {
  std::error_code ec;
  fs::create_directories(home, ec);
  if (ec) {
    *error = "cannot create " + home + ": " + ec.message();
    return false;
  }
  fs::path root(home), shared(share);
  if (!copyTree(shared / "html", root / "HTML", error)) return false;
  if (!copyTree(shared / "attrlib", root / "attrlib", error)) return false;
  fs::create_directories(root / "data", ec);
  // The default folder of export files: outside the document directory, so that the file
  // server does not serve them and no export reaches the pages.
  fs::create_directories(root / "export", ec);
  fs::path conf = root / "hub.conf";
  if (!fs::exists(conf, ec)) {
    std::ofstream out(conf);
    out << kDefaultConfig;
    if (!out) {
      *error = "cannot write " + conf.string();
      return false;
    }
  }
  return true;
}

HubFramework::HubFramework(const HubConfig& config) : config_(config) {
  framework_.context = this;
  framework_.queryLocalServer = &HubFramework::queryLocalServer;
  framework_.testParameter = &HubFramework::testParameter;
  // These limits must hold before the memcpy calls below, which copy size() + 1 bytes to include
  // the terminating null: "HUB_LOCAL" copies 10 bytes and records length 9.
  valid_ = config_.alias.size() <= 64 && config_.qrvName.size() <= 128 && !config_.alias.empty() &&
           !config_.qrvName.empty();
  // The callbacks and context are already set, so an invalid configuration still gives a usable
  // framework object; queryLocalServer then reports the error and returns 6.
  if (!valid_) return;
  local_.version = 0x00010000;  // 1.0
  local_.features = 0x110;      // national-language data supported
  local_.build = 1;
  memcpy(local_.name, config_.alias.c_str(), config_.alias.size() + 1);
  local_.nameLength = static_cast<int32_t>(config_.alias.size());
  memcpy(entry_.text, config_.qrvName.c_str(), config_.qrvName.size() + 1);
  entry_.length = static_cast<int16_t>(config_.qrvName.size());
  local_.entryCount = 1;
  // This points into the object itself, as does framework_.context, so a copied HubFramework would
  // refer to the original; the class forbids copying.
  local_.entries = &entry_;
}

int HubFramework::queryLocalServer(TaskFramework* framework, uint64_t* hostHandle,
                                   const LocalServerInfo** localServer, int) {
  // The callbacks are static to fit plain function pointers, and context leads back to the object.
  HubFramework* self = static_cast<HubFramework*>(framework->context);
  if (!self->valid_) {
    StderrLine(STDERR_ERROR, "websql-hub", "LOCAL_ALIAS (at most 64 characters) and QRV_NAME (at most 128) must be set\n");
    return 6;
  }
  if (hostHandle) *hostHandle = reinterpret_cast<uintptr_t>(self);
  // The caller receives a pointer to the member, valid only while this HubFramework lives. Either
  // output may be null when it is not wanted.
  if (localServer) *localServer = &self->local_;
  return 0;
}

int HubFramework::testParameter(TaskFramework* framework, const char* name, const char* value) {
  HubFramework* self = static_cast<HubFramework*>(framework->context);
  if (name == nullptr || value == nullptr) return 6;
  auto it = self->config_.values.find(name);
  // VALIDATE comes from its own field so that the default YES counts when hub.conf lacks the key.
  // Other names are looked up among the values read from hub.conf, not in the environment.
  std::string setting = (strcmp(name, "VALIDATE") == 0) ? self->config_.validate
                                                        : (it == self->config_.values.end() ? "" : it->second);
  // Case is ignored: a setting of "yes" tested against "YES" returns 0, against "NO" it returns 1.
  return strcasecmp(setting.c_str(), value) == 0 ? 0 : 1;
}
