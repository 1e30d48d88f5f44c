// The errno message through strerror_r, whichever of its two forms the C library offers.
#include "platform/error_text.h"

#include <cstring>

namespace {

// The GNU form returns the text, in the buffer or a constant of the library.
[[maybe_unused]] const char* messageOf(const char* result, const char* /*buffer*/) { return result; }

// The POSIX form returns 0 with the text in the buffer, or an error number.
[[maybe_unused]] const char* messageOf(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }

}  // namespace

std::string WSQL_ErrorText(int error) {
  char buffer[256] = {};
  const char* text = messageOf(strerror_r(error, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(error);
  return text;
}
