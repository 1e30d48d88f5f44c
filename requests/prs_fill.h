// Filling a request record: the bounded appends shared by the query-string start, SOAP
// parsing and the method defaults. Each append refuses an entry beyond its area's size
// instead of writing past it; the texts are borrowed.
#ifndef WEBSQL_REQUESTS_PRS_FILL_H
#define WEBSQL_REQUESTS_PRS_FILL_H

#include "requests/prs_record.h"

// Appends a parma {name, value}: 0, or 7 when 10 are held.
[[nodiscard]] int WSQL_AddParma(WSQL_Request_t* record, const char* name, const char* value);
// Appends a filter: 0, or 7 when 20 are held.
[[nodiscard]] int WSQL_AddFilter(WSQL_Request_t* record, const char* column, const char* oper, const char* value,
                   bool attribute);
// Appends a column name to `columns` and a value to `values`, each while fewer than 200
// are held (the two are counted separately): 0, or 7 when either was full.
[[nodiscard]] int WSQL_AddColumnPair(WSQL_Request_t* record, const char* column, const char* value);
// Appends a column name only: 0, or 7 when 200 are held.
int WSQL_AddColumn(WSQL_Request_t* record, const char* column);

// Splits `text` in place at its first `count` separators (the separators become
// terminators) into count + 1 parts. 0, or 6 when there are fewer separators (nothing is
// changed then).
[[nodiscard]] int WSQL_SplitInPlace(char* text, char separator, int count, char** parts);

// The client's address of an HTTP client text into a fixed 16-byte area: the text before
// the first ':' of an "ADDRESS:PORT" text, otherwise the text itself (an address without
// a port, IPv6 included), at most 16 characters.
void WSQL_ClientAddress(const char* client, char (&area)[WSQL_FIXED_TEXT]);

#endif
