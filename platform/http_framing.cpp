// The framing rules of a request head: a request whose body length could be read in two
// ways (both Content-Length and Transfer-Encoding, several lengths, a length that is not
// a plain number, a header name that one reader would trim and another would not) could
// carry a second, smuggled request past a proxy in front of the daemon. Such a head is
// refused before any service sees it.
#include <microhttpd.h>

#include <strings.h>

#include <cctype>
#include <cstring>

#include "platform/http_internal.h"

namespace {

// Header names are tokens: letters, digits and "!#$%&'*+-.^_`|~".
bool isToken(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  for (const char* p = name; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (std::isalnum(c) == 0 && std::strchr("!#$%&'*+-.^_`|~", c) == nullptr) return false;
  }
  return true;
}

bool isDigits(const char* value) {
  if (value == nullptr || *value == '\0') return false;
  for (const char* p = value; *p != '\0'; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

struct HeadScan {
  int lengths = 0;             // Content-Length headers
  int encodings = 0;           // Transfer-Encoding headers
  const char* fault = nullptr;  // the first fault found
};

MHD_Result scanHeader(void* context, MHD_ValueKind, const char* name, const char* value) {
  HeadScan* scan = static_cast<HeadScan*>(context);
  if (!isToken(name)) {
    scan->fault = "a header name that is not a token";
    return MHD_NO;
  }
  if (strcasecmp(name, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) {
    ++scan->lengths;
    if (!isDigits(value)) {
      scan->fault = "a Content-Length that is not a number";
      return MHD_NO;
    }
  } else if (strcasecmp(name, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0) {
    ++scan->encodings;
  }
  return MHD_YES;
}

}  // namespace

const char* HttpFramingFault(MHD_Connection* connection) {
  HeadScan scan;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &scanHeader, &scan);
  if (scan.fault != nullptr) return scan.fault;
  if (scan.lengths > 1) return "more than one Content-Length";
  if (scan.encodings > 1) return "more than one Transfer-Encoding";
  if (scan.lengths > 0 && scan.encodings > 0) return "both Content-Length and Transfer-Encoding";
  return nullptr;
}
