// The framing rules of a request head: a request whose body length could be read in two
// ways (both Content-Length and Transfer-Encoding, several lengths, a length that is not
// a plain number, a header name that one reader would trim and another would not) could
// carry a second, smuggled request past a proxy in front of the daemon. Such a head is
// refused before any service sees it. So is a transfer coding other than chunked alone:
// the daemon would read such a body until the connection ends, and the client, waiting
// for its answer, would wait for the idle time-out.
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
  const char* encoding = nullptr;  // the value of the (last) Transfer-Encoding
  const char* fault = nullptr;  // the first fault found
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// How a Transfer-Encoding value frames the body: 0 for "chunked" alone (in any case: what the
// daemon reads as chunked), 501 when codings the daemon does not decode come before a final
// chunked, 400 for anything else (nothing but the connection's end would end the body).
unsigned encodingStatus(const char* value) {
  if (strcasecmp(value, "chunked") == 0) return 0;
  const char* end = value + std::strlen(value);
  while (end > value && isBlank(end[-1])) --end;
  const char* last = end;
  while (last > value && last[-1] != ',') --last;
  if (last == value) return MHD_HTTP_BAD_REQUEST;  // one coding, not chunked
  while (last < end && isBlank(*last)) ++last;
  return end - last == 7 && strncasecmp(last, "chunked", 7) == 0 ? MHD_HTTP_NOT_IMPLEMENTED : MHD_HTTP_BAD_REQUEST;
}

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
    scan->encoding = value != nullptr ? value : "";
  }
  return MHD_YES;
}

}  // namespace

const char* HttpFramingFault(MHD_Connection* connection, unsigned* code) {
  HeadScan scan;
  *code = MHD_HTTP_BAD_REQUEST;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &scanHeader, &scan);
  if (scan.fault != nullptr) return scan.fault;
  if (scan.lengths > 1) return "more than one Content-Length";
  if (scan.encodings > 1) return "more than one Transfer-Encoding";
  if (scan.lengths > 0 && scan.encodings > 0) return "both Content-Length and Transfer-Encoding";
  if (scan.encoding != nullptr) {
    unsigned status = encodingStatus(scan.encoding);
    if (status == MHD_HTTP_BAD_REQUEST) return "a Transfer-Encoding whose last coding is not chunked";
    if (status != 0) {
      *code = status;
      return "a Transfer-Encoding with codings before chunked";
    }
  }
  return nullptr;
}
