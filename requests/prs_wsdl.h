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

// Namespaces of the description: the method elements', the Success element's and the
// result tables'.
extern const char* const WSQL_WSDL_METHODS_NS;
extern const char* const WSQL_WSDL_SUCCESS_NS;
extern const char* const WSQL_WSDL_TABLES_NS;

// True when a query string asks for the description: "wsdl" in any case, alone.
bool WSQL_IsWsdlRequest(const char* query);

// The address of the service as its caller reached it: the scheme of the gateway's daemon,
// the request's Host header (when it is a host name or address with an optional port;
// otherwise the daemon's own address) and "/<service name>/".
std::string WSQL_ServiceAddress(WSQL_HttpServer* server, const char* serviceName);

// The description of the service `serviceName` reached at `address` (both escaped here).
std::string WSQL_ServiceDescription(const char* serviceName, const std::string& address);

// Answers the description of the hub's service as an XML document. Returns the transport's
// status (0 when it was written).
int WSQL_WriteServiceDescription(WSQL_HttpServer* server, WSQL_Hub* hub);

#endif
