// websql-cli's run state and message display (see cli_session.h).
#include "hosts/cli/cli_session.h"

#include <cstdio>

#include "platform/trace.h"

// Keeps the pointer to the current session, prepares its connection fields and SOAP client, and
// writes catalogue messages to the right stream.
WGX_TRACE_UNIT("clisession");

namespace {
// Not owned: whoever sets the session must keep it alive while it is current.
CliSession* gCliSession = nullptr;
}

// The hub fields are bare pointers into the strings, so a string changed later can leave one
// dangling until bind runs again. A null password means not known yet, unlike an empty one.
void CliSession::bind() {
  hub.scheme = scheme.c_str();
  hub.port = port.c_str();
  hub.host = host.c_str();
  hub.userId = user.c_str();
  hub.password = passwordKnown ? password.c_str() : nullptr;
  hub.path = path.empty() ? nullptr : path.c_str();
}

// caFile is read only when the client is made; changing it afterwards has no effect on this
// session's requests.
SoapClient* CliSession::soap() {
  if (client == nullptr) {
    SoapClientLimits limits;
    limits.caFile = caFile;
    client = std::make_unique<SoapClient>(limits);
  }
  return client.get();
}

void CliEndProgressLine(CliSession* session) {
  if (session == nullptr || !session->progressShown) return;
  std::fputc('\n', stderr);
  std::fflush(stderr);
  session->progressShown = false;
}

CliSession* CliCurrentSession() { return gCliSession; }
void CliSetSession(CliSession* session) { gCliSession = session; }

void CliShowMessage(const CliSession& session, const std::string& number,
                    const std::string& category, const std::vector<std::string>& values,
                    bool explain) {
  const CliMessage* message =
      session.catalogue.find(number, category, static_cast<int>(values.size()));
  // The last letter decides: "004I" is information, "014E" is not.
  bool info = !number.empty() && number.back() == 'I';
  if (info && (session.quiet || session.output != "table")) return;
  std::FILE* out = info ? stdout : stderr;
  if (message == nullptr) {
    std::fprintf(out, "[%s]", number.c_str());
    for (const std::string& v : values) std::fprintf(out, " %s", v.c_str());
    std::fprintf(out, "\n");
  } else {
    std::fprintf(out, "[%s] %s\n", number.c_str(), CliFormatMessage(*message, values).c_str());
    if (explain && !info && !message->explanation.empty()) {
      std::fprintf(out, "       %s\n", message->explanation.c_str());
    }
  }
  std::fflush(out);
}
