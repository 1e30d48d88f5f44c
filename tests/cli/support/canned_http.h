// Test support: a small HTTP/1.1 server on 127.0.0.1 (ephemeral port) that answers each
// request with what the test's handler returns: a status and body, or a dropped
// connection. Connections are kept alive, one thread per connection; every request is
// recorded with the connection it came on. A TLS handshake gets a plain HTTP 400 and the
// connection is closed, as a server without TLS does.
#ifndef WEBSQL_TESTS_CLI_CANNED_HTTP_H
#define WEBSQL_TESTS_CLI_CANNED_HTTP_H

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct CannedRequest {
  std::string method;
  std::string path;
  std::string contentType;
  std::string body;
  int connection = 0;  // 1 for the first connection accepted, 2 for the next, ...
};

struct CannedReply {
  int status = 200;
  std::string body;
  bool drop = false;  // close the connection without answering
};

class CannedHttpServer {
 public:
  using Handler = std::function<CannedReply(const CannedRequest&)>;
  explicit CannedHttpServer(Handler handler);
  ~CannedHttpServer();
  CannedHttpServer(const CannedHttpServer&) = delete;
  CannedHttpServer& operator=(const CannedHttpServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "") const;
  std::vector<CannedRequest> requests();
  int connections() const { return connections_.load(); }

 private:
  void acceptLoop();
  void serve(int fd, int connection);

  Handler handler_;
  int listenFd_ = -1;
  int wake_[2] = {-1, -1};  // written at stop: every loop polls its read end
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::mutex mutex_;                   // guards requests_, threads_ and fds_
  std::vector<CannedRequest> requests_;
  std::vector<std::thread> threads_;
  std::vector<int> fds_;
  std::thread acceptor_;
};

// A SOAP success envelope around `table` (a TABLE element text).
std::string CannedSuccess(const std::string& table);
// A SOAP fault envelope with that fault string.
std::string CannedFault(const std::string& faultString);

#endif
