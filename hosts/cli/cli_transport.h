// websql-cli's transport to the hub: QW_Get calls wrapped in SOAP envelopes, sent through
// one SoapClient session, and the answers' rows read into texts.
#ifndef WEBSQL_HOSTS_CLI_CLI_TRANSPORT_H
#define WEBSQL_HOSTS_CLI_CLI_TRANSPORT_H

#include <string>
#include <vector>

#include "platform/clihost.h"
#include "platform/soapclient.h"

// Results of the calls below (besides SOAP_OK and the SoapClient failures 6, 7 and 8).
enum : int {
  CLI_SOAP_FAULT = 9,     // the hub answered with a SOAP fault; error() holds its text
  CLI_BAD_ANSWER = 10,    // the answer is not XML, or an HTTP error without a fault
  CLI_BAD_REQUEST = 11,   // the prepared <request> elements could not be read
  CLI_NO_SERVICE = 12,    // HTTP 404: no web service at the address's path
  CLI_INTERRUPTED = 13,   // not sent: the user pressed Ctrl-C
};

// True for a result that means the hub's web service was not reached at all (no
// connection, TLS failure, time-out, unusable address, no service at the path, an answer
// that is no SOAP answer), as against an answer of the service (success or SOAP fault).
bool CliUnreachable(int rc);

// What the calls of a prepared batch applied: the calls answered with success, by the
// statement they carried.
struct CliCallCounts {
  int inserts = 0;
  int deletes = 0;
};

// The SOAP endpoint of a hub: scheme, host, ':', port and the path ("/soap" when none).
std::string CliHubUrl(const HubConnection* hub);

// A QW_Get method element with the values escaped; an absent (null) value gives no element.
std::string CliQwGet(const char* user, const char* password, const char* table, const char* sql);

// The table that an SQL statement names after FROM or INTO (Q7SRV.UTCTIME when none).
std::string CliTableOfSql(const char* sql);

// One SOAP call of `body`: 0 with the answer, or a failure with *error describing it.
int CliSoapCall(SoapClient* client, const std::string& url, const std::string& body,
                std::string* answer, std::string* error);

// The SQL text as one QW_Get call with the hub's user id and password.
int CliSendSql(SoapClient* client, const HubConnection* hub, const char* sql, std::string* answer,
               std::string* error);

// Each QW_Get of the prepared <request> elements as its own call, in order, stopping at the
// first call that fails; *answer holds the answers of the calls made, in order. With
// `counts`, each call answered with success adds one to its statement's count (INSERT or
// DELETE).
int CliSendRequests(SoapClient* client, const HubConnection* hub, const char* requests,
                    std::string* answer, std::string* error, CliCallCounts* counts = nullptr);

// Every ROW element of the answer, in document order, as `columns` texts: its child
// elements' texts in order (a missing child gives the empty text). 0, or CLI_BAD_ANSWER
// when the answer is not XML.
int CliParseRows(const char* answer, int columns, std::vector<std::string>* cells, int* rows);

#endif
