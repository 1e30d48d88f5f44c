// A WSQL_HttpServer whose transport is memory: the request parts are set by the test and
// everything written is captured, so that the writers can be checked byte for byte.
#ifndef WEBSQL_TESTS_SERVER_CAPTURE_SERVER_H
#define WEBSQL_TESTS_SERVER_CAPTURE_SERVER_H

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "response/http.h"

// Plays the connection to a client: a test sets the request strings, the transport methods hand
// them to the base class, and whatever the base class sends is kept for comparison. Body text and
// headers pile up over the object's life while status and media hold the last call's values, so a
// test of one answer needs a fresh object.
class CaptureServer : public WSQL_HttpServer {
 public:
  explicit CaptureServer(bool withBuffer = true) {
    if (withBuffer) setBuffer(0);
  }
  std::string method = "GET";
  std::string query;
  std::string path = "/";
  std::string requestBody;
  // Captured.
  int headerCalls = 0;
  uint32_t status = 0xFFFFFFFF;
  uint32_t media = 0;
  std::vector<std::pair<uint32_t, std::string>> headers;
  std::string written;

  const char* getRequestMethod() override { return method.c_str(); }
  // Points into the string itself, so assigning to query later can invalidate a pointer handed out
  // before.
  char* getQueryString() override { return &query[0]; }
  char* getPathInfo() override { return &path[0]; }
  char* getPathTranslated() override { return &path[0]; }
  const char* getRequestClient() override { return "127.0.0.1"; }
  int writeHeaders(uint32_t st, uint32_t md, uint32_t, uint32_t count, const HttpHeader* hs) override {
    ++headerCalls;
    status = st;
    media = md;
    for (uint32_t i = 0; i < count; ++i) headers.emplace_back(hs[i].number, std::string(hs[i].value, hs[i].length));
    return 0;
  }
  int writeClient(const void* data, uint32_t* length) override {
    written.append(static_cast<const char*>(data), *length);
    return 0;
  }
  int writeClientUTF8(const void* data, uint32_t* length) override { return writeClient(data, length); }
  int readClient(char** data, uint32_t* length) override {
    // An empty body is a success that leaves both outputs untouched.
    if (requestBody.empty()) return 0;
    *data = static_cast<char*>(malloc(requestBody.size() + 1));
    // Copies the terminator too, though the length leaves it out; the receiver has to free the
    // block.
    memcpy(*data, requestBody.c_str(), requestBody.size() + 1);
    *length = static_cast<uint32_t>(requestBody.size());
    return 0;
  }
};

#endif
