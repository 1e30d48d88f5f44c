// The HTTP server object's own behaviour: response buffer, query items, XML header lines,
// the first request error, and the response writers.
#include "response/http.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/json.h"
#include "platform/status.h"
#include "platform/text.h"
#include "platform/trace.h"

// Gathers a request's result in a buffer and sends it in the form the caller reads: a SOAP
// envelope, JSON or CSV, with an HTML page for some errors. Result text goes through append or
// appendText into the buffer made by setBuffer, while setRequestError keeps the first failure.
// WriteSoapResponse then chooses between the fault writers and the success writers. Headers go out
// before any body text, so a fault has to be known before the first write. The writers stop at the
// first nonzero code and return it.
WGX_TRACE_UNIT("http");

const char* const WSQL_XML_DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const char* const WSQL_ERROR_PAGE_FORMAT =
    "<HTML><HEAD><TITLE>Request Failed</TITLE></HEAD><BODY><H2>Request Failed:</H2><TABLE><TR><TH>Error "
    "Code</TH><TH>Status</TH><TH>Message</TH></TR><TD>%d</TD><TD>%d</TD><TD>%s</TD></TABLE></BODY></HTML>";
const char* const WSQL_SOAP_ENVELOPE_START =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"  "
    "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"> <SOAP-ENV:Body>";
const char* const WSQL_SOAP_SUCCESS_START =
    "<SOAP-CHK:Success xmlns:SOAP-CHK = \"urn:websql:soap-check\" xmlns=\"urn:vellum-soap:attributes\">";
const char* const WSQL_SOAP_SUCCESS_END = "</SOAP-CHK:Success></SOAP-ENV:Body></SOAP-ENV:Envelope>";
const char* const WSQL_ANSWER_CUT_MESSAGE = "Unable to build the answer.";

