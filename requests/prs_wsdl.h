// The service description (WSDL 1.1, document/literal) of a hub's SOAP service, answered to
// a GET whose query string is "wsdl". It is written from the method table (QWMethods) and
// the element table (prs_elements.h), so it offers exactly the methods and elements the
// parser reads, and it describes the answers as the response writer sends them: the
// Success element with its result tables, and SOAP 1.1 faults.
#ifndef WEBSQL_REQUESTS_PRS_WSDL_H
#define WEBSQL_REQUESTS_PRS_WSDL_H

#include <string>

class WSQL_HttpServer;
class WSQL_Hub;
class WSQL_Table;

// Namespaces of the description: the method elements', the Success element's and the
// result tables'.
extern const char* const WSQL_WSDL_METHODS_NS;
extern const char* const WSQL_WSDL_SUCCESS_NS;
extern const char* const WSQL_WSDL_TABLES_NS;

// True when a query string asks for a description: "wsdl" in any case, alone, or followed
// by "&table=NAME" (the typed description of one table, below).
bool WSQL_IsWsdlRequest(const char* query);

// The table a query string "wsdl&table=NAME" names (NAME URL-decoded) into `table`; false
// for the general description's query and for any other.
bool WSQL_WsdlTableName(const char* query, std::string* table);

// The address of the service as its caller reached it: the scheme of the gateway's daemon,
// the request's Host header (when it is a host name or address with an optional port;
// otherwise the daemon's own address) and "/<service name>/".
std::string WSQL_ServiceAddress(WSQL_HttpServer* server, const char* serviceName);

// The description of the service `serviceName` reached at `address` (both escaped here).
std::string WSQL_ServiceDescription(const char* serviceName, const std::string& address);

// The same description with the result rows typed for `table`: its ROW lists the table's
// columns, each at most once and in any order (xsd:all), under the element names the row
// writer gives them, with XML Schema types: integers xsd:long, scaled integers
// xsd:decimal, enumerated and character columns (timestamps too) xsd:string; RC for
// the answer of a statement without rows, and Title for SYSTEM.SYSTABLES. Result columns
// the table does not describe (a client's own SELECT of expressions) are not in it.
// It also declares the meta methods' elements and describes their answers (the tables,
// then any XML frames with their ID, MESSAGE, transform, error and inserted elements).
std::string WSQL_TableServiceDescription(const char* serviceName, const std::string& address, WSQL_Table* table);

// Answers the description the query string asks for as an XML document: the general one,
// or the typed one of a table found by its table name or its object name (404 with a
// short text when the catalog has no such table, or only one that requests made at run
// time). Returns the transport's status (0 when
// it was written).
int WSQL_WriteServiceDescription(WSQL_HttpServer* server, WSQL_Hub* hub);

#endif
