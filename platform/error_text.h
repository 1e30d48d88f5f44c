// The text of an errno value, safe on any thread (strerror may share one buffer between
// threads; this one copies the text out through strerror_r).
#ifndef WEBSQL_PLATFORM_ERROR_TEXT_H
#define WEBSQL_PLATFORM_ERROR_TEXT_H

#include <string>

// The system's message for `error` ("No such file or directory"); "Unknown error N" for a
// number the system has no message for.
std::string WSQL_ErrorText(int error);

#endif  // WEBSQL_PLATFORM_ERROR_TEXT_H
