// Names of meta-request files resolved inside their folders: no ".." component, and every
// link on the way followed to where it really leads before the path is accepted.
#include "special/spath.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <sstream>

#include "catalog/atrp.h"
#include "platform/status.h"

namespace {

// The real path of an existing folder or file, "" when it cannot be resolved.
std::string realPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string out(real);
  free(real);
  return out;
}

bool inside(const std::string& root, const std::string& path) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

bool hasDotDot(const std::string& name) {
  std::stringstream parts(name);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part == "..") return true;
  }
  return false;
}

// `name` with its folder resolved through its links (the file itself need not exist), as
// WSQL_ResolveInside gives a path; "" when the folder cannot be resolved.
std::string resolvedName(const std::string& name) {
  if (name.empty()) return std::string();
  size_t cut = name.find_last_of('/');
  std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
  std::string folder = cut == std::string::npos ? std::string(".") : cut == 0 ? std::string("/") : name.substr(0, cut);
  std::string parent = realPath(folder);
  if (parent.empty() || base.empty()) return std::string();
  return (parent == "/" ? std::string() : parent) + "/" + base;
}

}  // namespace

bool WSQL_HubReadsFile(const WSQL_HubFiles& hub, const std::vector<std::string>& exportFolders,
                       const std::string& path) {
  for (const std::string& file : hub.files) {
    if (!file.empty() && resolvedName(file) == path) return true;
  }
  std::string attributes = hub.attributeFolder.empty() ? std::string() : realPath(hub.attributeFolder);
  if (!attributes.empty() && inside(attributes, path) &&
      WSQL_IsAttributeFileName(path.substr(path.find_last_of('/') + 1)))
    return true;
  std::string documents = hub.documentDirectory.empty() ? std::string() : realPath(hub.documentDirectory);
  if (documents.empty() || !inside(documents, path)) return false;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return false;  // a new file
  for (const std::string& folder : exportFolders) {
    std::string root = realPath(folder);
    // NOLINTNEXTLINE(readability-suspicious-call-argument): root inside documents is meant
    if (!root.empty() && root != documents && inside(documents, root) && inside(root, path)) return false;
  }
  return true;
}

int WSQL_ResolveInside(const std::vector<std::string>& folders, const std::string& name, std::string* path) {
  path->clear();
  if (name.empty() || folders.empty() || hasDotDot(name) || name.find('\0') != std::string::npos)
    return WSQL_ST_INVALID;
  std::string candidate = name[0] == '/' ? name : folders.front() + "/" + name;
  size_t cut = candidate.find_last_of('/');
  std::string base = candidate.substr(cut + 1);
  if (base.empty() || base == ".") return WSQL_ST_INVALID;
  std::string parent = realPath(cut == 0 ? std::string("/") : candidate.substr(0, cut));
  if (parent.empty()) return WSQL_ST_NOT_FOUND;
  std::string resolved = (parent == "/" ? std::string() : parent) + "/" + base;
  std::string target = resolved;
  struct stat info {};
  if (lstat(resolved.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    target = realPath(resolved);
    if (target.empty()) return WSQL_ST_INVALID;  // a link that leads nowhere could be made to lead anywhere
  }
  bool anyFolder = false;
  // A relative name belongs to the first folder only; an absolute one to any of them.
  size_t last = name[0] == '/' ? folders.size() : 1;
  for (size_t i = 0; i < last; ++i) {
    std::string root = realPath(folders[i]);
    if (root.empty()) continue;
    anyFolder = true;
    if (inside(root, resolved) && inside(root, target) && resolved != root) {
      *path = resolved;
      return 0;
    }
  }
  return anyFolder ? WSQL_ST_INVALID : WSQL_ST_NOT_FOUND;
}

std::vector<std::string> WSQL_SplitFolders(const std::string& value, const std::string& fallback) {
  std::vector<std::string> out;
  std::stringstream words(value);
  std::string word;
  while (words >> word) out.push_back(word);
  if (out.empty()) out.push_back(fallback);
  return out;
}
