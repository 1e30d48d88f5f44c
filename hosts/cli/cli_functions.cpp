// The functions the editsystemlist command calls in its host (see platform/clihost.h),
// defined with C linkage and exported from the executable so the library finds them.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/cli/cli_interrupt.h"
#include "hosts/cli/cli_logon.h"
#include "hosts/cli/cli_prompt.h"
#include "hosts/cli/cli_session.h"
#include "hosts/cli/cli_transport.h"
#include "platform/clihost.h"
#include "platform/trace.h"

// Answers the library's calls for logging on, asking the user, sending to the hub, reading rows
// and showing messages, by passing each one to the CLI helpers. The calls share the current
// CliSession, which only issueSoapRequest can also receive as an argument. Answers and tables are
// stored in that session, because the library gets bare pointers into them.
WGX_TRACE_UNIT("clifunctions");

#define CLI_EXPORT extern "C" __attribute__((visibility("default")))

CLI_EXPORT unsigned char getUserAuthorization(void) {
  WGX_TRACE_ENTRY;
  CliSession* session = CliCurrentSession();
  if (session == nullptr) return 0;
  // Turns the status round: CliLogOn reports success as 0, the library expects 1.
  return CliLogOn(session) == 0 ? 1 : 0;
}

CLI_EXPORT char getUserReq(const char* listName, const char* catalogue, const char* number) {
  (void)catalogue;
  CliSession* session = CliCurrentSession();
  if (session == nullptr || number == nullptr) return 'n';
  // The list name is the one value, so a message taking 1 value is preferred. If the number is
  // unknown, the question shows the bare list name instead.
  const CliMessage* message = session->catalogue.find(number, "", 1);
  std::vector<std::string> values{listName != nullptr ? listName : ""};
  std::string question = CliDescribeChange(session->plan, values[0]) + "[" + std::string(number) +
                         "] " + (message != nullptr ? CliFormatMessage(*message, values) : values[0]);
  // Names read from standard input used it up: the answer comes from the terminal then.
  char answer = CliAskYesNo(question, session->plan.namesFromInput);
  // Whatever is not y or Y counts as declined, but the library gets the character as it was typed.
  session->declined = answer != 'y' && answer != 'Y';
  return answer;
}

CLI_EXPORT int issueSoapRequest(HubConnection* hub, const char* sql, const char* request,
                                char** response, void* opaque) {
  WGX_TRACE_ENTRY;
  CliSession* session = opaque != nullptr ? static_cast<CliSession*>(opaque) : CliCurrentSession();
  if (session == nullptr || hub == nullptr || response == nullptr) return CLI_BAD_REQUEST;
  std::string answer;
  std::string error;
  int rc = 0;
  // Tested before either kind of sending, so after an interrupt neither a batch nor an SQL call
  // goes out.
  if (CliInterrupted()) {
    // Ctrl-C: the batch in flight was finished; nothing more goes to the hub.
    rc = CLI_INTERRUPTED;
    error = "interrupted (Ctrl-C): nothing more is sent to the hub";
  } else if (request != nullptr) {
    rc = CliSendRequests(session->soap(), hub, request, &answer, &error, &session->applied);
    ++session->batches;
    if (session->progress && !session->quiet && session->output == "table") {
      int done = session->applied.inserts + session->applied.deletes;
      int total = static_cast<int>(session->plan.adds.size() + session->plan.deletes.size());
      // The carriage return rewrites one line and no newline ends it, which is why progressShown
      // is set and other output first calls CliEndProgressLine.
      std::fprintf(stderr, "\rwebsql-cli: %d %s sent, %d of %d names done", session->batches,
                   session->batches == 1 ? "batch" : "batches", done, total);
      std::fflush(stderr);
      session->progressShown = true;
    }
  } else {
    rc = CliSendSql(session->soap(), hub, sql, &answer, &error);
  }
  if (rc != 0) {
    CliEndProgressLine(session);
    std::fprintf(stderr, "websql-cli: %s: %s\n", CliHubUrl(hub).c_str(), error.c_str());
    // The answers of the calls that did succeed are kept, the command sees the failure.
  }
  // Stored on failure too, so from here *response is never null. The pointer leads into the stored
  // string, so that string must stay where it is while the library uses it.
  session->answers.push_back(std::move(answer));
  *response = session->answers.back().data();
  return rc;
}

CLI_EXPORT int parseSoapResponseIntoArray(const char* answer, int* rows, int columns,
                                          char*** table) {
  WGX_TRACE_ENTRY;
  CliSession* session = CliCurrentSession();
  if (session == nullptr || rows == nullptr || table == nullptr) return CLI_BAD_ANSWER;
  std::vector<std::string> cells;
  int count = 0;
  int rc = CliParseRows(answer, columns, &cells, &count);
  if (rc != 0) return rc;
  // Moving a vector keeps its buffer, so the cell pointers taken below stay good while the session
  // holds these cells unchanged.
  session->cells.push_back(std::move(cells));
  std::vector<char*> pointers;
  for (std::string& cell : session->cells.back()) pointers.push_back(cell.data());
  // The closing null also gives an answer without rows a table that is not null.
  pointers.push_back(nullptr);
  session->tables.push_back(std::move(pointers));
  *rows = count;
  *table = session->tables.back().data();
  return 0;
}

CLI_EXPORT void displayMsg(const char* number, const char** values, const char* catalogue, int,
                           int, int) {
  (void)catalogue;
  CliSession* session = CliCurrentSession();
  if (session == nullptr || number == nullptr) return;
  std::vector<std::string> texts;
  // The values end at the first null pointer, and a null array means none. They are copied, since
  // the session keeps them after this call returns.
  for (const char** v = values; v != nullptr && *v != nullptr; ++v) texts.emplace_back(*v);
  CliEndProgressLine(session);
  CliShowMessage(*session, number, "", texts, false);
  // The offset records how much captured output there was at this message, so that what is printed
  // later can be told apart from it.
  session->shown.push_back(CliShownMessage{number, texts, session->capture.offset()});
}
