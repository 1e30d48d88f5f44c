// The editsystemlist command's state and the small helpers its units share.
#include "command/cmdstate.h"

#include <cstdio>
#include <cstring>

#include "platform/text.h"
#include "platform/trace.h"

// Holds the global variables through which option parsing, the hub checks and the result text pass
// data, plus text and output helpers that leave those variables alone. Nothing here locks, so two
// invocations must not overlap in one process.
WGX_TRACE_UNIT("cmdstate");

namespace esl {

const char* listName = nullptr;
const char* listFileName = nullptr;
char** addForList = nullptr;
int addMSCount = 0;
char** deleteForList = nullptr;
int delMSCount = 0;
char** sysLstAffinities = nullptr;
char** addMGDSysAffinities = nullptr;
int errCode = 0;
bool dryRun = false;

// Drops the pointers without freeing them; name arrays still held would leak, so deallocation()
// has to run before the next reset.
void resetState() {
  listName = nullptr;
  listFileName = nullptr;
  addForList = nullptr;
  addMSCount = 0;
  deleteForList = nullptr;
  delMSCount = 0;
  sysLstAffinities = nullptr;
  addMGDSysAffinities = nullptr;
  errCode = 0;
  dryRun = false;
}

std::string sqlLiteral(const char* value) {
  if (value != nullptr && std::strcmp(value, "&QIBUSER") == 0) return "\"&QIBUSER\"";
  return SqlLiteral(value, '\'');
}

std::string maskPasswords(const std::string& text) {
  std::string out;
  size_t at = 0;  // start of the text not copied yet
  size_t open = text.find('<');
  while (open != std::string::npos) {
    size_t end = text.find('>', open);
    if (end == std::string::npos) break;
    std::string name = text.substr(open + 1, end - open - 1);
    if (name.empty() || name[0] == '/' || !TraceIsSecretElement(name.c_str())) {
      open = text.find('<', open + 1);
      continue;
    }
    out.append(text, at, end + 1 - at);
    out += "xxxxxxx";
    size_t close = text.find("</" + name + ">", end + 1);
    if (close == std::string::npos) return out;  // unterminated: hide the rest
    at = close;
    open = text.find('<', close + 1);
  }
  out.append(text, at, std::string::npos);
  return out;
}

std::string hubAddress(const HubConnection* hub) {
  std::string out;
  if (hub == nullptr) return out;
  if (hub->scheme != nullptr) out += hub->scheme;
  if (hub->host != nullptr) out += hub->host;
  // Written even without a port, so only a null hub gives an empty string.
  out += ':';
  if (hub->port != nullptr) out += hub->port;
  return out;
}

void printNames(char* const* names, int from, int to) {
  for (int i = from; i < to; ++i) std::printf("%s\n", names[i]);
  std::fflush(stdout);
}

void showMessage(const char* number, const char* value) {
  const char* values[] = {value, nullptr};
  CliDisplayMsg(number, values, CLI_MESSAGE_CATALOGUE, 1, 1, 1);
}

}  // namespace esl
