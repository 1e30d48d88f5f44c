// Test support: temporary directories and captured trace records.
#include "tests/platform/support/trace_capture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/trace.h"

// Gives tests temporary directories, environment values and trace output that are undone when the
// objects end. TraceCapture points the trace facility at a file in its own TempDirectory, and
// Lines() reads that file again from the start on each call. Environment variables belong to the
// whole process, so objects that change the same one must end in reverse order of creation, since
// each puts back the value it found.
TempDirectory::TempDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "websql-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDirectory::~TempDirectory() {
  std::error_code ec;
  // A test may have taken permissions away from the directory, and without them its contents could
  // not be removed. The error code keeps both calls from throwing out of the destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDirectory::AddFile(const std::string& name, const std::string& content) const {
  std::string full = path_ + "/" + name;
  std::ofstream(full, std::ios::binary) << content;
  return full;
}

std::string TempDirectory::AddDirectory(const std::string& name) const {
  std::string full = path_ + "/" + name;
  std::filesystem::create_directories(full);
  return full;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = getenv(name);
  had_ = old != nullptr;
  // The text is copied because setenv may invalidate the pointer that getenv returned.
  if (had_) old_ = old;
  // Null removes the variable, while "" sets it to an empty value; the destructor keeps the same
  // distinction through had_.
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

TraceCapture::TraceCapture(const char* setting) {
  file_ = directory_.path() + "/trace.log";
  const char* old = getenv("WGX_TRACE");
  hadSetting_ = old != nullptr;
  if (hadSetting_) oldSetting_ = old;
  old = getenv("WGX_TRACE_FILE");
  hadFile_ = old != nullptr;
  if (hadFile_) oldFile_ = old;
  if (setting != nullptr) {
    setenv("WGX_TRACE", setting, 1);
  } else {
    unsetenv("WGX_TRACE");
  }
  setenv("WGX_TRACE_FILE", file_.c_str(), 1);
  // The reload comes after both variables are set, so that the setting and the file take effect
  // together.
  TraceReload();
}

TraceCapture::~TraceCapture() {
  if (hadSetting_) {
    setenv("WGX_TRACE", oldSetting_.c_str(), 1);
  } else {
    unsetenv("WGX_TRACE");
  }
  if (hadFile_) {
    setenv("WGX_TRACE_FILE", oldFile_.c_str(), 1);
  } else {
    unsetenv("WGX_TRACE_FILE");
  }
  // The members are destroyed after this body, so tracing has left the file before directory_
  // removes it.
  TraceReload();
}

std::vector<std::string> TraceCapture::Lines() const {
  std::vector<std::string> lines;
  // If the file does not exist, the stream fails at once and the result is empty.
  std::ifstream in(file_, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}
