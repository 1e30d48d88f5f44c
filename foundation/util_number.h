// Whole-text decimal numbers of outside input (request elements, query items), read with
// a range check: atoi gives no error and is undefined for a number out of range.
#ifndef WEBSQL_FOUNDATION_UTIL_NUMBER_H
#define WEBSQL_FOUNDATION_UTIL_NUMBER_H

#include <cstdint>

// Reads `text` as a decimal integer: blanks around it allowed, an optional sign, at least
// one digit and nothing else. True with *value set when the number fits in [min, max];
// false (and *value untouched) for null, empty, other text, or a number out of range.
bool WSQL_ReadDecimal(const char* text, long long min, long long max, long long* value);

// The same for an int32_t.
bool WSQL_ReadInt32(const char* text, int32_t* value);

#endif  // WEBSQL_FOUNDATION_UTIL_NUMBER_H
