// Test support: a whole file read or written in one call.
#ifndef WEBSQL_TESTS_SUPPORT_FILES_H
#define WEBSQL_TESTS_SUPPORT_FILES_H

#include <string>

// The bytes of the file at `path` as they stand ("" when it cannot be read).
std::string ReadFile(const std::string& path);
// Replaces the file at `path` with `text`, byte for byte (nothing when it cannot be opened).
void WriteFile(const std::string& path, const std::string& text);

#endif