namespace {
// The one extra header of answers: they are made for one caller at one moment.
const char kCacheValue[] = "no-store";
const HttpHeader kSoapHeaders[1] = {{HTTP_HEADER_CACHE, sizeof(kCacheValue) - 1, kCacheValue}};

// The most media ranges of an Accept header that are read.
constexpr int kAcceptRanges = 64;

std::string LowerTrimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  std::string out(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// The quality of a media range's parameters ("q=0.5"): 1000ths, 1000 when not given and
// 0 for a value that is no quality.
int QualityOf(std::string_view parameters) {
  while (!parameters.empty()) {
    size_t end = parameters.find(';');
    std::string parameter = LowerTrimmed(parameters.substr(0, end));
    parameters.remove_prefix(end == std::string_view::npos ? parameters.size() : end + 1);
    if (parameter.compare(0, 2, "q=") != 0) continue;
    const std::string value = parameter.substr(2);
    // Five characters are the longest form, as in 0.125: scale runs 100, 10, 1 and gives 100 + 20
    // + 5 = 125 thousandths. A longer value is refused rather than rounded.
    if (value.empty() || value.size() > 5 || (value[0] != '0' && value[0] != '1')) return 0;
    int thousandths = (value[0] - '0') * 1000;
    if (value.size() > 1) {
      if (value[1] != '.') return 0;
      int scale = 100;
      for (size_t i = 2; i < value.size(); ++i, scale /= 10) {
        if (value[i] < '0' || value[i] > '9') return 0;
        thousandths += (value[i] - '0') * scale;
      }
    }
    // 1.5 passes the digit checks as 1500 and is refused here.
    return thousandths > 1000 ? 0 : thousandths;
  }
  return 1000;
}

// The form's fault record: the code word, the message and the detail.
void FaultParts(bool client, const char* message, const char* detail, std::string parts[3]) {
  parts[0] = client ? "Client" : "Server";
  parts[1] = message != nullptr ? message : "";
  parts[2] = detail != nullptr ? detail : "";
}

// One CSV field (quoted when it holds a separator, a quote or a line end), well-formed UTF-8.
std::string CsvField(const std::string& value) {
  // Made well-formed before the search for separators, since the text that is written is the one
  // to be tested. A quote inside is doubled: a"b becomes "a""b".
  std::string text = JsonWellFormedText(value);
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

void freeText(void* text) { free(text); }

// A buffered text from this size on is handed to the transport rather than copied.
constexpr uint64_t kHandOverBytes = uint64_t{64} * 1024;
}  // namespace

// Only JSON and CSV compete, and XML is the answer when neither has a quality above 0. For
// "text/csv;q=0.5, application/json" the best goes from 0 to 500 to 1000, so JSON is chosen. On
// equal quality the first one listed stays, as only a higher value replaces it.
WSQL_AnswerForm WSQL_AnswerFormOf(const char* accept) {
  std::string_view rest(accept != nullptr ? accept : "");
  WSQL_AnswerForm chosen = WSQL_AnswerForm::kXml;
  int best = 0;
  for (int range = 0; range < kAcceptRanges && !rest.empty(); ++range) {
    size_t end = rest.find(',');
    std::string_view item = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    size_t semicolon = item.find(';');
    const std::string type = LowerTrimmed(item.substr(0, semicolon));
    WSQL_AnswerForm form;
    if (type == "application/json") {
      form = WSQL_AnswerForm::kJson;
    } else if (type == "text/csv") {
      form = WSQL_AnswerForm::kCsv;
    } else {
      continue;
    }
    const int quality = semicolon == std::string_view::npos ? 1000 : QualityOf(item.substr(semicolon + 1));
    if (quality > best) {
      best = quality;
      chosen = form;
    }
  }
  return chosen;
}

WSQL_CsvLine::WSQL_CsvLine(std::string* out) : out_(out) {}

void WSQL_CsvLine::field(const std::string& value) {
  if (fields_++ != 0) *out_ += ',';
  *out_ += CsvField(value);
}

void WSQL_CsvLine::end() {
  *out_ += "\r\n";
  fields_ = 0;
}

WSQL_HttpServer::WSQL_HttpServer() = default;

const char* WSQL_HttpServer::getRequestHeader(const char*) { return ""; }

// The error texts come from WSQL_Strdup and so are released with free; the buffer and the list
// were made with new.
WSQL_HttpServer::~WSQL_HttpServer() {
  delete buffer_;
  delete headerLines_;
  free(errorMessage_);
  free(errorDetail_);
}

// Any text gathered before is lost. When memory is short buffer_ becomes null, and the appends and
// buffer writers then answer WSQL_RESPONSE_NO_BUFFER.
void WSQL_HttpServer::setBuffer(uint64_t size) {
  delete buffer_;
  buffer_ = new (std::nothrow) WSQL_ResponseBuffer(size);
}

int WSQL_HttpServer::append(const char* text) {
  if (buffer_ == nullptr) return WSQL_RESPONSE_NO_BUFFER;
  return buffer_->append(text ? text : "");
}

int WSQL_HttpServer::appendUTF8(const char* text) { return append(text); }

// A text of 10000 bytes is escaped and appended as pieces of 4096, 4096 and 1808 bytes. When a
// piece fails, those before it stay in the buffer. Null appends nothing, unlike an empty text,
// which still reports the buffer's status.
int WSQL_HttpServer::appendText(const char* text) {
  if (buffer_ == nullptr) return WSQL_RESPONSE_NO_BUFFER;
  if (text == nullptr) return 0;
  // Escaped a piece at a time, so that a long text needs no copy of its own size.
  const size_t kPiece = 4096;
  std::string chunk;
  std::string_view rest(text);
  do {  // an empty text is one empty append, as the buffer's status may be a fault
    chunk.clear();
    AppendXmlText(&chunk, rest.substr(0, kPiece));
    rest.remove_prefix(rest.size() < kPiece ? rest.size() : kPiece);
    int rc = buffer_->append(chunk.data(), chunk.size());
    if (rc != 0) return rc;
  } while (!rest.empty());
  return 0;
}

int WSQL_HttpServer::appendTextUTF8(const char* text) { return appendText(text); }

int WSQL_HttpServer::writeClientBuffer() {
  if (buffer_ == nullptr) return WSQL_RESPONSE_NO_BUFFER;
  uint32_t length = static_cast<uint32_t>(buffer_->getLength());
  int rc = writeClient(buffer_->getBuffer(), &length);
  buffer_->clear();
  return rc;
}

// From 65536 bytes on the memory is taken out of the buffer and passed to writeClientOwned, which
// frees it. Below that the text is written from the buffer, which is cleared even when the write
// failed.
int WSQL_HttpServer::writeClientBufferUTF8() {
  if (buffer_ == nullptr) return WSQL_RESPONSE_NO_BUFFER;
  if (buffer_->getLength() >= kHandOverBytes) {
    uint64_t length = 0;
    char* text = buffer_->release(&length);
    return writeClientOwned(text, length);
  }
  uint32_t length = static_cast<uint32_t>(buffer_->getLength());
  int rc = writeClientUTF8(buffer_->getBuffer(), &length);
  buffer_->clear();
  return rc;
}

// Takes over data, which must come from malloc, and frees it whether or not the writes succeed.
// The length of one write is 32 bits wide, so 5368709120 bytes are offered as 4294967295 and then
// 1073741825 if the first write takes all it was offered.
int WSQL_HttpServer::writeClientOwned(char* data, uint64_t length) {
  int rc = 0;
  for (uint64_t done = 0; rc == 0 && done < length;) {
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length - done, UINT32_MAX));
    rc = writeClientUTF8(data + done, &n);
    done += n;
  }
  free(data);
  return rc;
}

