// Per-request operations of the HTTP service library: request header values, body reads,
// the response head and body, and the numbering of statuses, media codes and headers.
#include <microhttpd.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "platform/etag.h"
#include "platform/http_internal.h"
#include "platform/status.h"
#include "platform/trace.h"

// Tables turn the library's own numbers into HTTP ones, and the methods act on one HttpRequest
// that carries the state between calls. An answer goes in order: Response sets `started`,
// CreateEntity needs it and sets `entity`, and Put and PutOwned need that; a call out of order
// gets WSQL_ST_INVALID. Body bytes go to the answer's tag first, then either to the coder or into
// `out` and `outParts`. Reading the request's body is separate: OpenEntity rewinds it and Get
// moves `bodyOffset` on.
WGX_TRACE_UNIT("http");

// A status without a case here goes out as 500, so a new status needs its own line.
unsigned HttpStatusCode(uint32_t status) {
  switch (status) {
    case HTTP_STATUS_OK: return MHD_HTTP_OK;
    case HTTP_STATUS_BAD_REQUEST: return MHD_HTTP_BAD_REQUEST;
    case HTTP_STATUS_UNAUTHORIZED: return MHD_HTTP_UNAUTHORIZED;
    case HTTP_STATUS_NOT_FOUND: return MHD_HTTP_NOT_FOUND;
    case HTTP_STATUS_UNAVAILABLE: return MHD_HTTP_SERVICE_UNAVAILABLE;
    case HTTP_STATUS_NOT_MODIFIED: return MHD_HTTP_NOT_MODIFIED;
    default: return MHD_HTTP_INTERNAL_SERVER_ERROR;
  }
}

const char* HttpContentType(uint32_t media) {
  switch (media) {
    case HTTP_MEDIA_TEXT: return "text/plain";
    case HTTP_MEDIA_HTML: return "text/html";
    case HTTP_MEDIA_CSS: return "text/css";
    // Every XML answer is written in UTF-8 (the declaration says so too); the charset
    // keeps clients from guessing another one for text/xml.
    case HTTP_MEDIA_XML: return "text/xml; charset=utf-8";
    case HTTP_MEDIA_PDF: return "application/pdf";
    case HTTP_MEDIA_JSON: return "application/json";  // UTF-8 by definition
    case HTTP_MEDIA_CSV: return "text/csv; charset=utf-8";
    default: return "application/octet-stream";
  }
}

const char* HttpHeaderName(uint32_t number) {
  switch (number) {
    case HTTP_HEADER_LAST_MODIFIED: return MHD_HTTP_HEADER_LAST_MODIFIED;
    case HTTP_HEADER_CACHE: return MHD_HTTP_HEADER_CACHE_CONTROL;
    default: return nullptr;
  }
}

void* HttpService::UserData(HttpRequest* request) { return request ? request->userData : nullptr; }

// The result is never null: an unknown number gives "", just as an empty value does. The pointer
// leads into the request's own string and holds only while that string is unchanged.
const char* HttpService::HeaderValue(HttpRequest* request, uint32_t number) {
  if (request == nullptr) return "";
  switch (number) {
    case HTTP_HEADER_PATH_INFO: return request->path.c_str();
    case HTTP_HEADER_QUERY_STRING: return request->query.c_str();
    case HTTP_HEADER_METHOD: return request->method.c_str();
    case HTTP_HEADER_CLIENT: return request->client.c_str();
    case HTTP_HEADER_PROTOCOL: return request->protocol.c_str();
    default: return "";
  }
}

const char* HttpService::HeaderByName(HttpRequest* request, const char* name) {
  if (request == nullptr || name == nullptr || request->connection == nullptr) return "";
  WGX_TRACE_ENTRY;
  const char* value = MHD_lookup_connection_value(request->connection, MHD_HEADER_KIND, name);
  if (value == nullptr) value = "";
  // The level is tested first so that the masked copy of the value is built only when it will be
  // traced.
  if (WGX_TRACING(TRC_DETAIL))
    TracePrintf(&sTraceUnit, __LINE__, "Header %s is <%s>\n", name, TraceMaskHeader(name, value).c_str());
  return value;
}

// Accepted once per request. Headers that have no name here or no value are skipped and do not
// fail the call.
int HttpService::Response(HttpRequest* request, uint32_t status, uint32_t count, const HttpHeader* headers) {
  WGX_TRACE_ENTRY;
  if (request == nullptr || request->started) return WSQL_ST_INVALID;
  request->started = true;
  request->status = status;
  for (uint32_t i = 0; headers != nullptr && i < count; ++i) {
    // This number is no header to send: its value starts the answer's tag. A failure there is
    // traced and the answer goes on.
    if (headers[i].number == HTTP_HEADER_ETAG_SCOPE && headers[i].value != nullptr) {
      if (HttpAnswerTagBegin(request, headers[i].value, strnlen(headers[i].value, headers[i].length)) != 0)
        WGX_TRACE(TRC_ERROR, "No storage for the answer's tag: it goes without one\n");
      continue;
    }
    const char* name = HttpHeaderName(headers[i].number);
    if (name == nullptr || headers[i].value == nullptr) {
      WGX_TRACE(TRC_DETAIL, "Response header %u ignored\n", headers[i].number);
      continue;
    }
    // `length` is an upper bound and a NUL ends the value sooner, so the value needs no
    // terminator: "no-cache" with length 2 is stored as "no".
    request->headers.emplace_back(name, std::string(headers[i].value, strnlen(headers[i].value, headers[i].length)));
  }
  return 0;
}

