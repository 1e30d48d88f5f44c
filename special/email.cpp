// E-mail requests: the mail's fields and their checks, the message before each query's
// data, and the mail sent with the collected output attached.
#include "special/email.h"

#include <cstring>
#include <sstream>
#include <vector>

#include "foundation/util.h"
#include "platform/base.h"
#include "platform/status.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "platform/warehouse.h"
#include "response/http.h"

// Turns a mail request into one outgoing message. parseXML reads the fields, refuses the request
// at the first check that fails and settles from_ and replyTo_; insertRequestData puts the message
// text into the output; processResults hands the collected output to the mail client. The last
// step relies on parseXML having returned 0, since it passes on the field pointers without testing
// them again. The helpers at the top and the two static matchers decide which server and sender a
// request may use.
WGX_TRACE_UNIT("email");

namespace {

// A null text counts as having no break, so the optional subject and attachment title pass when
// absent.
bool lineBreak(const char* text) { return text != nullptr && std::strpbrk(text, "\r\n") != nullptr; }

// Host and port of a "host[:port]" text ("[v6]:port" too); port 25 when none is given.
void splitServer(const std::string& text, std::string* host, std::string* port) {
  size_t colon = text.rfind(':');
  bool bracket = !text.empty() && text[0] == '[';
  size_t close = bracket ? text.find(']') : std::string::npos;
  // Splits at the colon only when it is the sole one and lies outside brackets. "mail:2525" gives
  // "mail" and "2525"; "[::1]:2525" has several colons and falls to the next branch, which keeps
  // the brackets in the host; a bare "::1" is all host, with port 25.
  if (colon != std::string::npos && (!bracket || colon > close) && text.find(':') == colon) {
    *host = text.substr(0, colon);
    *port = text.substr(colon + 1);
  } else if (bracket && close != std::string::npos && close + 1 < text.size() && text[close + 1] == ':') {
    *host = text.substr(0, close + 1);
    *port = text.substr(close + 2);
  } else {
    *host = text;
    *port = "25";
  }
}

// The operator's mail sender: WGX_MAIL_FROM, by default websql@ this machine's host name
// (websql@localhost when that is not a domain name).
std::string operatorSender() {
  std::string from = BaseGetEnv("WGX_MAIL_FROM", "");
  if (!from.empty()) return from;
  char host[256] = "";
  // The host name is tried as part of a full mailbox, so one that cannot form a valid address
  // falls through to the localhost default.
  if (BaseInfo(BASE_INFO_HOSTNAME, host, sizeof host) == 0 && MailboxValid(std::string("websql@") + host)) {
    return std::string("websql@") + host;
  }
  return "websql@localhost";
}

}  // namespace

WSQL_EMailRequest::WSQL_EMailRequest(WSQL_Hub* hub, WSQL_HttpServer* server, WGX_XML* document)
    : WSQL_MetaRequest(hub, server, document) {}

WSQL_EMailRequest::~WSQL_EMailRequest() = default;

bool WSQL_EMailRequest::serverAllowed(const std::string& server, const std::string& allowed) {
  std::string host, port;
  splitServer(server, &host, &port);
  // "mail:" yields an empty port and is refused here, before the list is looked at.
  if (host.empty() || port.empty() || port.find_first_not_of("0123456789") != std::string::npos) return false;
  std::stringstream entries(allowed);
  std::string entry;
  while (entries >> entry) {
    std::string allowedHost, allowedPort;
    splitServer(entry, &allowedHost, &allowedPort);
    // Host names match without regard to case, but ports are compared as text: "LOCALHOST" matches
    // the entry "localhost:25", while "localhost:025" does not. An empty list matches nothing.
    if (WSQL_CaseCompare(host.c_str(), allowedHost.c_str()) == 0 && port == allowedPort) return true;
  }
  return false;
}

bool WSQL_EMailRequest::senderAllowed(const std::string& sender, const std::string& allowed) {
  std::stringstream entries(allowed);
  std::string entry;
  size_t at = sender.rfind('@');
  while (entries >> entry) {
    if (entry == "*") return true;
    if (entry[0] == '@') {
      if (at != std::string::npos && WSQL_CaseCompare(sender.c_str() + at, entry.c_str()) == 0) return true;
    } else if (WSQL_CaseCompare(sender.c_str(), entry.c_str()) == 0) {
      return true;
    }
  }
  return false;
}

