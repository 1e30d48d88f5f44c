// WSQL_PXNServer: the HTTP server object over one request of the HTTP service library.
#ifndef WEBSQL_SERVER_DHTP_H
#define WEBSQL_SERVER_DHTP_H

#include <string>

#include "response/http.h"

class WSQL_PXNServer : public WSQL_HttpServer {
 public:
  // Borrows the request for the object's life (one callback); makes the default buffer.
  explicit WSQL_PXNServer(HttpRequest* request);
  ~WSQL_PXNServer() override;

  // The value of a request header number; the empty text when absent, never null.
  const char* getHeaderValue(uint32_t number);

  const char* getRequestMethod() override;
  char* getQueryString() override;
  char* getPathInfo() override;
  char* getPathTranslated() override;
  const char* getRequestClient() override;
  const char* getRequestHeader(const char* name) override;
  [[nodiscard]] int writeHeaders(uint32_t status, uint32_t media, uint32_t length, uint32_t count,
                                 const HttpHeader* headers) override;
  [[nodiscard]] int writeClient(const void* data, uint32_t* length) override;
  [[nodiscard]] int readClient(char** data, uint32_t* length) override;
  [[nodiscard]] int writeClientUTF8(const void* data, uint32_t* length) override;
  [[nodiscard]] int writeClientOwned(char* data, uint64_t length) override;  // the request takes it over
  void dump() override;
  bool isClientGone() override;

  HttpRequest* getRequest() { return request_; }

 private:
  HttpRequest* request_;      // borrowed
  uint32_t entity_ = 0;       // request body handle, 0 until opened
  uint32_t entityLength_ = 0; // request body length
  std::string method_;        // copies the handlers may change in place
  std::string query_;
  std::string path_;
  std::string client_;
};

#endif
