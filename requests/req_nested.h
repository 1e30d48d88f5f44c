// The nested result tables of a RESULTS column, written into an answer as TABLE elements.
#ifndef WEBSQL_REQUESTS_REQ_NESTED_H
#define WEBSQL_REQUESTS_REQ_NESTED_H

class WSQL_RowWriter;

// Writes the tables of a RESULTS value of `length` bytes (the last byte, which closes the
// value, is dropped) through `writer`: 0, or 6 for a value not of their form (a predicate
// without ";", a column without "=" or without its table, a value cut by a zero byte); what
// came before the fault is written, its tables closed.
[[nodiscard]] int WSQL_WriteNestedResults(WSQL_RowWriter* writer, const char* value, unsigned long length);

#endif
