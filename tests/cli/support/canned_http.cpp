// Test support: the canned HTTP server (see canned_http.h).
#include "canned_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// Waits until fd is readable or the server stops: true when readable.
bool waitReadable(int fd, int wake) {
  // Each wait also watches the read end of the wake pipe, which lets the destructor end threads
  // that would otherwise block without limit.
  struct pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  while (true) {
    int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // Looked at first, so stopping wins over data that is still waiting. The wake byte is never
    // read, so the pipe stays readable and one byte stops every thread.
    if (fds[1].revents != 0) return false;
    if (fds[0].revents != 0) return true;
  }
}

std::string lower(std::string s) {
  // tolower is undefined for negative values, hence the step through unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void sendAll(int fd, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    // send may take only part of the text, so the loop goes on from at. MSG_NOSIGNAL turns a
    // connection closed by the client into an error result; otherwise SIGPIPE would end the test
    // program.
    ssize_t n = send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

}  // namespace

CannedHttpServer::CannedHttpServer(Handler handler) : handler_(std::move(handler)) {
  if (pipe(wake_) != 0) throw std::runtime_error("pipe");
  // SOCK_CLOEXEC keeps the socket out of the programs the tests start, which could otherwise hold
  // the port open after the server is gone.
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one; getsockname below reads back which.
  address.sin_port = 0;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenFd_, 16) != 0) {
    throw std::runtime_error("bind");
  }
  socklen_t length = sizeof address;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, since the loop uses the listening socket and the wake pipe at once.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

CannedHttpServer::~CannedHttpServer() {
  (void)!write(wake_[1], "x", 1);
  // Joined first: once it has ended, no new thread can be added to threads_.
  acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapped out so that the joins run without the lock. serve() takes mutex_ to record a
    // request, and joining while holding it could deadlock.
    threads.swap(threads_);
  }
  for (std::thread& t : threads) t.join();
  close(listenFd_);
  close(wake_[0]);
  close(wake_[1]);
}

std::string CannedHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<CannedRequest> CannedHttpServer::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void CannedHttpServer::acceptLoop() {
  while (waitReadable(listenFd_, wake_[0])) {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int connection = ++connections_;
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.emplace_back([this, fd, connection] { serve(fd, connection); });
  }
}

void CannedHttpServer::serve(int fd, int connection) {
  // Bytes received but not yet used. It lives across requests, because one recv may also bring the
  // start of the next request on the same connection.
  std::string pending;
  char chunk[4096];
  // False means that the server stops, the client has closed or recv failed; in each case the
  // connection is given up.
  auto fill = [&]() {
    if (!waitReadable(fd, wake_[0])) return false;
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    pending.append(chunk, static_cast<size_t>(n));
    return true;
  };
  while (true) {
    size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) {
        close(fd);
        return;
      }
      // A TLS handshake (record type 22) is answered as a plain HTTP server answers
      // bytes it cannot read, so that a client speaking TLS to it fails at once.
      if (pending[0] == '\x16') {
        sendAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        close(fd);
        return;
      }
    }
    std::string head = pending.substr(0, end);
    pending.erase(0, end + 4);
    CannedRequest request;
    request.connection = connection;
    size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    size_t sp1 = first.find(' ');
    size_t sp2 = first.find(' ', sp1 + 1);
    request.method = first.substr(0, sp1);
    request.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t length = 0;
    size_t at = lineEnd;
    // at stands on the line break before a header, so the header starts at at + 2. With "GET /
    // HTTP/1.1" the first break is at 14 and the first header at 16. The last header has no break
    // after it, which makes next npos and ends the loop.
    while (at != std::string::npos && at < head.size()) {
      size_t next = head.find("\r\n", at + 2);
      std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos
                                                                       : next - at - 2);
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = lower(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value[0] == ' ') value.erase(0, 1);
        if (name == "content-length") length = std::strtoul(value.c_str(), nullptr, 10);
        if (name == "content-type") request.contentType = value;
      }
      at = next;
    }
    while (pending.size() < length) {
      if (!fill()) {
        close(fd);
        return;
      }
    }
    request.body = pending.substr(0, length);
    pending.erase(0, length);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the reply goes out, so a client that has its answer can be sure requests()
      // holds the request.
      requests_.push_back(request);
    }
    // Called without the lock on the connection's own thread, so a handler has to bear parallel
    // calls.
    CannedReply reply = handler_(request);
    if (reply.drop) {
      close(fd);
      return;
    }
    // The connection stays open after a reply, so the client needs Content-Length to find the end
    // of the body.
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) +
                           (reply.status == 200 ? " OK" : " Error") +
                           "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                           std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
    sendAll(fd, response);
  }
}

// The table is put in as it is, without escaping, so the caller must pass well-formed XML.
std::string CannedSuccess(const std::string& table) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
         "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
         "<SOAP-CHK:Success xmlns:SOAP-CHK=\"http://example.invalid/check\">" +
         table + "</SOAP-CHK:Success></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::string CannedFault(const std::string& faultString) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
         "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
         "<SOAP-ENV:Fault>\n<faultcode>SOAP-ENV:Client</faultcode>\n<faultstring>" +
         faultString + "</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}
