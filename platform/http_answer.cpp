// What a service's callback has answered so far, for the records kept of each request.
#include "platform/etag.h"
#include "platform/http_internal.h"

// An answer its client already has goes out as a 304 without a body.
unsigned HttpService::ResponseCode(HttpRequest* request) {
  if (request == nullptr || !request->started) return 500;
  return HttpAnswerNotModified(request) ? 304 : HttpStatusCode(request->status);
}

uint64_t HttpService::ResponseBytes(HttpRequest* request) {
  if (request == nullptr || HttpAnswerNotModified(request)) return 0;
  return request->outLength;
}
