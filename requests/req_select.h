// The pieces of a SELECT statement that need no hub: the FROM part in its local, routed and
// all-nodes forms, the request parameters and a filter's value. Each writes into a bounded
// SQL text (requests/req_sqltext.h); values go in as literals between double quotes with
// their quotes doubled.
#ifndef WEBSQL_REQUESTS_REQ_SELECT_H
#define WEBSQL_REQUESTS_REQ_SELECT_H

#include <cstdint>
#include <string>
#include <vector>

#include "requests/prs_record.h"
#include "requests/req_sqltext.h"

// " FROM table[ HISTORY()][ WHERE] " on this hub, or, routed to `node` (not empty),
// " FROM table AT ("node") [HISTORY()] [WHERE ]".
void WSQL_PutFrom(WSQL_SqlText& sql, const char* table, const std::string& node, bool history, bool where);
// " FROM table AT ("n1","n2") " (no AT list without nodes), then " [HISTORY()] [WHERE ]".
void WSQL_PutFromNodes(WSQL_SqlText& sql, const char* table, const std::vector<std::string>& nodes, bool history,
                       bool where);
// The first `count` parameters as SYSTEM.PARMA("key", "value", length of value) terms,
// joined by AND.
void WSQL_PutParameters(WSQL_SqlText& sql, const WSQL_Parma_t* parma, int count);
// A filter's value for a column of type `type` (WSQL_TYPE_...): N"..." for national
// characters; bare only for a number on a known (`known`) column that is not character and,
// on an action with its own columns (`action`), is an integer; else "...".
void WSQL_PutFilterValue(WSQL_SqlText& sql, int32_t type, const char* value, bool known, bool action);

#endif
