// The caches' own queries: a statement run as an auxiliary request of the hub, its rows
// turned into cache objects; and the literal form of a name inside those statements.
#ifndef WEBSQL_REQUESTS_CACHE_QUERY_H
#define WEBSQL_REQUESTS_CACHE_QUERY_H

#include <string>

#include "foundation/lst.h"
#include "requests/req.h"

class WSQL_Hub;

// Runs `sql` (a request of the hub without a server object) and returns GetResults of
// `type`, or null. *started, when given, tells whether the request started.
LinkedList* WSQL_CacheQuery(WSQL_Hub* hub, const std::string& sql, WSQL_Request::ResultsType type, char* buffer,
                            int size, bool* started);

#endif
