// Calls into the command-line host, looked up by name in the running process (see clihost.h).
#include "platform/clihost.h"

#include <dlfcn.h>

#include "platform/trace.h"

WGX_TRACE_UNIT("clihost");

namespace {

// The host's function of that name, or null (with an error record) when the process has none.
void* hostFunction(const char* name) {
  void* fn = dlsym(RTLD_DEFAULT, name);
  if (fn == nullptr) WGX_TRACE_ERROR("The command-line host does not define %s", name);
  return fn;
}

}  // namespace

unsigned char CliGetUserAuthorization() {
  auto fn = reinterpret_cast<CliGetUserAuthorizationFn>(hostFunction("getUserAuthorization"));
  return fn == nullptr ? 0 : fn();
}

char CliGetUserReq(const char* listName, const char* catalogue, const char* messageNumber) {
  auto fn = reinterpret_cast<CliGetUserReqFn>(hostFunction("getUserReq"));
  return fn == nullptr ? 'n' : fn(listName, catalogue, messageNumber);
}

int CliIssueSoapRequest(HubConnection* hub, const char* sql, const char* request, char** response,
                        void* opaque) {
  auto fn = reinterpret_cast<CliIssueSoapRequestFn>(hostFunction("issueSoapRequest"));
  return fn == nullptr ? CLIHOST_MISSING : fn(hub, sql, request, response, opaque);
}

int CliParseSoapResponseIntoArray(const char* answer, int* rows, int columns, char*** table) {
  auto fn = reinterpret_cast<CliParseSoapResponseFn>(hostFunction("parseSoapResponseIntoArray"));
  return fn == nullptr ? CLIHOST_MISSING : fn(answer, rows, columns, table);
}

void CliDisplayMsg(const char* messageNumber, const char** values, const char* catalogue, int a,
                   int b, int c) {
  auto fn = reinterpret_cast<CliDisplayMsgFn>(hostFunction("displayMsg"));
  if (fn != nullptr) fn(messageNumber, values, catalogue, a, b, c);
}
