// Test support: a fresh temporary directory, removed with its contents.
#ifndef WEBSQL_TESTS_SUPPORT_TEMP_DIRECTORY_H
#define WEBSQL_TESTS_SUPPORT_TEMP_DIRECTORY_H

#include <string>

// A fresh directory under the system's temporary directory (std::runtime_error when none
// can be made), removed with its contents when the object ends.
class TempDirectory {
 public:
  // `prefix` begins the directory's name: /tmp/<prefix>-XXXXXX.
  explicit TempDirectory(const char* prefix = "websql-test");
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

#endif
