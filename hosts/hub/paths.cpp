// Where the hub host finds what it ships with: the library and the shared folders (html/,
// attrlib/, schema/), relative to the program's own location, so that an installed tree
// (PREFIX/bin, PREFIX/lib, PREFIX/share/websql) and the build tree both work and no build
// path is written into the program.
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "hosts/hub/hubhost.h"

namespace {

std::string programDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  std::string exe(path, static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/'));
}

std::string normal(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace

std::string HubShareDirectory() {
  const char* env = getenv("WEBSQL_SHARE");
  if (env != nullptr && env[0] != '\0') return env;
  std::string dir = programDirectory();
  if (dir.empty()) return std::string();
  std::error_code ec;
  // Installed: PREFIX/bin/websql-hub beside PREFIX/share/websql. Build tree:
  // BUILD/hosts/hub/websql-hub beside BUILD/share/websql (links to the source folders).
  for (const char* relative : {"/../share/websql", "/../../share/websql"}) {
    std::string candidate = normal(dir + relative);
    if (std::filesystem::is_directory(candidate + "/html", ec)) return candidate;
  }
  return std::string();
}

std::vector<std::string> HubLibraryCandidates() {
  std::vector<std::string> names;
  const char* env = getenv("WEBSQL_LIB");
  if (env != nullptr && env[0] != '\0') names.emplace_back(env);
  std::string dir = programDirectory();
  std::error_code ec;
  if (!dir.empty()) {
    for (const char* relative : {"/../lib/libwebsql.so", "/../../libwebsql.so"}) {
      std::string candidate = normal(dir + relative);
      if (std::filesystem::exists(candidate, ec)) names.push_back(candidate);
    }
  }
  names.emplace_back("libwebsql.so");  // the loader's search path
  return names;
}
