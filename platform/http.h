// HTTP service library: named services on one HTTP daemon per process, and the per-request
// operations of a service's callback (header values, body reads, response head and body).
//
// The daemon starts with the first New: address WGX_HTTP_ADDRESS (default 127.0.0.1), port
// WGX_HTTP_PORT (default 1920; 0 picks a free port), TLS when WGX_TLS_CERT and WGX_TLS_KEY
// name a certificate and key file (PEM). A request goes to the service whose name equals
// the first segment of its path (ignoring case), otherwise to the service with the empty
// name, otherwise it is answered 404. Its body is read fully before the callback runs, up
// to WGX_HTTP_MAX_BODY bytes (default 16 MiB; a larger body is answered 413). Callbacks run
// on the daemon's pool of WGX_HTTP_THREADS threads (default: one per core), so requests of
// one service and of different services run at the same time. WGX_HTTP_MAX_CONNECTIONS
// (default 1024) limits open connections, WGX_HTTP_MAX_PER_CLIENT (default 64) those of one
// client address, and WGX_HTTP_TIMEOUT (default 60 seconds) ends an idle one. A connection
// whose first request head is not complete within WGX_HTTP_HEADER_TIMEOUT seconds (default
// 10), or a later head within WGX_HTTP_TIMEOUT of the request before it, is closed. A head
// that frames its body in more than one way (Content-Length and Transfer-Encoding, either
// twice, a header name that is not a token) is answered 400 and its connection closed.
// The daemon stops when the last service has been deleted and its Listen returned.
//
// Statuses: 0 success; 5 no such service or request part; 6 invalid argument; 7 no
// storage; 8 the daemon cannot be started (address in use, bad TLS files, ...).
#ifndef WEBSQL_PLATFORM_HTTP_H
#define WEBSQL_PLATFORM_HTTP_H

#include <cstdint>
#include <string>

struct HttpRequest;  // one HTTP request, owned by the library; valid during its callback

// The callback of a service: runs once per request on a library thread; its result is
// traced, the response is what the callback wrote (500 when it wrote none).
using HttpCallback = uint32_t (*)(HttpRequest* request);

// Media codes of CreateEntity.
enum : uint32_t {
  HTTP_MEDIA_TEXT = 2,     // text/plain
  HTTP_MEDIA_HTML = 6,     // text/html
  HTTP_MEDIA_CSS = 16,     // text/css
  HTTP_MEDIA_XML = 17,     // text/xml; charset=utf-8
  HTTP_MEDIA_OTHER = 44,   // application/octet-stream
  HTTP_MEDIA_PDF = 60,     // application/pdf
  HTTP_MEDIA_JSON = 70,    // application/json
  HTTP_MEDIA_CSV = 71,     // text/csv; charset=utf-8
};

// Response statuses of Response: 0 is 200, these three 400, 401 (sent with a
// WWW-Authenticate header for HTTP Basic) and 404, any other non-zero 500.
enum : uint32_t {
  HTTP_STATUS_OK = 0,
  HTTP_STATUS_BAD_REQUEST = 0x7C4C8016,
  HTTP_STATUS_UNAUTHORIZED = 0x7C4C8017,
  HTTP_STATUS_NOT_FOUND = 0x7C4C8018,  // the file server's "not found" pages
  HTTP_STATUS_UNAVAILABLE = 0x7C4C8030,  // 503: the health page of a gateway that cannot serve
  HTTP_STATUS_NOT_MODIFIED = 0x7C4C8031,  // 304: set by the library only (platform/etag.h)
};

// Header numbers: request values read by HeaderValue, response headers written by Response.
enum : uint32_t {
  HTTP_HEADER_LAST_MODIFIED = 18,  // response: Last-Modified
  HTTP_HEADER_PATH_INFO = 46,      // request: the path, without the query string
  HTTP_HEADER_QUERY_STRING = 48,   // request: the text after "?", undecoded
  HTTP_HEADER_METHOD = 50,         // request: the method as sent ("GET", "POST", ...)
  HTTP_HEADER_CLIENT = 52,         // request: the client's address
  HTTP_HEADER_PROTOCOL = 53,       // request: the protocol of its request line ("HTTP/1.1")
  HTTP_HEADER_CACHE = 59,          // response: Cache-Control
  // response: no header itself; the answer gets an ETag made from this value (its scope:
  // what the answer is for, such as its user and query) and its bytes, and a matching
  // If-None-Match makes it a 304 (platform/etag.h).
  HTTP_HEADER_ETAG_SCOPE = 60,
};

// One extra response header.
struct HttpHeader {
  uint32_t number;    // header number (above)
  uint32_t length;    // length of value
  const char* value;  // not terminated necessarily; borrowed for the call
};

