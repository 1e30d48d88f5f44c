// Process-wide settings of the SQLite library, made once before its first use.
#ifndef WEBSQL_PLATFORM_SQLCLIENT_LIBRARY_H
#define WEBSQL_PLATFORM_SQLCLIENT_LIBRARY_H

namespace sqlclient {

// Turns off SQLite's memory statistics before the library initialises: keeping them takes
// a process-wide mutex on every allocation, which serialises all request threads. Call
// before opening any connection; later calls do nothing.
void ConfigureLibrary();

}  // namespace sqlclient

#endif
