// WSQL_ExecuteRequest: reads a SOAP request from a file of the document directory (the
// first `filename` element of a QW_Execute, or the text of an `execute` sub-request) and
// runs it through the SOAP start as if a client had posted it; its output goes to the same
// response. The file's requests run under the caller's credentials unless they carry their
// own. An execute file that executes itself ends at the nesting limit of meta requests.
#ifndef WEBSQL_SPECIAL_EXREQ_H
#define WEBSQL_SPECIAL_EXREQ_H

#include "special/mtrq.h"

class WSQL_ExecuteRequest : public WSQL_MetaRequest {
 public:
  WSQL_ExecuteRequest(WSQL_Hub* hub, WSQL_HttpServer* server, WGX_XML* document);
  ~WSQL_ExecuteRequest() override;

  // Runs the file named by the text of the document's selected node: 0, 5 (no name, or the
  // file cannot be read; an error is recorded), or the SOAP start's result.
  [[nodiscard]] int executeRequest();

 protected:
  [[nodiscard]] int parseXML() override;  // 0, or 5 without a `filename` element
  [[nodiscard]] int retrieveData() override;
  [[nodiscard]] int processResults() override;
};

#endif
