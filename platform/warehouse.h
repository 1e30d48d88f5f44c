// Mail and warehouse client: the output of a meta request mailed as an attachment over SMTP
// (libcurl), and snapshot records exported into the warehouse table of the local hub's
// database.
//
// A client is used by one thread at a time; error() tells what the last failed call met.
#ifndef WEBSQL_PLATFORM_WAREHOUSE_H
#define WEBSQL_PLATFORM_WAREHOUSE_H

#include <cstdint>
#include <string>

struct WarehouseLimits {
  long connectTimeoutMs = 10000;  // to reach the mail server
  long totalTimeoutMs = 60000;    // for one whole mail
};

class WarehouseClient {
 public:
  explicit WarehouseClient(const WarehouseLimits& limits = WarehouseLimits());
  virtual ~WarehouseClient() = default;
  WarehouseClient(const WarehouseClient&) = delete;
  WarehouseClient& operator=(const WarehouseClient&) = delete;

  // Mails `length` bytes of `data` to `receiver` (one address, or several separated by
  // commas or semicolons) from `sender` through `server` ("host" or "host:port", port 25 by
  // default) as a MIME mail: `message` (may be null) as the text part, the data as an
  // attachment named `attachmentTitle` (null: "results.xml"). `flags` is reserved (0).
  // 0 when the server accepted the mail; 6 for a missing field or a header field holding
  // CR or LF (nothing is sent); 8 when the server could not be reached or refused the mail.
  int SendMail(uint32_t flags, const char* server, const char* receiver, const char* sender, const char* subject,
               const char* message, const char* attachmentTitle, const char* data, uint32_t length);

  // Inserts the snapshot record of `recordFile`, laid out as the header file `headerFile`
  // describes ("NAME(char,OFFSET,WIDTH)" entries separated by tabs; the column is the part
  // of NAME after its last '.'), as one row of `table` (this system's SQL dialect, e.g.
  // WAREHOUSE.SNAPSHOT) in the local hub's database. Trailing blanks of each field are
  // dropped. `flags` is reserved. 0; 6 a malformed header or a record shorter than it says;
  // 8 a file that cannot be read; otherwise the data server's status.
  int ExportHistory(uint32_t flags, const char* recordFile, const char* headerFile, const char* table);

  const std::string& error() const { return error_; }

 private:
  WarehouseLimits limits_;
  std::string error_;
};

#endif