// Activity option 4 of a request: its connection word.
enum : uint32_t {
  HTTP_OPTION_CONNECTION = 4,
  HTTP_CONNECTION_BODY_READ = 0x1,   // the request body was taken by the service
  HTTP_CONNECTION_KEEP_ALIVE = 0x2,  // the connection may stay open after the response
};

class HttpService {
 public:
  virtual ~HttpService() = default;
  // Creates a service named `name` (may be empty: the fallback service) whose requests
  // go to `callback` with `userData`; starts the daemon when it is not running. *handle
  // gets the service's handle (never 0). Returns 0, 6 (null argument, name already
  // served), 7, 8 (the daemon cannot start).
  [[nodiscard]] static int New(uint32_t* handle, const char* name, HttpCallback callback, void* userData,
                               int reserved1, int reserved2);
  // Announces the service under its point name and title (null: no title): one line on
  // standard error with the address it is reached at. Returns 0 or 5.
  [[nodiscard]] static int PublishService(uint32_t handle, int reserved1, int reserved2, const char* title,
                                          int reserved3, const char* pointName, int reserved4);
  // Serves the service until Delete; returns once it is deleted and none of its requests
  // is still running: 0, or 5 for an unknown handle.
  [[nodiscard]] static int Listen(uint32_t handle, int reserved);
  // Ends the service: new requests no longer reach it and Listen returns. 0 or 5.
  [[nodiscard]] static int Delete(uint32_t handle);
  // Answers requests whose path is exactly `path` (for example "/health") with `callback`,
  // before any service is looked at, for the rest of the process (a later call for the same
  // path replaces the callback). Such a route needs no Listen and does not keep the daemon
  // running. Returns 0 or 6.
  [[nodiscard]] static int Route(const char* path, HttpCallback callback, void* userData);

  // Where a GET or HEAD of the bare root path "/" is redirected (302 with this Location)
  // while no service takes that path (none has the empty name); the caller gives a valid
  // URL path. Empty (the default): such a request is answered 404. Kept for the process.
  static void SetRootLocation(const std::string& location);

  // The port the daemon listens on, 0 when it is not running.
  static uint16_t Port();
  // "http://ADDRESS:PORT" (or https) of the running daemon, empty when not running.
  static std::string BaseAddress();

  // Per request (from inside its callback).
  static void* UserData(HttpRequest* request);
  // The value of a request header number (above), or of a request header by name
  // (HeaderByName, case-insensitive); the empty text when absent. Valid during the callback.
  static const char* HeaderValue(HttpRequest* request, uint32_t number);
  static const char* HeaderByName(HttpRequest* request, const char* name);
  // Starts the response with `status` and `count` extra headers. Returns 0, 6 when a
  // response was already started.
  [[nodiscard]] static int Response(HttpRequest* request, uint32_t status, uint32_t count, const HttpHeader* headers);
  // Opens the response body with a media code; length (0: not given) sizes the storage.
  [[nodiscard]] static int CreateEntity(HttpRequest* request, uint32_t media, uint32_t length);
  // Appends body bytes. Returns 0, 6 before CreateEntity, 7.
  [[nodiscard]] static int Put(HttpRequest* request, const void* data, uint32_t length);
  // Appends `length` body bytes without copying them: takes over `data` (C heap; freed
  // with free() in every case, by the request or the response that sends it). Returns 0,
  // 6 before CreateEntity, 7.
  [[nodiscard]] static int PutOwned(HttpRequest* request, char* data, size_t length);
  // Reads (*get) and/or writes (*set) activity option `option`; either may be null. 0 or 6.
  [[nodiscard]] static int ActivityOptions(HttpRequest* request, uint32_t option, const uint32_t* set, uint32_t* get);
  // Adds `flags` to the connection options (keep-alive, body read). Fails only without a
  // request, so callers holding one may drop it.
  static void AddConnectionOptions(HttpRequest* request, uint32_t flags);
  // Opens the request body: *entity a handle, *length its size. Returns 0.
  [[nodiscard]] static int OpenEntity(HttpRequest* request, uint32_t* entity, uint32_t* length);
  // Reads up to *count body bytes into buffer; *count becomes the number read. 0, or 6
  // before OpenEntity.
  [[nodiscard]] static int Get(HttpRequest* request, void* buffer, uint32_t* count);
  // What the callback has answered so far: the HTTP status code (500 when no response was
  // started) and the number of body bytes written.
  static unsigned ResponseCode(HttpRequest* request);
  static uint64_t ResponseBytes(HttpRequest* request);
  // True when the client of the request has closed or reset its connection (it can no
  // longer read an answer), so that a long callback may give up its work. Bytes of a
  // next request already sent keep the connection counted as present. Does not block.
  static bool ClientGone(HttpRequest* request);
};

#endif