int WSQL_HttpServer::writeText(const char* text) {
  uint32_t length = static_cast<uint32_t>(strlen(text));
  return writeClient(text, &length);
}

void WSQL_HttpServer::dump() {
  WGX_TRACE_ENTRY;
  if (WGX_TRACING(TRC_DUMP)) {
    TracePrintf(&sTraceUnit, __LINE__, "Method=%s\n", getRequestMethod());
    TracePrintf(&sTraceUnit, __LINE__, "QueryString=%s\n", TraceMaskQuery(getQueryString()).c_str());
  }
}

// Must run before getQueryValue, which searches the items counted here.
int WSQL_HttpServer::parseQueryString() {
  itemCount_ = WSQL_ParseQueryString(getQueryString(), items_, WSQL_MAX_QUERY_ITEMS);
  assert(itemCount_ >= 0 && itemCount_ <= WSQL_MAX_QUERY_ITEMS);
  return itemCount_;
}

const char* WSQL_HttpServer::getQueryValue(const char* name) {
  if (name == nullptr) return nullptr;
  for (int i = 0; i < itemCount_; ++i)
    if (items_[i].name != nullptr && strcmp(items_[i].name, name) == 0) return items_[i].value;
  return nullptr;
}

// Takes over text, which must come from malloc: the list is given freeText for its entries, and
// the failure paths free the text here. The caller must not use or free it after the call,
// whatever is returned.
int WSQL_HttpServer::addXMLHeader(char* text) {
  if (headerLines_ == nullptr) {
    headerLines_ = new (std::nothrow) LinkedList(nullptr, &freeText);
    if (headerLines_ == nullptr) {
      free(text);
      return WSQL_ST_NO_STORAGE;
    }
  }
  if (headerLines_->AppendEntry(text) != 0) {
    free(text);
    return WSQL_ST_NO_STORAGE;
  }
  return 0;
}

int WSQL_HttpServer::addRawXMLHeader(const char* text) {
  char* copy = WSQL_Strdup(text ? text : "");
  if (copy == nullptr) return WSQL_ST_NO_STORAGE;
  return addXMLHeader(copy);
}

int WSQL_HttpServer::addXSLReference(const char* href) {
  std::string line;
  if (!XmlStyleSheet(href ? href : "", &line)) {
    WGX_TRACE_ERROR("Style sheet reference dropped: it holds a character XML cannot carry");
    return WSQL_ST_INVALID;
  }
  return addRawXMLHeader(line.c_str());
}

// An XML declaration is valid only at the very start of a document and a style sheet line only
// before the root element. So the declaration goes first, the kept lines follow, and the caller
// writes the root after this returns 0.
int WSQL_HttpServer::writeXMLHeader(uint32_t count, const HttpHeader* headers, uint32_t httpStatus) {
  int rc = writeHeaders(httpStatus, HTTP_MEDIA_XML, 0, count, headers);
  if (rc == 0) rc = writeText(WSQL_XML_DECLARATION);
  if (rc == 0 && headerLines_ != nullptr) {
    LinkedListIter it(headerLines_);
    while (void* line = it.Next()) {
      rc = writeText(static_cast<const char*>(line));
      if (rc != 0) break;
    }
  }
  return rc;
}

