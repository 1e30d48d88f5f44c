// Test support: a client connection over a plain socket to 127.0.0.1.
#include "tests/support/raw_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>

RawConnection::RawConnection(uint16_t port, const char* source) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (source != nullptr) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      close(fd);
      return;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return;
  }
  fd_ = fd;
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) close(fd_);
}

bool RawConnection::send(const std::string& bytes) {
  if (fd_ < 0) return false;
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool RawConnection::readSome(double seconds) {
  if (fd_ < 0 || closed_) return false;
  pollfd wait{fd_, POLLIN, 0};
  int ready = poll(&wait, 1, static_cast<int>(seconds * 1000));
  if (ready <= 0) return false;
  char chunk[4096];
  ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) {
    closed_ = true;  // orderly close, or reset by the peer
    return false;
  }
  received_.append(chunk, static_cast<size_t>(n));
  return true;
}

void RawConnection::readUntilClosed(double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!closed_) {
    double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return;
    readSome(left);
  }
}

bool RawConnection::readUntil(const std::string& text, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (received_.find(text) == std::string::npos && !closed_) {
    double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    readSome(left);
  }
  return received_.find(text) != std::string::npos;
}

int RawConnection::responses() const {
  // A status line: "HTTP/1.x NNN ". The bodies the tests' services write never hold one.
  int count = 0;
  for (size_t at = received_.find("HTTP/1."); at != std::string::npos; at = received_.find("HTTP/1.", at + 1))
    if (at + 12 <= received_.size() && received_[at + 8] == ' ' && isdigit(static_cast<unsigned char>(received_[at + 9])))
      ++count;
  return count;
}
