// What a service's callback has answered so far, for the records kept of each request.
#include "platform/http_internal.h"

unsigned HttpService::ResponseCode(HttpRequest* request) {
  if (request == nullptr || !request->started) return 500;
  return HttpStatusCode(request->status);
}

uint64_t HttpService::ResponseBytes(HttpRequest* request) { return request ? request->outLength : 0; }