int HttpService::CreateEntity(HttpRequest* request, uint32_t media, uint32_t length) {
  if (request == nullptr || !request->started || request->entity) return WSQL_ST_INVALID;
  request->entity = true;
  request->media = media;
  // The length only sizes the buffer in advance. With 0 nothing is reserved, and Put grows the
  // buffer as needed.
  if (length > 0 && request->outCapacity < length) {
    // The result is kept apart because a failed realloc leaves the old block valid and still owned
    // by the request.
    char* grown = static_cast<char*>(realloc(request->out, length));
    if (grown == nullptr) return WSQL_ST_NO_STORAGE;
    request->out = grown;
    request->outCapacity = length;
  }
  return HttpAnswerBegin(request);
}

int HttpService::Put(HttpRequest* request, const void* data, uint32_t length) {
  if (request == nullptr || !request->entity) return WSQL_ST_INVALID;
  if (length == 0) return 0;
  // The tag takes the bytes as the caller gave them, before any coding.
  HttpAnswerTagAdd(request, data, length);
  if (HttpAnswerCoding(request)) return HttpAnswerCode(request, data, length);
  if (request->outLength + length > request->outCapacity) {
    // Doubling keeps the number of copies low over many small puts. With 4000 bytes held in 4096
    // and 5000 more to come, 9000 are needed: 8192 is too small, so 16384 is taken.
    size_t capacity = request->outCapacity ? request->outCapacity : 4096;
    while (capacity < request->outLength + length) capacity *= 2;
    char* grown = static_cast<char*>(realloc(request->out, capacity));
    if (grown == nullptr) return WSQL_ST_NO_STORAGE;
    request->out = grown;
    request->outCapacity = capacity;
  }
  memcpy(request->out + request->outLength, data, length);
  request->outLength += length;
  return HttpAnswerPlain(request, length);
}

// Takes over `data`, which must come from malloc, whatever the result: the caller must not free or
// use it afterwards, even on an error.
int HttpService::PutOwned(HttpRequest* request, char* data, size_t length) {
  if (request == nullptr || !request->entity) {
    free(data);
    return WSQL_ST_INVALID;
  }
  if (length == 0) {
    free(data);
    return 0;
  }
  HttpAnswerTagAdd(request, data, length);
  if (HttpAnswerCoding(request)) return HttpAnswerCodeOwned(request, data, length);  // coded at once
  try {
    // Room for two pieces, the earlier puts and this body, is made before anything changes hands,
    // so neither emplace_back below has to allocate.
    request->outParts.reserve(request->outParts.size() + 2);
  } catch (const std::bad_alloc&) {
    free(data);
    return WSQL_ST_NO_STORAGE;
  }
  // What was put so far goes before the body taken over; later puts start a new piece.
  if (request->outLength > 0) {
    request->outParts.emplace_back(request->out, request->outLength);
    // The piece now holds this block. Were `out` kept, a later Put would write into it or realloc
    // it away.
    request->out = nullptr;
    request->outLength = 0;
    request->outCapacity = 0;
  }
  request->outParts.emplace_back(data, length);
  return HttpAnswerPlain(request, length);
}

int HttpService::ActivityOptions(HttpRequest* request, uint32_t option, const uint32_t* set, uint32_t* get) {
  if (request == nullptr || option != HTTP_OPTION_CONNECTION) return WSQL_ST_INVALID;
  // Set comes before get, so a call with both reads back the new value. This replaces the options,
  // while AddConnectionOptions adds bits to them.
  if (set != nullptr) request->options = *set;
  if (get != nullptr) *get = request->options;
  return 0;
}

void HttpService::AddConnectionOptions(HttpRequest* request, uint32_t flags) {
  if (request != nullptr) request->options |= flags;
}

int HttpService::OpenEntity(HttpRequest* request, uint32_t* entity, uint32_t* length) {
  if (request == nullptr || entity == nullptr || length == nullptr) return WSQL_ST_INVALID;
  request->entityOpened = true;
  request->bodyOffset = 0;
  *entity = 1;
  *length = static_cast<uint32_t>(request->body.size());
  return 0;
}

// `count` is the buffer's size on entry and the bytes copied on return. The end of the body is a
// count of 0, not an error: 10 bytes read with a buffer of 4 give 4, 4, 2 and 0.
int HttpService::Get(HttpRequest* request, void* buffer, uint32_t* count) {
  if (request == nullptr || buffer == nullptr || count == nullptr || !request->entityOpened) return WSQL_ST_INVALID;
  // Cannot wrap below zero: the offset grows by no more than what is left.
  size_t left = request->body.size() - request->bodyOffset;
  size_t n = *count < left ? *count : left;
  memcpy(buffer, request->body.data() + request->bodyOffset, n);
  request->bodyOffset += n;
  *count = static_cast<uint32_t>(n);
  return 0;
}

// Does not block. When there is no connection or the socket cannot be asked, the client counts as
// still there.
bool HttpService::ClientGone(HttpRequest* request) {
  if (request == nullptr || request->connection == nullptr) return false;
  const MHD_ConnectionInfo* info = MHD_get_connection_info(request->connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info == nullptr || info->connect_fd < 0) return false;
  // The daemon does not watch a connection while its callback runs: the socket is asked.
  pollfd watch{info->connect_fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
  if (poll(&watch, 1, 0) <= 0) return false;
  if (watch.revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL)) return true;
  if ((watch.revents & POLLIN) == 0) return false;
  char byte = 0;
  // Readable can mean data or the end of the stream, and only the latter gives 0. Peeking leaves
  // the byte in the socket for the daemon to read.
  return recv(info->connect_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}
