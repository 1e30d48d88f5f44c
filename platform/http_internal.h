// Internal records of the HTTP service library, shared by its daemon and request units.
#ifndef WEBSQL_PLATFORM_HTTP_INTERNAL_H
#define WEBSQL_PLATFORM_HTTP_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/compress.h"
#include "platform/http.h"

struct MHD_Connection;
struct HttpAnswerTagger;  // etag.cpp
struct HttpAnswerTaggerFree {
  void operator()(HttpAnswerTagger* tagger) const;
};
struct HttpServiceRecord;

// One request from the first header to the completion notice.
struct HttpRequest {
  MHD_Connection* connection = nullptr;   // borrowed from the daemon
  std::string method;                     // as sent
  std::string path;                       // path part of the URI
  std::string query;                      // text after "?", undecoded
  std::string client;                     // client address text
  std::string protocol;                   // protocol of the request line ("HTTP/1.1")
  std::string body;                       // the request body, read fully
  bool tooLarge = false;                  // the body passed the limit
  HttpServiceRecord* service = nullptr;   // routed service (its inflight count is held)
  void* userData = nullptr;               // the service's user data
  size_t bodyOffset = 0;                  // next body byte Get gives
  bool entityOpened = false;              // OpenEntity was called
  uint32_t options = 0;                   // activity option 4
  // Response.
  bool started = false;                   // Response was called
  bool entity = false;                    // CreateEntity was called
  uint32_t status = 0;                    // status given to Response
  uint32_t media = 0;                     // media code
  std::vector<std::pair<std::string, std::string>> headers;  // extra response headers
  char* out = nullptr;                    // body (malloc), handed to the daemon's response
  size_t outLength = 0;                   // bytes in out
  size_t outCapacity = 0;                 // size of out
  // The body before out when PutOwned took bodies over: pieces (malloc) in order, each
  // freed with the request or handed to the daemon's response with out.
  std::vector<std::pair<char*, size_t>> outParts;
  // The content coding of the body when its client accepts one (compress.h); null: plain.
  std::unique_ptr<HttpAnswerCoder, HttpAnswerCoderFree> coder;
  std::string scratch;                    // HeaderByName's value storage
  // The digest of the body so far when the service gave an ETag scope (etag.h); null: none.
  std::unique_ptr<HttpAnswerTagger, HttpAnswerTaggerFree> tagger;
};

// TLS of the daemon (http_tls.cpp). HttpLoadTls reads the certificate and key files of
// WGX_TLS_CERT / WGX_TLS_KEY into *cert and *key: 0 with both empty when neither is set
// (plain HTTP), 0 with both filled when they are a certificate and its key; 8 with the
// reason in *message when only one is set, a file cannot be read, the key does not match
// the certificate, or they are no PEM certificate and key.
[[nodiscard]] int HttpLoadTls(const std::string& certFile, const std::string& keyFile, std::string* cert,
                              std::string* key, std::string* message);
// The protocol versions offered: TLS 1.2 and 1.3, nothing older; AEAD ciphers only.
extern const char* const HTTP_TLS_PRIORITIES;

// The HTTP status code of a response status.
unsigned HttpStatusCode(uint32_t status);
// The content type of a media code.
const char* HttpContentType(uint32_t media);
// The response header name of a header number, or null for an unknown number.
const char* HttpHeaderName(uint32_t number);

// Null when the head of the connection's current request frames its body one way only;
// otherwise what is wrong with it (a fixed text, for the trace) and in *code the status to
// answer: 400 for both Content-Length and Transfer-Encoding, more than one of either, a
// Content-Length that is not a plain number, a header name that is not a token (a blank
// before the colon, for example), or a Transfer-Encoding whose last coding is not chunked
// (its body would end only with the connection); 501 for codings before chunked, which the
// daemon does not decode. Call from the access handler, once the head is complete.
const char* HttpFramingFault(MHD_Connection* connection, unsigned* code);

// The connection watch (http_watch.cpp). A connection whose request head is not complete
// in time is shut down, however busy its client keeps it: the first head of a connection
// has `firstHeadSeconds` from the connection's start, each later one `nextHeadSeconds` from
// the end of the request before it, not counting the time the daemon thread that serves the
// connection spends in callbacks (the connection is not read then). A new connection past
// `perClient` connections of its client address in use is shut down at once (one the
// daemon is closing after its answer, or that its client closed, is not in use). While the
// daemon holds `connections` and new clients wait to be accepted, the connection idle
// longest (a second at least, waiting for a request head with nothing to read) is shut down
// to make room, and counted in the metrics. Set before the daemon starts.
void HttpWatchSettings(long firstHeadSeconds, long nextHeadSeconds, long connections, long perClient);
// The daemon's listening socket (-1: none, before the daemon stops), whose waiting clients
// the watch makes room for.
void HttpWatchListening(int fd);
// From the daemon's connection notices, on the daemon thread that serves the connection:
// the watch of a connection starts (the record is put in *socketContext; when it cannot be
// made the connection is shut down) and ends (the record is freed). The end must be told
// before the daemon closes the socket.
void HttpWatchStarted(MHD_Connection* connection, void** socketContext);
void HttpWatchClosed(void** socketContext);
// The head of the connection's current request is complete (first access-handler call).
void HttpWatchHeadComplete(MHD_Connection* connection);
// The connection's current request has ended; it now awaits the next head.
void HttpWatchRequestDone(MHD_Connection* connection);
// The answer queued on the connection closes it.
void HttpWatchClosing(MHD_Connection* connection);
// The calling daemon thread begins and ends a request's callback.
void HttpWatchCallbackBegins();
void HttpWatchCallbackEnds();

#endif
