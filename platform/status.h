// Named results of the gateway's procedures.
//
// Every procedure reports a small signed integer, 0 for success. The general family below
// is the one most procedures use; the data-server client (platform/sqlclient.h), the XML
// model (foundation/xmlxp.h) and the command (command/) have families of their own whose
// codes pass through unchanged. A function whose status matters is declared [[nodiscard]];
// a caller that drops one on purpose says so with (void).
#ifndef WEBSQL_PLATFORM_STATUS_H
#define WEBSQL_PLATFORM_STATUS_H

// The general family. Kept an unscoped enumeration over int so that a status still
// compares with, and is returned as, the plain int the interfaces carry.
enum WSQL_Status : int {
  WSQL_ST_WRONG_STATE = -1,  // an operation called in the wrong state
  WSQL_ST_OK = 0,            // success
  WSQL_ST_NOT_FOUND = 5,     // not found, or nothing to do
  WSQL_ST_INVALID = 6,       // invalid input, refused, or a parse failure
  WSQL_ST_NO_STORAGE = 7,    // no storage, or no room in a fixed area
  WSQL_ST_FAULT = 8,         // a file failure, or an abnormal end caught by a fault guard
};

#endif  // WEBSQL_PLATFORM_STATUS_H
