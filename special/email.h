// WSQL_EMailRequest: mails the collected output of its sub-requests as an attachment
// through the warehouse client (platform/warehouse.h); the output still goes to the client.
//
// Elements (the first of each name in the request document): server, sender, receiver,
// subject, message, attachmenttitle (default "results.xml"). The mail server must be in
// WGX_MAIL_SERVERS (space-separated host[:port], default "localhost"; port 25 when none is
// given); CR or LF in sender, receiver, subject or attachment title is refused; the output
// may be at most WGX_MAIL_MAX_BYTES (default 10 MiB). Sender and receivers must be plain
// mailboxes (MailboxValid, platform/warehouse.h), at most WGX_MAIL_MAX_RCPT receivers
// (default 20).
//
// Who the mail is from: the operator's WGX_MAIL_FROM (default "websql@" and the host
// name). The request's sender is the From (and the envelope sender) only when it is that
// address or the operator allows it in WGX_MAIL_SENDERS (space-separated addresses,
// "@domain" entries, or "*" for any); otherwise it becomes the mail's Reply-To, so that a
// caller can neither pose as somebody else nor lose the replies.
#ifndef WEBSQL_SPECIAL_EMAIL_H
#define WEBSQL_SPECIAL_EMAIL_H

#include <string>

#include "special/mtrq.h"

class WSQL_EMailRequest : public WSQL_MetaRequest {
 public:
  WSQL_EMailRequest(WSQL_Hub* hub, WSQL_HttpServer* server, WGX_XML* document);
  ~WSQL_EMailRequest() override;

  // True when the mail server `server` ("host" or "host:port") is one of `allowed`.
  static bool serverAllowed(const std::string& server, const std::string& allowed);
  // True when `sender` may be a mail's From under `allowed` (WGX_MAIL_SENDERS' form).
  static bool senderAllowed(const std::string& sender, const std::string& allowed);

 protected:
  [[nodiscard]] int parseXML() override;           // 0 or 6
  [[nodiscard]] int insertRequestData() override;  // 0
  [[nodiscard]] int processResults() override;     // 0 or 6

 private:
  const char* server_ = nullptr;  // all borrowed from the document
  const char* sender_ = nullptr;
  const char* receiver_ = nullptr;
  const char* subject_ = nullptr;
  const char* message_ = nullptr;
  const char* attachmentTitle_ = nullptr;
  std::string from_;     // the From and envelope sender the mail goes out with
  std::string replyTo_;  // the request's sender when it is not the From; else empty
};

#endif
