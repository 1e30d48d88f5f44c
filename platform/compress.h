// Content coding of answers: which coding a request's Accept-Encoding allows, and the
// streaming zlib coder that compresses an answer's body as it is written.
//
// An answer is compressed when its client accepts gzip or deflate, its media is text
// (plain, HTML, CSS, XML: the file server's images, PDF and already compressed files go
// as octet-stream or PDF and are left alone), it is no answer to HEAD, its status has a
// body (not 204 or 304), and its body reaches WGX_GZIP_MIN_BYTES bytes (default 1024).
// The bytes below the threshold are kept as written; once it is reached they are coded,
// and every later write is coded as it arrives, so the answer never exists uncoded as a
// whole. WGX_GZIP_LEVEL (default 1, 1 fastest ... 9 smallest, 0 off) is zlib's level: for
// answers made per request the fastest level comes close to the default level's size at
// about half its CPU. A coded answer holds zlib's state (about 300 KiB) only while its
// callback writes it; the state is freed when the answer is queued.
// A compressed answer carries Content-Encoding and Vary: Accept-Encoding; its length is
// that of the coded body. An answer to a request without Accept-Encoding is unchanged.
#ifndef WEBSQL_PLATFORM_COMPRESS_H
#define WEBSQL_PLATFORM_COMPRESS_H

#include <cstddef>
#include <cstdint>

struct HttpRequest;

// Content codings an answer may go in.
enum HttpCoding : int {
  HTTP_CODING_IDENTITY = 0,
  HTTP_CODING_GZIP = 1,     // RFC 1952 framing
  HTTP_CODING_DEFLATE = 2,  // RFC 1950 (zlib) framing, as HTTP's "deflate" is
};

// The coding an Accept-Encoding value (null or empty: none sent) lets an answer take: the
// one of gzip (x-gzip) and deflate with the higher quality, gzip on a tie; a coding not
// named takes the quality of "*"; quality 0, or a quality that is no valid qvalue, refuses
// it. Identity when neither is acceptable. Linear in the length of the value.
HttpCoding HttpAcceptedCoding(const char* value);

// The coding state of one answer (compress.cpp); freed with its request.
struct HttpAnswerCoder;
struct HttpAnswerCoderFree {
  void operator()(HttpAnswerCoder* coder) const;
};

// From the request unit. Begin: the body is opened with the request's media and status;
// decides whether it may be coded (a coder is attached) and is 0 or 7. Plain: `length`
// bytes were just added uncoded to the request's body; starts coding once the threshold
// is reached (what was written so far is coded and freed). Coding: true when later writes
// go to Code. Code: compresses `length` bytes into the body: 0 or 7 (8 a zlib fault).
[[nodiscard]] int HttpAnswerBegin(HttpRequest* request);
[[nodiscard]] int HttpAnswerPlain(HttpRequest* request, size_t length);
bool HttpAnswerCoding(const HttpRequest* request);
// The coding later writes go in: that of a started coder, else identity.
HttpCoding HttpAnswerCodingOf(const HttpRequest* request);
[[nodiscard]] int HttpAnswerCode(HttpRequest* request, const void* data, size_t length);
// CodeOwned: as Code for a body taken over (C heap, freed in every case); a large one is
// coded in its own storage, which then holds the coded bytes.
[[nodiscard]] int HttpAnswerCodeOwned(HttpRequest* request, char* data, size_t length);
// From the daemon, once the callback has returned and before the answer is queued: ends
// the coded stream and adds Content-Encoding and Vary to the answer's headers. 0, 7, 8.
[[nodiscard]] int HttpAnswerFinish(HttpRequest* request);

#endif