int WSQL_HttpServer::returnError(uint32_t code, const char* message, uint32_t status,
                                 uint32_t httpStatus) {
  WGX_TRACE_ENTRY;
  if (answerForm() != WSQL_AnswerForm::kXml) {
    // The caller reads JSON or CSV: the same fault in its form, never with a 200; the
    // request's own error says more than the page's general message.
    WGX_TRACE(TRC_STATE, "Request failed: %d %s\n", static_cast<int>(status), message ? message : "");
    // writeFormFault brings its own status, so the message and httpStatus given here are not used
    // in that case.
    if (isRequestErrorSet()) return writeFormFault();
    const std::string detail = "Status " + std::to_string(static_cast<int>(status));
    const bool client = httpStatus == HTTP_STATUS_BAD_REQUEST || httpStatus == HTTP_STATUS_UNAUTHORIZED ||
                        httpStatus == HTTP_STATUS_NOT_FOUND;
    return writeFault(client, message, detail.c_str(), httpStatus);
  }
  std::string escaped = XmlText(message);
  message = escaped.c_str();
  // The subtraction is unsigned, and the casts turn a wrapped result back into a negative number:
  // a code 2 below the base is shown as -2, one 3 above it as 3.
  int shown = static_cast<int>(static_cast<int32_t>(code - WSQL_ERROR_BASE));
  int n = snprintf(nullptr, 0, WSQL_ERROR_PAGE_FORMAT, shown, static_cast<int>(status), message);
  std::string page(static_cast<size_t>(n) + 1, '\0');
  snprintf(page.data(), page.size(), WSQL_ERROR_PAGE_FORMAT, shown, static_cast<int>(status), message);
  page.resize(static_cast<size_t>(n));
  WGX_TRACE(TRC_STATE, "Request failed page: %d %d %s\n", shown, static_cast<int>(status), message);
  int rc = writeHeaders(httpStatus, HTTP_MEDIA_HTML, 0, 0, nullptr);
  if (rc == 0) rc = writeText(page.c_str());
  return rc;
}

// The page goes through the buffer, so setBuffer must have been called, and text already gathered
// is sent ahead of it. html is written as given, without escaping.
int WSQL_HttpServer::sendPage(uint32_t httpStatus, const char* html) {
  int rc = writeHeaders(httpStatus, HTTP_MEDIA_HTML, 0, 0, nullptr);
  if (rc == 0) rc = append(html);
  if (rc == 0) rc = writeClientBuffer();
  return rc;
}

void WSQL_HttpServer::setRequestError(bool client, const char* message, const char* detail, uint32_t code) {
  WGX_TRACE_ENTRY;
  if (isRequestErrorSet()) return;
  errorMessage_ = message ? WSQL_Strdup(message) : nullptr;
  errorDetail_ = detail ? WSQL_Strdup(detail) : nullptr;
  errorCode_ = code;
  errorFlags_ |= client ? kClientError : kServerError;
  WGX_TRACE(TRC_STATE, "Request error (%s): %s\n", client ? "client" : "server", message ? message : "");
}

void WSQL_HttpServer::setRequestMemoryError() { setRequestError(false, "Unable to obtain memory.", nullptr, 0); }

// A recorded error is answered as a fault in the form of answerForm(), a buffer in JSON or CSV
// goes out by writeFormAnswer, and other text is wrapped in the SOAP envelope. The test for a lost
// append comes first because once the headers are sent the answer can no longer become a fault.
int WSQL_HttpServer::WriteSoapResponse() {
  // A result text that lost an append is not whole: it is answered as a server fault.
  if (!isRequestErrorSet() && buffer_ != nullptr && buffer_->hasFailed()) {
    WGX_TRACE_ENTRY;
    WGX_TRACE(TRC_ERROR, "The result text lost an append; answering a fault");
    setRequestError(false, WSQL_ANSWER_CUT_MESSAGE, nullptr, 0);
  }
  if (isRequestErrorSet()) {
    return answerForm() != WSQL_AnswerForm::kXml ? writeFormFault() : writeSoapErrorResponse();
  }
  // Success goes by bufferForm_, not by the Accept header, so with kXml there the text is sent as
  // SOAP even to a caller who asked for JSON.
  if (bufferForm_ != WSQL_AnswerForm::kXml) return writeFormAnswer();
  int rc = startSoapResponse();
  if (rc != 0) return rc;
  if (writeClientBufferUTF8() != 0) return WSQL_ST_INVALID;
  return finishSoapResponse();
}

// Leaves the Body and Success elements open for the result, which must be well-formed XML;
// finishSoapResponse closes both and the envelope.
int WSQL_HttpServer::startSoapResponse() {
  int rc = writeXMLHeader(1, kSoapHeaders);
  if (rc == 0) rc = writeText((std::string(WSQL_SOAP_ENVELOPE_START) + WSQL_SOAP_SUCCESS_START).c_str());
  return rc;
}

int WSQL_HttpServer::finishSoapResponse() { return writeText(WSQL_SOAP_SUCCESS_END); }

