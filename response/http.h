// The per-request HTTP server object: the request's method, query string, path and body,
// the response text being built, the request's first error, and the writers of every
// response form (HTTP head, XML declaration with extra header lines, SOAP success and
// fault envelopes, the "Request Failed" page).
//
// One object serves one request on one thread. WSQL_PXNServer (server/dhtp.h) implements
// the transport operations over the HTTP service library.
#ifndef WEBSQL_RESPONSE_HTTP_H
#define WEBSQL_RESPONSE_HTTP_H

#include <cstdint>
#include <string>
#include <utility>

#include "foundation/lst.h"
#include "foundation/util.h"
#include "platform/http.h"

enum : int { WSQL_MAX_QUERY_ITEMS = 20 };

// Error codes of returnError pages and setRequestError; pages show code - 0x7C4C8000.
enum : uint32_t {
  WSQL_ERROR_BASE = 0x7C4C8000,
  WSQL_ERROR_NO_MEMORY = 0x7C4C8002,
  WSQL_ERROR_BAD_REQUEST = 0x7C4C8016,
  WSQL_ERROR_UNAUTHORIZED = 0x7C4C8017,
  WSQL_ERROR_REQUEST_FAILED = 0x7C4C8019,
};

// The HTTP status of a fault answered to a request that came in a SOAP envelope, and of
// a server fault in the JSON and CSV forms: any response status the transport does not
// name otherwise goes out as 500 (platform/http.h).
constexpr uint32_t WSQL_HTTP_STATUS_SERVER_FAULT = WSQL_ERROR_REQUEST_FAILED;

// The media codes of the JSON and CSV answer forms (application/json, text/csv).
constexpr uint32_t WSQL_MEDIA_JSON = HTTP_MEDIA_JSON;
constexpr uint32_t WSQL_MEDIA_CSV = HTTP_MEDIA_CSV;

// The form of a request's answer, chosen by its Accept header (WSQL_AnswerFormOf).
enum class WSQL_AnswerForm : uint8_t { kXml, kJson, kCsv };

// The form an Accept header asks for: JSON for application/json, CSV for text/csv (the
// one of higher quality, the first listed of equal quality); XML for every other header,
// for a range of quality 0 and for a header that names neither. Only the first 64 media
// ranges are read.
WSQL_AnswerForm WSQL_AnswerFormOf(const char* accept);

// One CSV line of RFC 4180 appended to *out: fields separated by commas, a field quoted
// (its quotes doubled) when it holds a comma, a quote or a line end, bytes that are no
// part of well-formed UTF-8 written as U+FFFD; end() closes the line with CR LF.
class WSQL_CsvLine {
 public:
  explicit WSQL_CsvLine(std::string* out);
  void field(const std::string& value);
  void end();

 private:
  std::string* out_;
  int fields_ = 0;
};

// The status of a buffer write on an object that has no response buffer (setBuffer makes
// one); otherwise a buffer write returns the buffer's own status.
enum : int { WSQL_RESPONSE_NO_BUFFER = 1 };

extern const char* const WSQL_XML_DECLARATION;
extern const char* const WSQL_ERROR_PAGE_FORMAT;
extern const char* const WSQL_SOAP_ENVELOPE_START;  // up to and including "<SOAP-ENV:Body>"
extern const char* const WSQL_SOAP_SUCCESS_START;   // the success element's start tag
extern const char* const WSQL_SOAP_SUCCESS_END;
// The server fault of an answer whose text lost an append: "Unable to build the answer."
extern const char* const WSQL_ANSWER_CUT_MESSAGE;

class WSQL_HttpServer {
 public:
  WSQL_HttpServer();
  virtual ~WSQL_HttpServer();
  WSQL_HttpServer(const WSQL_HttpServer&) = delete;
  WSQL_HttpServer& operator=(const WSQL_HttpServer&) = delete;

