// Directory listing (DirectorySearch): one directory, or every directory of a
// ':'-separated list held by a configuration variable, read through std::filesystem.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/base.h"
#include "platform/general.h"
#include "platform/status.h"
#include "platform/trace.h"

// Takes a snapshot when a listing is opened: OpenDirectory reads and sorts the entries into
// memory, and ReadDirectory and QueryDirectory then step through them without touching the disk.
// They share the cursor next_, which is 0 before the first read and afterwards one past the entry
// last handed out.
WGX_TRACE_UNIT("dir");

std::vector<std::string> DirectoryList(const std::string& list) {
  std::vector<std::string> parts;
  size_t start = 0;
  // An empty part has its colon at start and is dropped: "/a::/b" yields "/a", skips at 3, then
  // yields "/b" and ends with start at 7.
  while (start <= list.size()) {
    size_t colon = list.find(':', start);
    if (colon == std::string::npos) colon = list.size();
    if (colon > start) parts.push_back(list.substr(start, colon - start));
    start = colon + 1;
  }
  return parts;
}

int DirectorySearch::OpenDirectory(const char* variable, const char* path, char mode) {
  WGX_TRACE_ENTRY;
  // Dropping the former listing first means that a failed open leaves the object closed, not on
  // old entries.
  CloseDirectory();
  if (mode != 'R') {
    WGX_TRACE(TRC_ERROR, "directory mode '%c' is not supported", mode);
    return WSQL_ST_INVALID;
  }
  std::vector<std::string> named;
  if (variable != nullptr) named = DirectoryList(BaseGetEnv(variable, nullptr));
  if (named.empty() && path != nullptr && *path != '\0') named.emplace_back(path);
  if (named.empty()) {
    WGX_TRACE(TRC_ERROR, "no directory named by %s", variable != nullptr ? variable : "(none)");
    return WSQL_ST_INVALID;
  }

  namespace fs = std::filesystem;
  for (const std::string& directory : named) {
    std::error_code ec;
    fs::directory_iterator it(directory, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
      WGX_TRACE(TRC_ERROR, "directory %s skipped: %s", directory.c_str(), ec.message().c_str());
      continue;
    }
    std::vector<std::string> names;
    // On an error increment turns the iterator into the end iterator, so the loop stops and the
    // names read so far are kept.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    if (ec) {
      WGX_TRACE(TRC_ERROR, "reading directory %s stopped: %s", directory.c_str(), ec.message().c_str());
    }
    std::sort(names.begin(), names.end());
    // The index counts directories kept, not those named: if the first of two is skipped, the
    // second gets 0.
    size_t index = directories_.size();
    directories_.push_back(directory);
    for (std::string& name : names) entries_.push_back({index, std::move(name)});
    WGX_TRACE(TRC_DETAIL, "directory %s: %zu entries", directory.c_str(), names.size());
  }
  if (directories_.empty()) {
    WGX_TRACE(TRC_ERROR, "none of the %zu named directories can be read", named.size());
    return WSQL_ST_FAULT;
  }
  open_ = true;
  return 0;
}

int DirectorySearch::ReadDirectory(std::string* name) {
  if (!open_) return WSQL_ST_WRONG_STATE;
  if (next_ >= entries_.size()) {
    next_ = entries_.size() + 1;  // past the end: QueryDirectory has no entry to show
    return WSQL_ST_NOT_FOUND;
  }
  if (name != nullptr) *name = entries_[next_].name;
  ++next_;
  return 0;
}

int DirectorySearch::QueryDirectory(std::string* directory) const {
  if (!open_) return WSQL_ST_WRONG_STATE;
  // With 3 entries, next_ is 3 after the last read and selects entry 2; reporting the end makes it
  // 4, which is refused here.
  if (next_ == 0 || next_ > entries_.size()) return WSQL_ST_NOT_FOUND;
  if (directory != nullptr) *directory = directories_[entries_[next_ - 1].directory];
  return 0;
}

int DirectorySearch::CloseDirectory() {
  directories_.clear();
  entries_.clear();
  next_ = 0;
  open_ = false;
  return 0;
}
