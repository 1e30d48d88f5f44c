// Command-line host interface: the calls that the editsystemlist command makes into the
// program that loaded the library (websql-cli, or a test program).
//
// The host defines the five functions below with C linkage and exports them from its
// executable (websql-cli is linked with -rdynamic). The library never links against them:
// it looks each one up by name in the running process when it is first needed, so that the
// library links with no undefined symbol and a host that lacks a function gives a clean
// failure instead of a crash. The command calls the Cli* wrappers only.
#ifndef WEBSQL_PLATFORM_CLIHOST_H
#define WEBSQL_PLATFORM_CLIHOST_H

#include <cstddef>

// The host's descriptor of the hub endpoint. The command reads the first five fields and
// passes the descriptor on untouched to every request. All texts are borrowed from the host.
struct HubConnection {
  const char* scheme;    // field 1: "http://" or "https://"
  const char* port;      // field 2: the port, e.g. "1920"
  const char* host;      // field 3: the host name or address
  const char* userId;    // field 4: the user id
  const char* password;  // field 5: the password; may be null
  const char* path;      // the SOAP service path ("/soap" when null); the host's own field
};

// The host's text buffer handed to the entry holds at least this many bytes; the command
// never writes more than that (terminator included).
constexpr size_t kCliHostBufferSize = 4096;

// The message catalogue of the command.
#define CLI_MESSAGE_CATALOGUE "clqeditsystemlistErr.xml"

// Signatures of the host's functions (the names the host defines, with C linkage):
//   unsigned char getUserAuthorization(void);
//       0 = the user is not authorized.
//   char getUserReq(const char* listName, const char* catalogue, const char* messageNumber);
//       the user's answer to the message; 'y' or 'Y' = go ahead.
//   int issueSoapRequest(HubConnection* hub, const char* sql, const char* request,
//                        char** response, void* opaque);
//       sends the SQL text (request null) or the prepared <request> elements unchanged;
//       0 = success and *response holds the hub's XML answer, owned by the host.
//   int parseSoapResponseIntoArray(const char* answer, int* rows, int columns, char*** table);
//       0 = success; *rows rows of `columns` texts each, row-major in the query's column
//       order, in *table; the array is owned by the host.
//   void displayMsg(const char* messageNumber, const char** values, const char* catalogue,
//                   int, int, int);
//       shows the message with its values (a null-terminated array) at once.
extern "C" {
using CliGetUserAuthorizationFn = unsigned char (*)();
using CliGetUserReqFn = char (*)(const char*, const char*, const char*);
using CliIssueSoapRequestFn = int (*)(HubConnection*, const char*, const char*, char**, void*);
using CliParseSoapResponseFn = int (*)(const char*, int*, int, char***);
using CliDisplayMsgFn = void (*)(const char*, const char**, const char*, int, int, int);
}

// The library's entry, as the host finds it with dlsym(handle, "editsystemlist"):
// option-word count and words, the host's buffer (kCliHostBufferSize bytes; holds the
// result-code text on return), the initial response pointer, unused, the opaque value
// handed to every issueSoapRequest, the done flag ('Y' on return), unused, the hub.
using EditSystemListFn = int (*)(int, char**, char*, char*, int, void*, char*, void*,
                                 HubConnection*);

// Result of a wrapper whose host function is not defined in the process.
enum : int { CLIHOST_MISSING = 5 };

// The wrappers. Each looks its host function up by name in the process and calls it.
// When the host does not define it, the error is traced and:
//   CliGetUserAuthorization answers 0 (not authorized);
//   CliGetUserReq answers 'n' (nothing is changed without the user's consent);
//   CliIssueSoapRequest and CliParseSoapResponseIntoArray return CLIHOST_MISSING;
//   CliDisplayMsg shows nothing.
unsigned char CliGetUserAuthorization();
char CliGetUserReq(const char* listName, const char* catalogue, const char* messageNumber);
[[nodiscard]] int CliIssueSoapRequest(HubConnection* hub, const char* sql, const char* request, char** response,
                                      void* opaque);
[[nodiscard]] int CliParseSoapResponseIntoArray(const char* answer, int* rows, int columns, char*** table);
void CliDisplayMsg(const char* messageNumber, const char** values, const char* catalogue, int a,
                   int b, int c);

#endif
