// Entity tags of answers and conditional GET: a service that marks its answer with a scope
// (Response with HTTP_HEADER_ETAG_SCOPE) gets a strong ETag made from that scope, the
// answer's body bytes as the service wrote them and the content coding they go in, and a
// GET or HEAD whose If-None-Match names that tag (or is "*") is answered 304 Not Modified
// with no body, the same ETag, and the Cache-Control and Vary the 200 would have had.
//
// The tag is a keyed BLAKE2b digest (128 bits, 32 hex digits in quotes) under a key made at
// random for the process: equal bytes of another scope or another coding give another tag,
// and nobody can confirm a guess at an answer's content from its tag alone. Tags do not
// outlive the process: after a restart the first read is answered 200 again. The body is
// digested as it is written, so the tag costs no copy of the answer.
#ifndef WEBSQL_PLATFORM_ETAG_H
#define WEBSQL_PLATFORM_ETAG_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct HttpRequest;

// The strong tag ("..." with 32 hex digits) of `scope`, `coding` ("" for none) and the body
// `pieces` in order (the tag an answer gets); the empty text when no digest can be made.
std::string HttpStrongTag(const std::string& scope, const std::string& coding,
                          const std::vector<std::pair<const char*, size_t>>& pieces);

// True when an If-None-Match value names `tag` by the weak comparison (W/"x" names "x"),
// or is "*" alone. Tags are read in order up to the first malformed one (which ends the
// list unmatched); linear in the length of the value.
bool HttpTagListMatches(const char* ifNoneMatch, const std::string& tag);

// From the request unit. Begin: the answer is to be tagged with `scope` (`length` bytes);
// 0, or 7 (the answer then goes without a tag). Add: `length` body bytes were written.
[[nodiscard]] int HttpAnswerTagBegin(HttpRequest* request, const char* scope, size_t length);
void HttpAnswerTagAdd(HttpRequest* request, const void* data, size_t length);

// True when the answer written so far is tagged, is a 200 to a GET or HEAD, and the
// request's If-None-Match names its tag: it goes out as a 304 (what the records of the
// request count).
bool HttpAnswerNotModified(HttpRequest* request);

// From the daemon, once the callback has returned and before HttpAnswerFinish: a tagged 200
// gets its ETag header; a 304 (HttpAnswerNotModified) drops its body and its coder, and
// keeps Vary: Accept-Encoding when the 200 would have been coded. 0 or 7.
[[nodiscard]] int HttpAnswerValidate(HttpRequest* request);

#endif
