// A small HTTP/1.1 client over a plain socket for the black-box tests.
#include "http_client.h"

#include <cctype>
#include <cstdlib>

#include "tests/support/raw_socket.h"

namespace {
// How long a whole answer may take to arrive.
constexpr double kAnswerSeconds = 30;

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}
}  // namespace

HttpReply HttpCall(uint16_t port, const std::string& method, const std::string& target, const std::string& body,
                   const std::string& contentType, const std::string& extraHeaders) {
  HttpReply reply;
  RawConnection connection(port);
  if (!connection.connected()) return reply;
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!body.empty() || method == "POST") {
    request += "Content-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += extraHeaders + "\r\n" + body;
  if (!connection.send(request)) return reply;
  // The answer ends where the server closes the connection ("Connection: close").
  connection.readUntilClosed(kAnswerSeconds);
  const std::string& raw = connection.received();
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
