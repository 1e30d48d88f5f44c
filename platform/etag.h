// Entity tags of answers and conditional GET: a service that marks its answer with a scope
// (Response with HTTP_HEADER_ETAG_SCOPE) gets a strong ETag made from that scope, the
// answer's content coding and the exact body bytes sent, and a GET or HEAD whose
// If-None-Match names that tag (or "*") is answered 304 Not Modified with no body, the
// same ETag, and the Cache-Control and Vary the 200 would have had.
//
// The tag is a keyed BLAKE2b digest (128 bits, 32 hex digits in quotes) under a key made at
// random for the process: equal bytes of another scope or another coding give another tag,
// and nobody can confirm a guess at an answer's content from its tag alone. Tags do not
// outlive the process: after a restart the first read is answered 200 again.
#ifndef WEBSQL_PLATFORM_ETAG_H
#define WEBSQL_PLATFORM_ETAG_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct HttpRequest;

// The strong tag ("..." with 32 hex digits) of `scope`, `coding` ("" for none) and the body
// `pieces` in order; the empty text when the digest cannot be made.
std::string HttpStrongTag(const std::string& scope, const std::string& coding,
                          const std::vector<std::pair<const char*, size_t>>& pieces);

// True when an If-None-Match value names `tag` by the weak comparison (W/"x" names "x"),
// or is "*". Tags are read in order up to the first malformed one (which ends the list
// unmatched); linear in the length of the value.
bool HttpTagListMatches(const char* ifNoneMatch, const std::string& tag);

// From the daemon, once the body is final (after HttpAnswerFinish): a 200 whose service
// gave a scope gets its ETag header; when the request's If-None-Match matches, its body is
// dropped and its status becomes 304 (its Content-Encoding is dropped with the body). 0 or 7.
[[nodiscard]] int HttpAnswerValidate(HttpRequest* request);

#endif
