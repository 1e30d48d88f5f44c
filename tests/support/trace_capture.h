// Test support: a trace setting whose records go to a file of their own.
#ifndef WEBSQL_TESTS_SUPPORT_TRACE_CAPTURE_H
#define WEBSQL_TESTS_SUPPORT_TRACE_CAPTURE_H

#include <optional>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_directory.h"

// Sets WGX_TRACE to `setting` (null: unset) and WGX_TRACE_FILE to a file of its own,
// reloads the trace setting, and puts the previous values back (and reloads) when it ends.
class TraceCapture {
 public:
  explicit TraceCapture(const char* setting);
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // The records written so far, one per line, without the newline.
  std::vector<std::string> Lines() const;
  // The records written so far as one text.
  std::string Text() const;
  const std::string& file() const { return file_; }

 private:
  TempDirectory directory_;
  std::string file_;
  std::optional<ScopedEnv> setting_;      // WGX_TRACE, put back before the reload at the end
  std::optional<ScopedEnv> fileSetting_;  // WGX_TRACE_FILE, likewise
};

#endif
