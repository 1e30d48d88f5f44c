// The caches' own queries: a statement run as an auxiliary request of the hub, its rows
// turned into cache objects; and the literal form of a name inside those statements.
#ifndef WEBSQL_REQUESTS_CACHE_QUERY_H
#define WEBSQL_REQUESTS_CACHE_QUERY_H

#include <string>

#include "foundation/lst.h"
#include "requests/req.h"

class WSQL_Hub;
class DS_SQLSelect;

// Runs `sql` (a request of the hub without a server object) and returns GetResults of
// `type`, or null. *started, when given, tells whether the request started.
LinkedList* WSQL_CacheQuery(WSQL_Hub* hub, const std::string& sql, WSQL_Request::ResultsType type, char* buffer,
                            int size, bool* started);

// The cache objects of the rows of `select` (opened when it is not open, then closed):
// situation templates (TEMPLATE, STATE), managed objects (NAME, NODE; those whose node
// begins with a blank are left out) or nodes (NODE, NODETYPE: the "M" and " " rows, each
// name once, up to the first "V" row, whose node goes to `buffer` of `size` + 1 bytes). A
// new list without lock and destroy function, or null when there is none.
LinkedList* WSQL_CacheObjects(DS_SQLSelect* select, WSQL_Request::ResultsType type, char* buffer, int size);

#endif
