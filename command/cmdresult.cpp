// The result-code text the command leaves in the host's buffer: the message number with its
// severity letter, a category letter and, where the message takes values, their count and
// the values, all separated by '@' (e.g. "005I@S@2@LIST@HP").
#include <cstdio>

#include "command/cmdstate.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("cmdresult");

namespace esl {

namespace {

const char* text(const char* value) { return value != nullptr ? value : ""; }

}  // namespace

void constructErrMsg(int code, char* buffer) {
  WGX_TRACE_ENTRY;
  if (buffer == nullptr) return;
  char* b = buffer;
  const size_t n = kCliHostBufferSize;
  b[0] = '\0';
  switch (code) {
    case ERR_NONE:
      if (listName != nullptr) {
        std::snprintf(b, n, "00%dI@S@2@%s@HP", 5, listName);
      } else {
        std::snprintf(b, n, "0%dI@S@1@%s", 10, text(listFileName));
      }
      break;
    case ERR_LIST_OR_FILE:
    case ERR_NOT_AUTHORIZED:
    case ERR_AFFINITY:
    case ERR_NO_NAMES:
    case ERR_FILE_DEFINITION:
    case ERR_LIST_EMPTY:
      std::snprintf(b, n, "00%dE@S", code);
      break;
    case ERR_LIST_MISSING:
      std::snprintf(b, n, "00%dE@S@2@%s@HP", 6, text(listName));
      break;
    case ERR_FORCE_WITH_FILE:
      std::snprintf(b, n, "0%dE@S", 11);
      break;
    case ERR_NOT_CONFIRMED:
      std::snprintf(b, n, "0%dE@S@1@%s", 12, text(listName));
      break;
    case ERR_FILE_PARSE:
      std::snprintf(b, n, "0%dE@C@1@%s", 13, text(listFileName));
      break;
    case ERR_QUERY:
      std::snprintf(b, n, "0%dE@C", 14);
      break;
    case ERR_FILE_OPEN:
      std::snprintf(b, n, "0%dE@C@1@%s", 11, text(listFileName));
      break;
    case ERR_TEMP_FILE:
      std::snprintf(b, n, "0%dE@C", 13);
      break;
    case ERR_FILE_EMPTY:
      std::snprintf(b, n, "0%dE@C@1@%s", 21, text(listFileName));
      break;
    case ERR_ALREADY_MEMBER:
    case ERR_NOT_MEMBER:
    case ERR_NONE_ON_HUB:
    case ERR_SOME_NOT_ON_HUB:
      break;  // the command showed its message already
    default:
      std::snprintf(b, n, "0%dE@S", 99);
      break;
  }
  WGX_TRACE(TRC_STATE, "Result code text for errCode %d: [%s]", code, b);
}

}  // namespace esl