  // Transport (texts are never null; the empty text when absent).
  virtual const char* getRequestMethod() = 0;
  virtual char* getQueryString() = 0;  // the request's own storage (may be changed in place)
  virtual char* getPathInfo() = 0;     // the request's own storage (may be changed in place)
  virtual char* getPathTranslated() = 0;
  virtual const char* getRequestClient() = 0;
  // The value of the request header `name` (case-insensitive); the empty text when absent
  // or when the transport has no headers, never null. Valid for the object's life.
  virtual const char* getRequestHeader(const char* name);
  // Starts the response: status (HTTP_STATUS_*), media code, length (0: not given) and
  // `count` extra headers. Returns the transport's status.
  [[nodiscard]] virtual int writeHeaders(uint32_t status, uint32_t media, uint32_t length, uint32_t count,
                                         const HttpHeader* headers) = 0;
  // Writes everything in the buffer (WSQL_RESPONSE_NO_BUFFER without one), then empties it.
  [[nodiscard]] virtual int writeClientBuffer();
  [[nodiscard]] virtual int writeClient(const void* data, uint32_t* length) = 0;
  // Reads the request body: *data a C-heap copy (caller frees), *length its size. With an
  // empty body returns 0 and leaves both untouched; 7 without storage.
  [[nodiscard]] virtual int readClient(char** data, uint32_t* length) = 0;
  [[nodiscard]] virtual int writeClientUTF8(const void* data, uint32_t* length) = 0;
  // Writes everything in the buffer, then empties it; a large text's storage is handed to
  // writeClientOwned instead of being copied (the buffer gets fresh storage).
  [[nodiscard]] virtual int writeClientBufferUTF8();
  // Writes `length` bytes of `data` and frees it (C heap, free()) in every case. This
  // one copies through writeClientUTF8; a transport that can send the storage as it is
  // takes it over.
  [[nodiscard]] virtual int writeClientOwned(char* data, uint64_t length);
  virtual void dump();
  // True when the client has left (closed its connection): no answer can reach it. A
  // transport that cannot tell answers false.
  virtual bool isClientGone() { return false; }
  // Sends the "Request Failed" page: shows code - 0x7C4C8000, the status and the message.
  // The page goes out with the HTTP status `httpStatus` (HTTP_STATUS_*; 200 unless given).
  // A request that asked for JSON or CSV gets the fault in that form instead (the recorded
  // request error when there is one: writeFormFault), never with a 200.
  // 0, or the status of the first write that failed.
  [[nodiscard]] virtual int returnError(uint32_t code, const char* message, uint32_t status,
                                        uint32_t httpStatus = HTTP_STATUS_OK);
  // A fixed HTML page with HTTP status `httpStatus`: the head, then `html` appended to the
  // buffer and the buffer written. 0, or the status of the first step that failed (nothing
  // is written after it).
  [[nodiscard]] int sendPage(uint32_t httpStatus, const char* html);
  // HTTP head (`httpStatus`, XML media, extra headers), XML declaration, the header lines.
  // 0, or the status of the first write that failed (nothing is written after it).
  [[nodiscard]] virtual int writeXMLHeader(uint32_t count, const HttpHeader* headers,
                                           uint32_t httpStatus = HTTP_STATUS_OK);
  // A new empty response buffer of `size` bytes (0: the default size).
  virtual void setBuffer(uint64_t size);
  // Buffer appends: WSQL_RESPONSE_NO_BUFFER without a buffer, else the buffer's status. appendText escapes
  // the five XML characters.
  [[nodiscard]] virtual int append(const char* text);
  [[nodiscard]] virtual int appendUTF8(const char* text);
  [[nodiscard]] virtual int appendText(const char* text);
  [[nodiscard]] virtual int appendTextUTF8(const char* text);

  WSQL_ResponseBuffer* getBuffer() { return buffer_; }

  // Query items: at most 20 pairs of getQueryString(), split in place.
  int parseQueryString();  // the number of items
  WSQL_QueryPair* getQueryItems() { return items_; }
  int getNumQueryItems() const { return itemCount_; }
  const char* getQueryValue(const char* name);  // first exact match, or null

  // Lines written after the XML declaration. addXMLHeader takes the malloc'd text.
  [[nodiscard]] int addXMLHeader(char* text);                // 0, or 7
  [[nodiscard]] int addRawXMLHeader(const char* text);       // a copy: 0 or 7
  [[nodiscard]] int addXSLReference(const char* href);       // the style-sheet line (XmlStyleSheet): 0, 6 (dropped), 7

