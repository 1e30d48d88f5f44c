// Exported entries of the gateway. Not built yet: wgxstart and wgxstop return at once
// (0, nothing started) and startServerThread does nothing.
#include "platform/trace.h"

WGX_TRACE_UNIT("ssrv");

extern "C" __attribute__((visibility("default"))) int wgxstart(void* /*block*/) {
  WGX_TRACE_ERROR("The websql gateway is not available in this build; nothing started.\n");
  return 0;
}

extern "C" __attribute__((visibility("default"))) int wgxstop(void* /*block*/) {
  return 0;
}

extern "C" __attribute__((visibility("default"))) void startServerThread() {
  WGX_TRACE_ERROR("The websql gateway is not available in this build; no server thread.\n");
}
