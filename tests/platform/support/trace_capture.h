// Test support: a temporary directory, and a trace setting whose records go to a file in it.
#ifndef WEBSQL_TESTS_PLATFORM_TRACE_CAPTURE_H
#define WEBSQL_TESTS_PLATFORM_TRACE_CAPTURE_H

#include <string>
#include <vector>

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& path() const { return path_; }
  // Creates `name` (a file with `content`) inside the directory; returns its full path.
  std::string AddFile(const std::string& name, const std::string& content = "") const;
  // Creates the sub-directory `name`; returns its full path.
  std::string AddDirectory(const std::string& name) const;

 private:
  std::string path_;
};

// Sets WGX_TRACE to `setting` and WGX_TRACE_FILE to a file of its own, reloads the trace
// setting, and puts the previous values back (and reloads) when it ends.
class TraceCapture {
 public:
  explicit TraceCapture(const char* setting);
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // The records written so far, one per line, without the newline.
  std::vector<std::string> Lines() const;
  const std::string& file() const { return file_; }

 private:
  TempDirectory directory_;
  std::string file_;
  bool hadSetting_;
  bool hadFile_;
  std::string oldSetting_;
  std::string oldFile_;
};

// Sets or unsets (null) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_;
  std::string old_;
};

#endif
