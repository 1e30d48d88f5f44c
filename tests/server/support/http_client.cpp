// A small HTTP/1.1 client over a plain socket for the black-box tests.
#include "http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace {
bool sendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}
}  // namespace

HttpReply HttpCall(uint16_t port, const std::string& method, const std::string& target, const std::string& body,
                   const std::string& contentType, const std::string& extraHeaders) {
  HttpReply reply;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return reply;
  timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return reply;
  }
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!body.empty() || method == "POST") {
    request += "Content-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += extraHeaders + "\r\n" + body;
  if (!sendAll(fd, request)) {
    close(fd);
    return reply;
  }
  std::string raw;
  char chunk[8192];
  for (;;) {
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    raw.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos || raw.compare(0, 5, "HTTP/") != 0) return reply;
  reply.status = atoi(raw.c_str() + raw.find(' ') + 1);
  size_t line = raw.find("\r\n") + 2;
  while (line < end) {
    size_t next = raw.find("\r\n", line);
    std::string text = raw.substr(line, next - line);
    size_t colon = text.find(':');
    if (colon != std::string::npos) {
      size_t value = text.find_first_not_of(' ', colon + 1);
      reply.headers[lower(text.substr(0, colon))] = value == std::string::npos ? "" : text.substr(value);
    }
    line = next + 2;
  }
  reply.body = raw.substr(end + 4);
  if (lower(reply.header("transfer-encoding")) == "chunked") {
    std::string decoded;
    size_t at = 0;
    while (at < reply.body.size()) {
      size_t eol = reply.body.find("\r\n", at);
      if (eol == std::string::npos) break;
      size_t size = strtoul(reply.body.substr(at, eol - at).c_str(), nullptr, 16);
      if (size == 0) break;
      decoded += reply.body.substr(eol + 2, size);
      at = eol + 2 + size + 2;
    }
    reply.body = decoded;
  }
  return reply;
}