int WSQL_EMailRequest::parseXML() {
  WGX_TRACE_ENTRY;
  server_ = elementText("server");
  sender_ = elementText("sender");
  receiver_ = elementText("receiver");
  subject_ = elementText("subject");
  message_ = elementText("message");
  attachmentTitle_ = elementText("attachmenttitle");
  int status = 0;
  // The three required fields are tested without returning in between, so that the client is told
  // of every missing one.
  if (server_ == nullptr) {
    clientError("Email server name/address missing.");
    status = 6;
  }
  if (sender_ == nullptr) {
    clientError("Email sender name missing.");
    status = 6;
  }
  if (receiver_ == nullptr) {
    clientError("Email receiver name missing.");
    status = 6;
  }
  // Must come before the checks below, which build strings from these pointers; a null there would
  // be undefined behaviour.
  if (status != 0) return status;
  // A line break in a header field would add header lines of the client's own.
  if (lineBreak(sender_) || lineBreak(receiver_) || lineBreak(subject_) || lineBreak(attachmentTitle_) ||
      lineBreak(server_)) {
    WGX_TRACE(TRC_ERROR, "Email header field with a line break refused");
    clientError("Email header fields must not contain line breaks.");
    return WSQL_ST_INVALID;
  }
  if (!serverAllowed(server_, BaseGetEnv("WGX_MAIL_SERVERS", "localhost"))) {
    WGX_TRACE(TRC_ERROR, "Email server \"%s\" is not in WGX_MAIL_SERVERS", server_);
    clientError("Email server not allowed.", server_);
    return WSQL_ST_INVALID;
  }
  // Plain mailboxes only: an address must not carry ESMTP parameters or a second address
  // into the envelope.
  if (!MailboxValid(sender_)) {
    WGX_TRACE(TRC_ERROR, "Email sender \"%s\" is not a mailbox", sender_);
    clientError("Email sender address not valid.", sender_);
    return WSQL_ST_INVALID;
  }
  std::vector<std::string> receivers = MailAddresses(receiver_);
  for (const std::string& address : receivers) {
    if (!MailboxValid(address)) {
      WGX_TRACE(TRC_ERROR, "Email receiver \"%s\" is not a mailbox", address.c_str());
      clientError("Email receiver address not valid.", address.c_str());
      return WSQL_ST_INVALID;
    }
  }
  // Reached when the receiver element is present but yields no address; the loop above then had
  // nothing to refuse.
  if (receivers.empty()) {
    clientError("Email receiver name missing.");
    return WSQL_ST_INVALID;
  }
  long most = BaseGetEnvNumber("WGX_MAIL_MAX_RCPT", 20);
  // Zero or a negative setting falls back to 20 and does not mean unlimited.
  if (most < 1) most = 20;
  if (receivers.size() > static_cast<size_t>(most)) {
    WGX_TRACE(TRC_ERROR, "Email to %zu receivers passes WGX_MAIL_MAX_RCPT %ld", receivers.size(), most);
    clientError("Too many email receivers.");
    return WSQL_ST_INVALID;
  }
  // The mail goes out from the operator's address; a sender of the request's own is the
  // From only where the operator allows it, else the address replies go to.
  from_ = operatorSender();
  // With WGX_MAIL_SENDERS unset the list is empty, so only the operator's own address, in any
  // case, is taken as the From.
  if (WSQL_CaseCompare(sender_, from_.c_str()) == 0 ||
      senderAllowed(sender_, BaseGetEnv("WGX_MAIL_SENDERS", ""))) {
    from_ = sender_;
  } else {
    replyTo_ = sender_;
  }
  return 0;
}

// Adds nothing when the request has no message. The same text is also given to SendMail in
// processResults.
int WSQL_EMailRequest::insertRequestData() {
  if (message_ != nullptr) {
    std::string text = "<MESSAGE>" + XmlText(message_) + "</MESSAGE>\n";
    append(text.c_str());
  }
  return 0;
}

int WSQL_EMailRequest::processResults() {
  WGX_TRACE_ENTRY;
  long limit = BaseGetEnvNumber("WGX_MAIL_MAX_BYTES", 10L << 20);
  // Output of exactly the limit still passes, and a negative limit refuses everything. The
  // UINT32_MAX test holds whatever the setting, because the size is narrowed to 32 bits for
  // SendMail and a larger one would be cut short.
  if (limit < 0 || results_.size() > static_cast<size_t>(limit) || results_.size() > UINT32_MAX) {
    WGX_TRACE(TRC_ERROR, "Email output of %zu bytes passes WGX_MAIL_MAX_BYTES", results_.size());
    clientError("Email output too large.");
    return WSQL_ST_INVALID;
  }
  WarehouseClient client;
  client.setReplyTo(replyTo_);
  int rc = client.SendMail(0, server_, receiver_, from_.c_str(), subject_, message_, attachmentTitle_, results_.data(),
                           static_cast<uint32_t>(results_.size()));
  if (rc != 0) {
    // The mail client's own error text goes to the trace only; the requester gets a general
    // message.
    WGX_TRACE(TRC_ERROR, "Email through %s failed: %s", server_, client.error().c_str());
    clientError("Unable to email data.");
    return WSQL_ST_INVALID;
  }
  return 0;
}
