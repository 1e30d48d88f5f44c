// The caches' auxiliary queries.
#include "requests/cache_query.h"

#include "platform/trace.h"

// Runs one statement as an auxiliary request and turns its rows into a list of cache objects.
WGX_TRACE_UNIT("cache_query");

LinkedList* WSQL_CacheQuery(WSQL_Hub* hub, const std::string& sql, WSQL_Request::ResultsType type, char* buffer,
                            int size, bool* started) {
  WGX_TRACE_ENTRY;
  WSQL_Request request(hub, nullptr);
  LinkedList* list = nullptr;
  int status = request.InitializeAuxReq(sql.c_str());
  if (status == 0) status = request.Start();
  // A null list can also mean no rows, so lookupNode needs this flag to recognise a failed start.
  if (started != nullptr) *started = status == 0;
  if (status == 0) list = request.GetResults(type, buffer, size);
  else WGX_TRACE(TRC_ERROR, "Cache query did not start, status %d: %s", status, sql.c_str());
  (void)request.Done(status);  // always 0
  return list;
}
