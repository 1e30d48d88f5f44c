// Test support: captured trace records.
#include "tests/support/trace_capture.h"

#include <fstream>
#include <sstream>

#include "platform/trace.h"

// Points tracing at a file in its own directory while the object lives; the readers reopen that
// file on each call.
TraceCapture::TraceCapture(const char* setting) : file_(directory_.path() + "/trace.log") {
  setting_.emplace("WGX_TRACE", setting);
  fileSetting_.emplace("WGX_TRACE_FILE", file_.c_str());
  TraceReload();
}

TraceCapture::~TraceCapture() {
  // Reset by hand because members are destroyed only after this body, too late for the reload to
  // see the restored values.
  fileSetting_.reset();
  setting_.reset();
  TraceReload();
}

std::vector<std::string> TraceCapture::Lines() const {
  std::vector<std::string> lines;
  std::ifstream in(file_, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string TraceCapture::Text() const {
  std::ifstream in(file_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