  // The request's first error wins; later calls change nothing.
  void setRequestError(bool client, const char* message, const char* detail, uint32_t code);
  void setRequestMemoryError();
  int isRequestErrorSet() const { return (errorFlags_ & (kClientError | kServerError)) ? 1 : 0; }
  bool isClientError() const { return (errorFlags_ & kClientError) != 0; }
  const char* getErrorMessage() const { return errorMessage_; }
  const char* getErrorDetail() const { return errorDetail_; }
  uint32_t getErrorCode() const { return errorCode_; }

  // The form the request's Accept header asks for (read once, then kept).
  WSQL_AnswerForm answerForm();
  // From now on the answer is XML whatever the Accept header says (a meta method's).
  void keepXmlAnswer() {
    form_ = WSQL_AnswerForm::kXml;
    formRead_ = true;
  }
  // The form of the text in the buffer: XML unless a row writer wrote its rows in the
  // JSON or CSV form and said so.
  void setBufferForm(WSQL_AnswerForm form) { bufferForm_ = form; }
  WSQL_AnswerForm bufferForm() const { return bufferForm_; }
  // The request came in a SOAP envelope: its fault is answered with HTTP 500.
  void markEnvelope() { enveloped_ = true; }
  bool cameInEnvelope() const { return enveloped_; }
  // The scope of the answer's ETag (platform/etag.h): set for a read whose answer may be
  // validated (what it answers, for whom); empty, the default: the answer has no ETag.
  void setTagScope(std::string scope) { tagScope_ = std::move(scope); }
  // *header becomes the HTTP_HEADER_ETAG_SCOPE header of that scope (valid while the scope
  // is kept); false, *header untouched, when no scope is set.
  bool tagScopeHeader(HttpHeader* header) const;
  // The buffered JSON or CSV answer (bufferForm()): HTTP 200 with its media and
  // "Cache-Control: no-store" (and the ETag scope when one is set), then the buffer. 0, or the first failed write's status.
  [[nodiscard]] int writeFormAnswer();
  // The recorded error in the JSON or CSV form of answerForm(): {"fault":{"code",
  // "string","detail"}} or a CSV header line and one record, with 400 for a client fault
  // and 500 for a server fault. 0, or the first failed write's status.
  [[nodiscard]] int writeFormFault();

  // The SOAP answer: the fault when an error was recorded (HTTP 500 for a request that came
  // in an envelope, 200 for a bare method element), else the success envelope around the
  // buffered text (6 when that cannot be written). A request that asked for JSON or CSV
  // gets its rows, or its fault, in that form instead (writeFormAnswer, writeFormFault). A buffered text that lost an append
  // (WSQL_ResponseBuffer::hasFailed) is not whole: the server fault WSQL_ANSWER_CUT_MESSAGE
  // is recorded and answered instead. Every writer stops at its first failed write and
  // returns that write's status (0 when all succeeded).
  [[nodiscard]] int WriteSoapResponse();
  [[nodiscard]] int startSoapResponse();
  [[nodiscard]] int finishSoapResponse();
  [[nodiscard]] int writeSoapErrorResponse();

 protected:
  [[nodiscard]] int writeText(const char* text);  // writeClient of a terminated text

 private:
  // A fault in the form of answerForm() with `httpStatus` (HTTP_STATUS_OK: 400 for a
  // client fault, else 500); the buffered text is dropped.
  [[nodiscard]] int writeFault(bool client, const char* message, const char* detail, uint32_t httpStatus);

  static constexpr uint32_t kClientError = 0x80000000u;
  static constexpr uint32_t kServerError = 0x40000000u;

  WSQL_ResponseBuffer* buffer_ = nullptr;         // owned
  WSQL_QueryPair items_[WSQL_MAX_QUERY_ITEMS] = {};  // point into the query string
  LinkedList* headerLines_ = nullptr;             // owned, with owned texts
  int itemCount_ = 0;
  uint32_t errorFlags_ = 0;
  char* errorMessage_ = nullptr;  // owned (malloc)
  char* errorDetail_ = nullptr;   // owned (malloc)
  uint32_t errorCode_ = 0;
  bool enveloped_ = false;
  std::string tagScope_;
  bool formRead_ = false;
  WSQL_AnswerForm form_ = WSQL_AnswerForm::kXml;        // answerForm(), once formRead_
  WSQL_AnswerForm bufferForm_ = WSQL_AnswerForm::kXml;
};

#endif
