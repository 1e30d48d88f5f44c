// The request record: clearing it and filling its fixed 16-byte text areas with bounds.
#include "requests/prs_record.h"

#include <cstring>

#include "platform/trace.h"

WGX_TRACE_UNIT("prs_record");

void WSQL_ClearRequest(WSQL_Request_t* record) { std::memset(record, 0, sizeof(*record)); }

int WSQL_SetFixedText(char (&area)[WSQL_FIXED_TEXT], const char* text, long length) {
  std::memset(area, 0, sizeof(area));
  if (text == nullptr) return 0;
  size_t size = 0;
  if (length < 0) {
    // Look at no more than one character past the area to learn whether the text fits.
    while (size <= sizeof(area) && text[size] != '\0') ++size;
  } else {
    size = static_cast<size_t>(length);
    const void* end = std::memchr(text, '\0', size);
    if (end != nullptr) size = static_cast<size_t>(static_cast<const char*>(end) - text);
  }
  if (size > sizeof(area)) return -1;
  std::memcpy(area, text, size);
  return 0;
}

char* WSQL_FixedText(const char (&area)[WSQL_FIXED_TEXT], char* out) {
  size_t size = 0;
  while (size < sizeof(area) && area[size] != '\0') ++size;
  std::memcpy(out, area, size);
  out[size] = '\0';
  return out;
}
