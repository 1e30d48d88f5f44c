// Mail and warehouse client: the output of a meta request mailed as an attachment over SMTP
// (libcurl), and snapshot records exported into the warehouse table of the local hub's
// database.
//
// A client is used by one thread at a time; error() tells what the last failed call met.
#ifndef WEBSQL_PLATFORM_WAREHOUSE_H
#define WEBSQL_PLATFORM_WAREHOUSE_H

#include <cstdint>
#include <string>
#include <vector>

struct WarehouseLimits {
  long connectTimeoutMs = 10000;  // to reach the mail server
  long totalTimeoutMs = 60000;    // for one whole mail
};

// True when `address` is a mailbox as the SMTP envelope takes it: "local@domain", the local
// part a dot-string of at most 64 characters, the domain host-name labels (letters, digits,
// inner hyphens) or an address literal ("[192.0.2.1]", "[IPv6:...]"), 254 characters at
// most. Nothing else: no angle brackets, display names, blanks, control characters, quoted
// local parts or ESMTP parameters, so that the address is exactly one envelope argument.
bool MailboxValid(const std::string& address);

// The addresses of a receiver text: separated by commas or semicolons, blanks around each
// dropped, empty ones skipped. They are not checked (see MailboxValid).
std::vector<std::string> MailAddresses(const char* text);

// `text` with every line end (CR LF, a bare CR or a bare LF) written as CR LF, the only line
// end a mail may carry: a bare one would let a mail server that reads it as a line end see
// a "." line (the end of the mail) and SMTP commands after it.
std::string MailLines(const std::string& text);

class WarehouseClient {
 public:
  explicit WarehouseClient(const WarehouseLimits& limits = WarehouseLimits());
  virtual ~WarehouseClient() = default;
  WarehouseClient(const WarehouseClient&) = delete;
  WarehouseClient& operator=(const WarehouseClient&) = delete;

  // Mails `length` bytes of `data` to `receiver` (one address, or several separated by
  // commas or semicolons) from `sender` through `server` ("host" or "host:port", port 25 by
  // default) as a MIME mail: `message` (may be null) as the text part, its line ends made
  // CR LF (MailLines; libcurl doubles the dot that begins a line), the data as an attachment
  // named `attachmentTitle` (null: "results.xml"). Sender and receivers are the envelope's
  // and the From and To header's addresses. `flags` is reserved (0).
  // 0 when the server accepted the mail; 6 for a missing field, an address that is not a
  // mailbox (MailboxValid) or a header field holding CR or LF (nothing is sent); 8 when the
  // server could not be reached or refused the mail.
  [[nodiscard]] int SendMail(uint32_t flags, const char* server, const char* receiver, const char* sender,
                             const char* subject, const char* message, const char* attachmentTitle, const char* data,
                             uint32_t length);

  // Inserts the snapshot record of `recordFile`, laid out as the header file `headerFile`
  // describes ("NAME(char,OFFSET,WIDTH)" entries separated by tabs; the column is the part
  // of NAME after its last '.'), as one row of `table` (this system's SQL dialect, e.g.
  // WAREHOUSE.SNAPSHOT) in the local hub's database. Trailing blanks of each field are
  // dropped. `flags` is reserved. 0; 6 a malformed header or a record shorter than it says;
  // 8 a file that cannot be read; otherwise the data server's status.
  [[nodiscard]] int ExportHistory(uint32_t flags, const char* recordFile, const char* headerFile, const char* table);

  // A Reply-To address for the mails sent after it (empty: none); checked by SendMail like
  // the sender.
  void setReplyTo(const std::string& address) { replyTo_ = address; }

  const std::string& error() const { return error_; }

 private:
  WarehouseLimits limits_;
  std::string error_;
  std::string replyTo_;
};

#endif
