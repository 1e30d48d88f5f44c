// Reading result descriptors (platform/sqlclient.h): an entry's column name without its
// qualifier, its value bytes within the buffer, its value as trimmed text, an integer
// value, and the entry of a column name.
#ifndef WEBSQL_REQUESTS_REQ_DESCRIPTOR_H
#define WEBSQL_REQUESTS_REQ_DESCRIPTOR_H

#include <cstddef>
#include <string>

#include "platform/sqlclient.h"

// The entry's column name with any qualifier up to the first "." removed.
std::string WSQL_EntryName(const SqlVariable* entry);
// The value's bytes into *data and their number: a null value is empty, the length is at
// most the buffer's size; trailing blanks are left out when `trim`.
size_t WSQL_EntryValue(const SqlVariable* entry, const char** data, bool trim);
// The value as text without trailing blanks.
std::string WSQL_EntryText(const SqlVariable* entry);
// The signed integer of `length` bytes (1, 2 or 4, in the machine's order) at `value`;
// 0 for any other length.
int WSQL_IntegerAt(const char* value, int length);
// Index of the first entry whose unqualified name equals `name`, or -1.
int WSQL_FindEntry(SqlDescriptor* descriptor, const char* name);

#endif
