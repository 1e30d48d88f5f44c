// The request registry: every live request under its alias (its handle), the places of
// persisted requests, and the expiry thread that ends persisted requests left unused.
//
// A request registers when it is made and leaves when it is destroyed, on whichever thread
// serves it. The registry is split into shards by alias, each a list under a shard lock
// (recursive: a scan deletes requests, whose destruction leaves the shard, while it holds
// the lock). The shard lock serialises the lookups, the expiry scan, the completion
// routine and terminate for the requests of its shard; lock order: a shard lock, then a
// request's completion-event mutex, then the data-server requests' locks. The places'
// mutex is taken last (under a shard lock by a destructor), with no lock taken after it.
//
// Statuses: initialize 0 or the thread creation's status; reservePlace 0, 6 (the user holds
// WGX_MAX_PERSISTED_PER_USER places, default 200) or 7 (WGX_MAX_PERSISTED in all, default
// 2000); terminate 0.
#ifndef WEBSQL_REQUESTS_REQ_REGISTRY_H
#define WEBSQL_REQUESTS_REQ_REGISTRY_H

#include <cstdint>
#include <string>

class WSQL_Request;
class WSQL_HttpServer;

class WSQL_RequestRegistry {
 public:
  // Creates the shards and starts the expiry thread (the interval from
  // WGX_REQUEST_EXPIRY, default 3600 seconds); 0 when it runs already.
  [[nodiscard]] static int initialize();
  // Stops the expiry thread, cancels waiting requests, deletes inactive persisted ones and
  // gives running ones 10 seconds; the shards end when no request is left. Always 0.
  static int terminate();
  // The expiry thread's body: a scan every 60 seconds until terminate posts the timer.
  static void* expiryThread(void* unused);
  // One expiry scan as of `now` (seconds): deletes expired inactive persisted requests and
  // cancels expired asynchronous ones whose thread waits. The number deleted.
  static int scanExpired(int64_t now);
  // See WSQL_Request::locateRequest.
  static WSQL_Request* locate(uint32_t alias, WSQL_HttpServer* server, const char* userId);
  // Completion routine of asynchronous data-server requests; `request` carries the alias.
  static void complete(long status, void* request);
  static uint32_t registered();
  static uint32_t persistedPlaces();
  static int32_t expiryInterval();

  // Registers `request` under a new alias: the alias, or 0 when the request could not be
  // registered (no alias, or no storage for its place in the shard; it is then in no
  // shard and found by no alias).
  static uint32_t add(WSQL_Request* request);
  // Unregisters the request of `alias` (0: none): after this nothing can reach it.
  static void remove(WSQL_Request* request, uint32_t alias);
  // Takes / gives back one place of a persisted request for `user`.
  [[nodiscard]] static int reservePlace(const std::string& user);
  static void releasePlace(const std::string& user);
  // Wakes terminate, which waits for a cancelled request to end.
  static void requestEnded();
};

#endif
