// Exported entry of the editsystemlist command. Not built yet: the entry answers at once
// with the internal-error result 4 and the result text "099E@S".
#include <cstdio>

extern "C" __attribute__((visibility("default"))) int editsystemlist(
    int /*argc*/, char** /*argv*/, char* buffer, void* /*response*/, int /*unused*/,
    void* /*opaque*/, char* done, void* /*unused*/, void* /*hub*/) {
  if (buffer != nullptr) std::snprintf(buffer, 8, "099E@S");
  if (done != nullptr) *done = 'Y';
  return 4;
}
