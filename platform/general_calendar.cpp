// Calendar breakdown of the current time or of a count of seconds since the epoch.
#include <time.h>

#include <chrono>
#include <limits>

#include "platform/general.h"
#include "platform/status.h"
#include "platform/trace.h"

// Turns a count of seconds into calendar fields through the reentrant localtime_r or gmtime_r.
// Both public functions end in Breakdown, which writes the output only after its checks have
// passed, so a failed call leaves the caller's structure as it was.
WGX_TRACE_UNIT("cal");

namespace {

int Breakdown(long long seconds, int millisecond, CalendarTime* out, bool local) {
  if (out == nullptr) return WSQL_ST_FAULT;
  if (seconds < static_cast<long long>(std::numeric_limits<time_t>::min()) ||
      seconds > static_cast<long long>(std::numeric_limits<time_t>::max())) {
    WGX_TRACE_ERROR("time %lld is out of range", seconds);
    return WSQL_ST_FAULT;
  }
  time_t when = static_cast<time_t>(seconds);
  struct tm parts {};
  if ((local ? localtime_r(&when, &parts) : gmtime_r(&when, &parts)) == nullptr) {
    WGX_TRACE_ERROR("time %lld cannot be broken down", seconds);
    return WSQL_ST_FAULT;
  }
  // struct tm counts years from 1900 and months from 0; its weekday already has Sunday as 0.
  out->year = parts.tm_year + 1900;
  out->month = parts.tm_mon + 1;
  out->day = parts.tm_mday;
  out->hour = parts.tm_hour;
  out->minute = parts.tm_min;
  out->second = parts.tm_sec;
  out->millisecond = millisecond;
  out->weekday = parts.tm_wday;
  return 0;
}

}  // namespace

int CalendarNow(CalendarTime* out, bool local) {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  long long seconds = ms / 1000;
  int millisecond = static_cast<int>(ms % 1000);
  // Division truncates toward zero, so a clock before the epoch gives a negative remainder.
  // Borrowing one second keeps milliseconds in 0-999: -1500 ms splits into -1 and -500, which
  // become -2 and 500.
  if (millisecond < 0) {
    millisecond += 1000;
    --seconds;
  }
  return Breakdown(seconds, millisecond, out, local);
}

int CalendarBreakdown(long long seconds, CalendarTime* out, bool local) {
  return Breakdown(seconds, 0, out, local);
}
