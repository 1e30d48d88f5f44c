// SOAP client: POSTs SOAP envelopes to an HTTP or HTTPS endpoint over libcurl.
//
// One SoapClient is one session: the calls made through it reuse one kept-alive connection
// when the server allows it, so a batch of calls to the same hub costs one connection.
// A client is used by one thread at a time.
#ifndef WEBSQL_PLATFORM_SOAPCLIENT_H
#define WEBSQL_PLATFORM_SOAPCLIENT_H

#include <cstddef>
#include <string>
#include <vector>

// Limits of a session.
struct SoapClientLimits {
  long connectTimeoutMs = 10000;             // to establish the connection
  long totalTimeoutMs = 120000;              // for one whole call
  size_t maxResponseBytes = 64u << 20;       // a longer answer is refused
  // PEM file of the certificate authorities an https server's certificate must be signed
  // by, instead of the system's; empty: the system's.
  std::string caFile;
  // Asked about once a second while a call runs (null: never): true ends the call at
  // once, as a failed one (SOAP_TRANSPORT), for a caller whose own work has ended.
  bool (*abort)(void* data) = nullptr;
  void* abortData = nullptr;
};

// Results of post().
enum : int {
  SOAP_OK = 0,
  SOAP_BAD_URL = 6,        // the address is not usable
  SOAP_TOO_LARGE = 7,      // the answer passed maxResponseBytes
  SOAP_TRANSPORT = 8,      // no connection, time-out, connection dropped, TLS failure
};

class SoapClient {
 public:
  explicit SoapClient(const SoapClientLimits& limits = SoapClientLimits());
  virtual ~SoapClient();
  SoapClient(const SoapClient&) = delete;
  SoapClient& operator=(const SoapClient&) = delete;

  // POSTs `envelope` to `url` with Content-Type "text/xml; charset=utf-8".
  // Returns SOAP_OK with the whole answer body in *response and the HTTP status in *status
  // (any status: a SOAP fault usually comes with 500), or one of the failures above, with
  // a description in error(). *response is cleared first.
  [[nodiscard]] int post(const std::string& url, const std::string& envelope, std::string* response,
                         long* status);

  // Adds a request header line ("Name: value") that every later post() sends. A line with
  // CR or LF is refused (false).
  [[nodiscard]] bool addHeader(const std::string& line);

  // What the last failed post() met (empty after a success).
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;  // the libcurl easy handle (owned), kept for connection reuse
  SoapClientLimits limits_;
  std::string error_;
  std::vector<std::string> headers_;  // extra request header lines
};

// A SOAP 1.1 envelope around `body` (an element text, sent unchanged), with the XML
// declaration: <SOAP-ENV:Envelope ...><SOAP-ENV:Body>body</SOAP-ENV:Body></SOAP-ENV:Envelope>.
std::string SoapEnvelope(const std::string& body);

#endif
