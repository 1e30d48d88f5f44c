// The state of one websql-cli run that the host functions called by the command share:
// the hub connection and its texts, the message catalogue, the SOAP session, and the
// answers and row tables handed to the command (kept until the run ends).
#ifndef WEBSQL_HOSTS_CLI_CLI_SESSION_H
#define WEBSQL_HOSTS_CLI_CLI_SESSION_H

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "hosts/cli/cli_capture.h"
#include "hosts/cli/cli_catalogue.h"
#include "hosts/cli/cli_transport.h"
#include "hosts/cli/cli_words.h"
#include "platform/clihost.h"
#include "platform/soapclient.h"

// A message the command showed while it ran, and where in the captured standard output
// the names printed after it begin.
struct CliShownMessage {
  std::string number;
  std::vector<std::string> values;
  long offset = 0;
};

struct CliSession {
  std::string scheme = "http://";  // hub address parts
  std::string host = "127.0.0.1";
  std::string port = "1920";
  std::string path;                // empty: the service's default path
  std::string user;
  std::string password;            // never written anywhere
  std::string caFile;              // CA certificates for an https hub (empty: the system's)
  bool passwordKnown = false;      // given by WEBSQL_PASSWORD or asked already
  HubConnection hub{};             // points into the texts above (bind())
  CliCatalogue catalogue;
  std::unique_ptr<SoapClient> client;  // made at the first request, reused for all

  CliPlan plan;                    // what the command's words ask for
  bool unreachable = false;        // the log-on check did not reach the hub's service
  bool progress = false;           // show progress lines (standard error is a terminal)
  bool progressShown = false;      // a progress line is on the screen (ends without newline)
  int batches = 0;                 // batches sent
  CliCallCounts applied;           // inserts and deletes the hub answered with success
  bool declined = false;           // the question was answered no (or not at all)

  std::string output = "table";    // -o: table, json or csv
  bool quiet = false;              // --quiet: nothing on standard output, errors alone
  CliCapture capture;              // the command's standard output, when not shown as it comes
  std::vector<CliShownMessage> shown;  // the messages the command showed, in order

  std::deque<std::string> answers;                   // responses handed to the command
  std::deque<std::vector<std::string>> cells;        // texts of the row tables
  std::deque<std::vector<char*>> tables;             // the row tables handed out

  // Points the connection's fields at the session's texts (again after they changed).
  void bind();
  SoapClient* soap();
};

// The session the host functions use (set by main, or by a test).
CliSession* CliCurrentSession();
void CliSetSession(CliSession* session);

// Ends a progress line on the screen (a newline on standard error) before other output.
void CliEndProgressLine(CliSession* session);

// Shows a message of the catalogue with its values: "[004I] text" on standard output for
// information, standard error otherwise, with the explanation after an error's text.
// A number the catalogue lacks is shown with its values, so nothing is lost. Information
// is not shown with --quiet or with -o json/csv (standard output holds only the data).
void CliShowMessage(const CliSession& session, const std::string& number,
                    const std::string& category, const std::vector<std::string>& values,
                    bool explain);

#endif
