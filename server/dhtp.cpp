// The HTTP server object over a request of the HTTP service library.
#include "server/dhtp.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/status.h"
#include "platform/trace.h"

// Carries the response writers of the base class over to one borrowed request of the HTTP service
// library. The constructor copies the method, query, path and client, so later reads of these
// never go back to the library. An answer runs through writeHeaders first and then through
// writeClient or writeClientOwned, while readClient opens the request body on its first call and
// remembers the handle.
WGX_TRACE_UNIT("dhtp");

WSQL_PXNServer::WSQL_PXNServer(HttpRequest* request) : request_(request) {
  setBuffer(0);
  method_ = getHeaderValue(HTTP_HEADER_METHOD);
  query_ = getHeaderValue(HTTP_HEADER_QUERY_STRING);
  path_ = getHeaderValue(HTTP_HEADER_PATH_INFO);
  client_ = getHeaderValue(HTTP_HEADER_CLIENT);
}

WSQL_PXNServer::~WSQL_PXNServer() = default;

// The pointer is the library's own or a constant empty text, so the constructor copies it into
// strings that handlers may change.
const char* WSQL_PXNServer::getHeaderValue(uint32_t number) {
  WGX_TRACE_ENTRY;
  const char* value = HttpService::HeaderValue(request_, number);
  if (value == nullptr) value = "";
  if (WGX_TRACING(TRC_DETAIL)) {
    // The query string may carry a password (the login action): the record shows it masked.
    std::string shown = number == HTTP_HEADER_QUERY_STRING ? TraceMaskQuery(value) : std::string(value);
    TracePrintf(&sTraceUnit, __LINE__, "Header is <%s>\n", shown.c_str());
  }
  return value;
}

const char* WSQL_PXNServer::getRequestMethod() { return method_.c_str(); }
char* WSQL_PXNServer::getQueryString() { return query_.data(); }
char* WSQL_PXNServer::getPathInfo() { return path_.data(); }
char* WSQL_PXNServer::getPathTranslated() { return path_.data(); }
const char* WSQL_PXNServer::getRequestClient() { return client_.c_str(); }
bool WSQL_PXNServer::isClientGone() { return HttpService::ClientGone(request_); }

const char* WSQL_PXNServer::getRequestHeader(const char* name) {
  if (request_ == nullptr || name == nullptr) return "";
  return HttpService::HeaderByName(request_, name);
}

int WSQL_PXNServer::writeHeaders(uint32_t status, uint32_t media, uint32_t length, uint32_t count,
                                 const HttpHeader* headers) {
  int rc = HttpService::Response(request_, status, count, headers);
  if (rc != 0) return rc;
  if (strcmp(getRequestMethod(), "GET") == 0) HttpService::AddConnectionOptions(request_, HTTP_CONNECTION_KEEP_ALIVE);
  return HttpService::CreateEntity(request_, media, length);
}

int WSQL_PXNServer::writeClient(const void* data, uint32_t* length) {
  WGX_TRACE_ENTRY;
  int rc = HttpService::Put(request_, data, *length);
  WGX_TRACE(TRC_DETAIL, "Wrote %u of %u to client, status = %u\n", rc == 0 ? *length : 0u, *length,
            static_cast<unsigned>(rc));
  return rc;
}

// Bytes go out exactly as given, with no conversion.
int WSQL_PXNServer::writeClientUTF8(const void* data, uint32_t* length) { return writeClient(data, length); }

// Replaces the base version's copying loop. data is not freed here because PutOwned takes it over,
// and the caller must not touch it afterwards.
int WSQL_PXNServer::writeClientOwned(char* data, uint64_t length) {
  WGX_TRACE_ENTRY;
  int rc = HttpService::PutOwned(request_, data, static_cast<size_t>(length));
  WGX_TRACE(TRC_DETAIL, "Handed %llu bytes to the client's answer, status = %u\n", static_cast<unsigned long long>(length),
            static_cast<unsigned>(rc));
  return rc;
}

int WSQL_PXNServer::readClient(char** data, uint32_t* length) {
  WGX_TRACE_ENTRY;
  if (entity_ == 0) {
    HttpService::AddConnectionOptions(request_, HTTP_CONNECTION_BODY_READ | HTTP_CONNECTION_KEEP_ALIVE);
    int rc = HttpService::OpenEntity(request_, &entity_, &entityLength_);
    if (rc != 0) {
      WGX_TRACE(TRC_ERROR, "Unable to open entity, rc=%x\n", static_cast<unsigned>(rc));
      return rc;
    }
  }
  if (entityLength_ == 0) return 0;
  char* buffer = static_cast<char*>(malloc(static_cast<size_t>(entityLength_) + 1));
  if (buffer == nullptr) return WSQL_ST_NO_STORAGE;
  uint32_t count = entityLength_;
  int rc = HttpService::Get(request_, buffer, &count);
  buffer[count <= entityLength_ ? count : entityLength_] = '\0';
  *data = buffer;
  *length = count;
  return rc;
}

namespace {

// The version of the request record this object reads: the HTTP service's request as
// described in platform/http.h (method, query, path, client, header values, the connection
// word, the body). Traced by dump() as the record's version.
constexpr unsigned kRequestRecordVersion = 0x100;

// The media code of a request body's content type (its type and subtype, parameters
// ignored); 0 when there is none or it has no code.
uint32_t MediaOfContentType(const char* contentType) {
  std::string type;
  for (const char* c = contentType; *c != '\0' && *c != ';' && *c != ' '; ++c) {
    type += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
  }
  if (type == "text/xml" || type == "application/soap+xml" || type == "application/xml") return HTTP_MEDIA_XML;
  if (type == "text/html") return HTTP_MEDIA_HTML;
  if (type == "text/plain") return HTTP_MEDIA_TEXT;
  if (type == "text/css") return HTTP_MEDIA_CSS;
  if (type == "application/pdf") return HTTP_MEDIA_PDF;
  if (type == "application/octet-stream") return HTTP_MEDIA_OTHER;
  return 0;
}

}  // namespace

void WSQL_PXNServer::dump() {
  WGX_TRACE_ENTRY;
  if (!WGX_TRACING(TRC_DUMP)) return;
  // The request record, field by field. The query string may carry a password (the login
  // action): it is shown masked; the headers that may carry credentials are not shown.
  uint32_t options = 0;
  (void)HttpService::ActivityOptions(request_, HTTP_OPTION_CONNECTION, nullptr, &options);  // 0 if gone
  const char* contentType = getRequestHeader("Content-Type");
  TracePrintf(&sTraceUnit, __LINE__, "Request version = %0x\n", kRequestRecordVersion);
  TracePrintf(&sTraceUnit, __LINE__, "Request code = %x\n", options);
  TracePrintf(&sTraceUnit, __LINE__, "Request Method = %s\n", getRequestMethod());
  TracePrintf(&sTraceUnit, __LINE__, "Query String = %s\n", TraceMaskQuery(getQueryString()).c_str());
  TracePrintf(&sTraceUnit, __LINE__, "Path Info = %s\n", getPathInfo());
  TracePrintf(&sTraceUnit, __LINE__, "Path Translated = %s\n", getPathTranslated());
  TracePrintf(&sTraceUnit, __LINE__, "Entity Type = %u\n", MediaOfContentType(contentType != nullptr ? contentType : ""));
  TracePrintf(&sTraceUnit, __LINE__, "Request Client = %s\n", getRequestClient());
  TracePrintf(&sTraceUnit, __LINE__, "Path = %.*s\n", static_cast<int>(path_.size()), path_.c_str());
}
