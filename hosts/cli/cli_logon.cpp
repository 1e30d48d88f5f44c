// websql-cli's log-on check (see cli_logon.h).
#include "hosts/cli/cli_logon.h"

#include <cstdio>
#include <string>

#include "hosts/cli/cli_prompt.h"
#include "hosts/cli/cli_transport.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("clilogon");

namespace {

// The question that checks the credentials: a query the hub answers for any user it
// accepts, whatever the lists hold.
const char kAuthorizationSql[] = "SELECT NODELIST FROM Q7SRV.TNODELST WHERE NODELIST =''";

}  // namespace

int CliLogOn(CliSession* session) {
  WGX_TRACE_ENTRY;
  if (session->user.empty()) {
    std::fprintf(stderr,
                 "websql-cli: no user id: give --user, set WEBSQL_USER or run websql-cli login\n");
    return CLI_LOGON_REFUSED;
  }
  if (!session->passwordKnown) {
    std::string prompt = "Password for " + session->user + ": ";
    if (!CliReadPassword(prompt.c_str(), &session->password)) {
      std::fprintf(stderr, "websql-cli: no password given\n");
      return CLI_LOGON_REFUSED;
    }
    session->passwordKnown = true;
  }
  session->bind();
  std::string answer;
  std::string error;
  int rc = CliSendSql(session->soap(), &session->hub, kAuthorizationSql, &answer, &error);
  if (rc == 0) return 0;
  WGX_TRACE(TRC_ERROR, "Log-on check of user %s failed (%d): %s", session->user.c_str(), rc,
            error.c_str());
  // Only an answer of the service refuses the user; anything else never reached it.
  session->unreachable = CliUnreachable(rc);
  std::fprintf(stderr, "websql-cli: %s%s: %s\n", session->unreachable ? "cannot reach the hub at " : "",
               CliHubUrl(&session->hub).c_str(), error.c_str());
  return session->unreachable ? CLI_LOGON_UNREACHABLE : CLI_LOGON_REFUSED;
}
