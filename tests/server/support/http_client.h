// A small HTTP/1.1 client over a plain socket for the black-box tests.
#ifndef WEBSQL_TESTS_SERVER_HTTP_CLIENT_H
#define WEBSQL_TESTS_SERVER_HTTP_CLIENT_H

#include <cstdint>
#include <map>
#include <string>

struct HttpReply {
  int status = 0;                              // 0 when no answer could be read
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// Sends one request on a new connection to 127.0.0.1:port and reads the whole answer.
// `target` is sent as it stands (path and query, already encoded); `extraHeaders` are
// header lines sent as they stand, each ending in CRLF.
HttpReply HttpCall(uint16_t port, const std::string& method, const std::string& target,
                   const std::string& body = std::string(),
                   const std::string& contentType = "text/xml; charset=utf-8",
                   const std::string& extraHeaders = std::string());

#endif
