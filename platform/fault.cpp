// Fault guard reporting: the error record written when a guarded region ends abnormally.
#include "platform/fault.h"

#include "platform/trace.h"

WGX_TRACE_UNIT("fault");

void FaultReport(const char* message, const char* what) {
  const char* text = message != nullptr ? message : "Abnormal end in a guarded region";
  if (what != nullptr && *what != '\0') {
    WGX_TRACE_ERROR("%s (%s)", text, what);
  } else {
    WGX_TRACE_ERROR("%s", text);
  }
}
