// Small servers on 127.0.0.1 that the end-to-end tests point the gateway at: a mail server
// that accepts every mail and keeps what it received, and an HTTP endpoint that answers every
// request with one fixed response. Each serves on its own thread until destroyed.
#ifndef WEBSQL_TESTS_E2E_SUPPORT_LOOPBACK_SERVERS_H
#define WEBSQL_TESTS_E2E_SUPPORT_LOOPBACK_SERVERS_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One mail as the server received it.
struct ReceivedMail {
  std::string from;                     // MAIL FROM argument, e.g. "<a@b>"
  std::vector<std::string> recipients;  // RCPT TO arguments
  std::string data;                     // the message (headers and body), dot-unstuffed
  std::string raw;                      // the DATA lines as sent, before the final ".\r\n"
};

class LoopbackServer {
 public:
  LoopbackServer();
  virtual ~LoopbackServer();  // stops the thread and closes the socket
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool start();  // listens on a free port of 127.0.0.1; false when it cannot
  uint16_t port() const { return port_; }

 protected:
  // Serves one accepted connection (the socket is closed afterwards).
  virtual void serve(int socket) = 0;
  // Reads up to and including "\n"; false at the end of the connection.
  static bool readLine(int socket, std::string* line);
  static void writeAll(int socket, const std::string& text);
  // Stops the thread; derived destructors call it before their members go.
  void stop();

 private:
  void run();
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};

class SmtpServer : public LoopbackServer {
 public:
  ~SmtpServer() override;
  // The mails received so far.
  std::vector<ReceivedMail> mails();
  // Waits at most `ms` milliseconds until at least `count` mails were received.
  bool waitFor(size_t count, int ms = 5000);
  // Every command line received so far (outside DATA), as sent.
  std::vector<std::string> commands();

 protected:
  void serve(int socket) override;

 private:
  std::mutex mutex_;
  std::vector<ReceivedMail> mails_;
  std::vector<std::string> commands_;
};

class FixedHttpServer : public LoopbackServer {
 public:
  // `response`: the whole HTTP response (status line, headers, body) sent to every request.
  explicit FixedHttpServer(const std::string& response) : response_(response) {}
  ~FixedHttpServer() override;
  int requests();  // requests answered so far
  // Answers every later request with `response` instead.
  void setResponse(const std::string& response);

 protected:
  void serve(int socket) override;

 private:
  std::string response_;
  std::mutex mutex_;
  int requests_ = 0;
};

// "HTTP/1.1 <status>" with Content-Type text/xml, the length and `body`; `extraHeaders`
// (each ending in "\r\n") after the others.
std::string HttpResponse(const std::string& status, const std::string& body, const std::string& extraHeaders = "");

#endif
