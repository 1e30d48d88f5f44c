// WSQL_MetaRequest: a request whose SOAP body is a small script of sub-requests (QW_Get
// queries, redirections, attached files, inserted XML, executed request files), framed by
// an optional prefix and suffix file and followed by an optional style-sheet
// transformation. All output goes into the response buffer of the request's server; each
// special request (route, execute, e-mail, export) decides what else happens to it.
//
// processRequest runs parseCommonParms, parseXML, setupOutput, retrieveData, finishOutput,
// transformResults and processResults, each only while the one before returned 0; its
// result is that of the last step run. Errors are recorded on the server (the first one
// wins) and do not stop the other sub-requests.
// What a meta request may cost, the ones nested in it included, is its budget
// (special/mtlimits.h): sub-requests, time, answer bytes, the style sheet's work. A budget
// that runs out (or a client that leaves, or the gateway's stop) ends the request with a
// fault before its results are transformed, mailed or exported.
//
// Who may call: the special start (mtrq_start.cpp) checks the caller's credentials on a
// validating hub, then the hub's access lists (any meta method needs a place in them when
// the hub has lists; an export or a mail needs the update right), and hands the credentials
// to the meta request (setCredentials); QW_Get sub-requests and executed files without
// credentials of their own run under them. QW_Get sub-requests run as posted requests do
// (WSQL_RunDataRequest): the access lists and log-on of their own start, a handle resumed
// only for the user they run under, persisted ones counted and parked, changes audited.
// Meta requests nest
// (execute files, meta requests inside executed files) at most WSQL_META_MAX_DEPTH deep.
//
// Ownership: the document is borrowed (it outlives the object); texts read from it are
// borrowed too; prefix, suffix and results texts are owned. One object serves one call on
// one thread.
#ifndef WEBSQL_SPECIAL_MTRQ_H
#define WEBSQL_SPECIAL_MTRQ_H

#include <cstdint>
#include <string>

#include "requests/prs_record.h"
#include "requests/req.h"
#include "special/xslt.h"

class WGX_XML;
class WSQL_Hub;
class WSQL_HttpServer;

enum : int { WSQL_META_MAX_DEPTH = 8 };

// What readFile and the sub-request operations give besides 0: the file or sub-request
// could not be used (traced, or its error recorded on the server); the meta request goes on.
enum : int { WSQL_META_UNUSABLE = 1 };

class WSQL_MetaRequest : public WSQL_Request {
 public:
  WSQL_MetaRequest(WSQL_Hub* hub, WSQL_HttpServer* server, WGX_XML* document);
  ~WSQL_MetaRequest() override;

  [[nodiscard]] int processRequest();
  // Reads the file `name` of the document directory into *text (new[]'d, terminated; the
  // caller deletes it) and *length. 0 (also for a null name, nothing read); WSQL_META_UNUSABLE
  // when the file cannot be read or lies outside the document directory.
  [[nodiscard]] int readFile(const char* name, char** text, uint32_t* length);

  // The caller's credentials (16-character areas, not necessarily terminated) that
  // sub-requests without their own run under; `given` false: none.
  void setCredentials(const char* userid, const char* password, bool given);

  // The collected output as recorded by finishOutput (or the transformation's output).
  const std::string& getResults() const { return results_; }
  uint32_t getTransformStatus() const { return transformStatus_; }

 protected:
  [[nodiscard]] virtual int parseXML();
  [[nodiscard]] virtual int setupOutput();
  [[nodiscard]] virtual int finishOutput();
  [[nodiscard]] virtual int retrieveData();
  [[nodiscard]] virtual int insertRequestData();
  [[nodiscard]] virtual int processResults() = 0;

  [[nodiscard]] int parseCommonParms();
  [[nodiscard]] int transformResults();
  // The sub-request operations; each acts on `fragment`, the copy of the operation element.
  [[nodiscard]] int getRequest(WGX_XML* fragment);
  [[nodiscard]] int attachRequest(WGX_XML* fragment);
  [[nodiscard]] int insertRequest(WGX_XML* fragment);
  // The text of the first element `name` anywhere in the document (an element without
  // text counts as absent), or null. Names are matched by their local part, as a method's
  // elements are: WSDL clients write `ns0:filename` for `filename`.
  const char* elementText(const char* name);
  // The name, as the document stores it, of the first element in document order whose
  // local part is `local` ("ns0:request" for "request"); null when there is none. The
  // document's own lookups (testElement, getArray) then find that element by it.
  const char* storedName(const char* local) const;
  // Clears the sub-request record and gives it the caller's credentials and address.
  void prepareSubRecord();

  void append(const char* text);
  void clientError(const char* message, const char* detail = nullptr);

  WGX_XML* document_;                 // borrowed
  WSQL_XSLT transformer_;
  uint32_t transformStatus_ = 0;
  std::string results_;               // the collected output, then the transform's output
  const char* stylesheet_ = nullptr;  // borrowed from the document
  WSQL_Request_t subRecord_;          // reused for each QW_Get sub-request and executed file
  WSQL_Hub* targetHub_ = nullptr;     // the hub a QW_Get sub-request runs against
  const char* prefixName_ = nullptr;  // borrowed
  char* prefixText_ = nullptr;        // owned (new[])
  uint32_t prefixLength_ = 0;
  const char* suffixName_ = nullptr;  // borrowed
  char* suffixText_ = nullptr;        // owned (new[])
  uint32_t suffixLength_ = 0;
  const char* requestId_ = nullptr;   // id of the current request element, borrowed
  char userid_[WSQL_FIXED_TEXT] = {};    // caller's credentials for sub-requests
  char password_[WSQL_FIXED_TEXT] = {};  // never traced; cleared with the object
  bool credentials_ = false;
};

// The nesting depth of meta requests on the calling thread (0 outside any).
int WSQL_MetaDepth();

// Holds one level of meta-request nesting on the calling thread for its lifetime.
class WSQL_MetaLevel {
 public:
  WSQL_MetaLevel();
  virtual ~WSQL_MetaLevel();
  WSQL_MetaLevel(const WSQL_MetaLevel&) = delete;
  WSQL_MetaLevel& operator=(const WSQL_MetaLevel&) = delete;
};

#endif