int WSQL_HttpServer::writeSoapErrorResponse() {
  // Without enveloped_ the fault travels with HTTP_STATUS_OK, and the caller has to find it in the
  // body.
  int rc = writeXMLHeader(1, kSoapHeaders, enveloped_ ? WSQL_HTTP_STATUS_SERVER_FAULT : HTTP_STATUS_OK);
  if (rc == 0) rc = writeText((std::string(WSQL_SOAP_ENVELOPE_START) + "<SOAP-ENV:Fault>").c_str());
  if (rc == 0) {
    rc = writeText(isClientError() ? "\n<faultcode>SOAP-ENV:Client</faultcode>"
                                   : "\n<faultcode>SOAP-ENV:Server</faultcode>");
  }
  if (rc == 0) rc = writeText(("\n<faultstring>" + XmlText(errorMessage_) + "</faultstring>").c_str());
  // The detail is sent for client errors only; for a server error it stays out of the answer.
  if (rc == 0 && isClientError() && errorDetail_ != nullptr) {
    rc = writeText(("\n<detail>" + XmlText(errorDetail_) + "</detail>\n").c_str());
  }
  if (rc == 0) rc = writeText("</SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>");
  return rc;
}

// The Accept header is read once and the choice kept, so the parts of an answer agree on the form.
WSQL_AnswerForm WSQL_HttpServer::answerForm() {
  if (!formRead_) {
    form_ = WSQL_AnswerFormOf(getRequestHeader("Accept"));
    formRead_ = true;
  }
  return form_;
}

// The header points into tagScope_ instead of copying it, so tagScope_ must not change until
// writeHeaders has used the header. With an empty scope the header is left as it was.
bool WSQL_HttpServer::tagScopeHeader(HttpHeader* header) const {
  if (tagScope_.empty()) return false;
  *header = HttpHeader{HTTP_HEADER_ETAG_SCOPE, static_cast<uint32_t>(tagScope_.size()), tagScope_.c_str()};
  return true;
}

int WSQL_HttpServer::writeFormAnswer() {
  const uint32_t media = bufferForm_ == WSQL_AnswerForm::kCsv ? WSQL_MEDIA_CSV : WSQL_MEDIA_JSON;
  HttpHeader headers[2] = {kSoapHeaders[0], {}};
  const uint32_t count = tagScopeHeader(&headers[1]) ? 2 : 1;
  int rc = writeHeaders(HTTP_STATUS_OK, media, 0, count, headers);
  if (rc == 0) rc = writeClientBufferUTF8();
  return rc;
}

int WSQL_HttpServer::writeFormFault() {
  return writeFault(isClientError(), errorMessage_, isClientError() ? errorDetail_ : nullptr,
                    isClientError() ? HTTP_STATUS_BAD_REQUEST : WSQL_HTTP_STATUS_SERVER_FAULT);
}

int WSQL_HttpServer::writeFault(bool client, const char* message, const char* detail, uint32_t httpStatus) {
  // A fault in these forms must not look like a result, so an OK status is replaced by one that
  // fits the side at fault.
  if (httpStatus == HTTP_STATUS_OK) httpStatus = client ? HTTP_STATUS_BAD_REQUEST : WSQL_HTTP_STATUS_SERVER_FAULT;
  std::string parts[3];
  FaultParts(client, message, detail, parts);
  std::string text;
  uint32_t media = WSQL_MEDIA_JSON;
  if (answerForm() == WSQL_AnswerForm::kCsv) {
    media = WSQL_MEDIA_CSV;
    // Two lines: the column names, then the values. A client error with the message "Bad name" and
    // no detail gives "code,string,detail" and then "Client,Bad name," with an empty last field.
    WSQL_CsvLine line(&text);
    for (const char* name : {"code", "string", "detail"}) line.field(name);
    line.end();
    for (const std::string& part : parts) line.field(part);
    line.end();
  } else {
    JsonWriter json;
    json.beginObject().key("fault").beginObject();
    json.member("code", parts[0]).member("string", parts[1]).member("detail", parts[2]);
    json.endObject().endObject();
    text = json.text();
  }
  // Drops a partly built result, so that a later buffer write cannot send it after the fault,
  // whose own text goes straight to writeText.
  if (buffer_ != nullptr) buffer_->clear();
  int rc = writeHeaders(httpStatus, media, 0, 1, kSoapHeaders);
  if (rc == 0) rc = writeText(text.c_str());
  return rc;
}
