// The meta request: common elements, prefix and suffix files, the sub-request loop over the
// `request` elements (QW_Get, QW_Redirect, attach, insert, execute), and the style-sheet
// step. The special requests derive from it.
#include "special/mtrq.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "foundation/xmlxp.h"
#include "hub/hublist.h"
#include "platform/error_text.h"
#include "platform/status.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "requests/prs.h"
#include "requests/prs_fill.h"
#include "requests/prs_names.h"
#include "response/file.h"
#include "response/http.h"
#include "special/exreq.h"
#include "special/mtlimits.h"
#include "special/roreq.h"
#include "special/spath.h"

// Runs the script of a meta request and gathers its output in the server's response buffer.
// processRequest drives the steps, some of which derived classes replace. retrieveData walks the
// request elements and picks a helper by the tag of each operation; the output lands between the
// prefix and suffix texts. finishOutput then copies the buffer into results_, which
// transformResults may replace before processResults sees it. Successive QW_Get operations reuse
// the one subRecord_, so they must run one after another.
WGX_TRACE_UNIT("mtrq");

namespace {
thread_local int tDepth = 0;
}  // namespace

int WSQL_MetaDepth() { return tDepth; }
// A level counts itself before the special start checks the depth, so the outermost meta request
// sees 1, the eighth nested level still runs and the ninth is refused.
WSQL_MetaLevel::WSQL_MetaLevel() { ++tDepth; }
WSQL_MetaLevel::~WSQL_MetaLevel() { --tDepth; }

WSQL_MetaRequest::WSQL_MetaRequest(WSQL_Hub* hub, WSQL_HttpServer* server, WGX_XML* document)
    : WSQL_Request(hub, server), document_(document) {
  WSQL_ClearRequest(&subRecord_);
}

WSQL_MetaRequest::~WSQL_MetaRequest() {
  delete[] prefixText_;
  delete[] suffixText_;
  std::memset(password_, 0, sizeof password_);
  std::memset(subRecord_.password, 0, sizeof subRecord_.password);
}

void WSQL_MetaRequest::setCredentials(const char* userid, const char* password, bool given) {
  credentials_ = given;
  // Both areas are cleared before the test, so a call without credentials also removes those set
  // earlier. With credentials, the full areas are copied, so the sources must be at least that
  // large even for short texts.
  std::memset(userid_, 0, sizeof userid_);
  std::memset(password_, 0, sizeof password_);
  if (!given) return;
  std::memcpy(userid_, userid, sizeof userid_);
  std::memcpy(password_, password, sizeof password_);
}

void WSQL_MetaRequest::append(const char* text) {
  // A lost append marks the buffer: the answer becomes the cut-answer fault.
  if (WSQL_HttpServer* server = getServer()) (void)server->append(text);
}

void WSQL_MetaRequest::clientError(const char* message, const char* detail) {
  if (WSQL_HttpServer* server = getServer()) server->setRequestError(true, message, detail, 0);
}

const char* WSQL_MetaRequest::storedName(const char* local) const {
  // Depth first in document order, without recursion: the parser bounds the depth, the
  // walk needs no stack for it.
  WGX_DOMNode* root = document_->getRoot();
  for (WGX_DOMNode* node = root; node != nullptr;) {
    if (std::strcmp(WSQL_LocalName(node->getName()), local) == 0) return node->getName();
    if (WGX_DOMNode* child = node->firstChildNode()) {
      node = child;
      continue;
    }
    while (node != root && node->nextSibling() == nullptr) node = node->getParent();
    node = node != root ? node->nextSibling() : nullptr;
  }
  return nullptr;
}

const char* WSQL_MetaRequest::elementText(const char* name) {
  const char* value = nullptr;
  uint32_t length = 0;
  const char* tag = nullptr;
  // The first element of that local name is also the first of its stored name.
  const char* stored = storedName(name);
  if (stored == nullptr) return nullptr;
  if (document_->getElementValue(stored, &value, &length, &tag, WGX_XML::WGX_ANY_PARENT) != WGX_XML_OK) return nullptr;
  return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

void WSQL_MetaRequest::prepareSubRecord() {
  WSQL_ClearRequest(&subRecord_);
  if (WSQL_HttpServer* server = getServer()) WSQL_ClientAddress(server->getRequestClient(), subRecord_.client);
  if (credentials_) {
    std::memcpy(subRecord_.userid, userid_, sizeof userid_);
    std::memcpy(subRecord_.password, password_, sizeof password_);
    subRecord_.presence |= WSQL_P_USERID | WSQL_P_PASSWORD;
  }
}

int WSQL_MetaRequest::processRequest() {
  WGX_TRACE_ENTRY;
  // The outermost meta request of the thread sets the budget that nested ones share.
  WSQL_MetaScope scope(getServer());
  WSQL_MetaBudget* budget = scope.budget();
  int status = parseCommonParms();
  if (status == 0) status = parseXML();
  if (status == 0) status = setupOutput();
  if (status == 0) status = retrieveData();
  // An answer past its limit, the time, the client or the stop end the request here:
  // nothing is transformed, mailed or exported from a cut or abandoned answer.
  if (status == 0) status = budget->check();
  if (status == 0) status = finishOutput();
  if (status == 0) status = transformResults();
  if (status == 0 && budget->exhausted()) status = 6;
  if (status == 0) status = processResults();
  WGX_TRACE(TRC_STATE, "Meta request ended with %d", status);
  return status;
}

int WSQL_MetaRequest::parseCommonParms() {
  stylesheet_ = elementText("stylesheet");
  prefixName_ = elementText("prefix");
  suffixName_ = elementText("suffix");
  // A file that cannot be read leaves its text empty.
  if (readFile(prefixName_, &prefixText_, &prefixLength_) != 0) prefixText_ = nullptr;
  if (readFile(suffixName_, &suffixText_, &suffixLength_) != 0) suffixText_ = nullptr;
  return 0;
}

int WSQL_MetaRequest::readFile(const char* name, char** text, uint32_t* length) {
  WGX_TRACE_ENTRY;
  if (name == nullptr) return 0;
  *text = nullptr;
  *length = 0;
  std::string directory = WSQL_GetFileDirectory();
  if (directory.empty()) directory = ".";
  // Names are relative to the document directory, also those written with a leading '/'.
  const char* relative = name;
  while (*relative == '/') ++relative;
  std::string path;
  if (WSQL_ResolveInside({directory}, relative, &path) != 0) {
    WGX_TRACE(TRC_ERROR, "Unable to open \"%s\" - outside the document directory", name);
    return WSQL_META_UNUSABLE;
  }
  WGX_TRACE(TRC_DETAIL, "Opening \"%s\"", path.c_str());
  struct stat info {};
  FILE* file = nullptr;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (file = std::fopen(path.c_str(), "rb")) == nullptr) {
    WGX_TRACE(TRC_ERROR, "Unable to open \"%s\" - %s", path.c_str(), WSQL_ErrorText(errno).c_str());
    return WSQL_META_UNUSABLE;
  }
  size_t size = static_cast<size_t>(info.st_size);
  // A file larger than a meta request's whole answer may be is never read into memory.
  if (static_cast<uint64_t>(info.st_size) > WSQL_MetaMaxBytes()) {
    (void)std::fclose(file);  // read only
    WGX_TRACE(TRC_ERROR, "Unable to open \"%s\" - larger than WGX_META_MAX_BYTES", path.c_str());
    return WSQL_META_UNUSABLE;
  }
  char* buffer = new (std::nothrow) char[size + 1];
  if (buffer == nullptr) {
    (void)std::fclose(file);  // read only
    return WSQL_META_UNUSABLE;
  }
  size_t got = std::fread(buffer, 1, size, file);
  (void)std::fclose(file);  // read only
  buffer[got] = '\0';
  // The length only: an execute file may hold a password.
  WGX_TRACE(TRC_DETAIL, "Input:  %zu bytes of \"%s\"", got, path.c_str());
  *text = buffer;
  *length = static_cast<uint32_t>(std::strlen(buffer));
  return 0;
}

int WSQL_MetaRequest::parseXML() { return 0; }

int WSQL_MetaRequest::setupOutput() {
  if (prefixText_ != nullptr) append(prefixText_);
  return 0;
}

int WSQL_MetaRequest::finishOutput() {
  if (suffixText_ != nullptr) append(suffixText_);
  WSQL_HttpServer* server = getServer();
  WSQL_ResponseBuffer* buffer = server != nullptr ? server->getBuffer() : nullptr;
  // The suffix is appended before this copy, so results_ holds prefix, sub-request output and
  // suffix. The whole response buffer is taken, including whatever was in it before this request
  // began.
  if (buffer != nullptr && buffer->getBuffer() != nullptr) {
    results_.assign(buffer->getBuffer(), buffer->getLength());
  } else {
    results_.clear();
  }
  return 0;
}

int WSQL_MetaRequest::insertRequestData() { return 0; }

int WSQL_MetaRequest::retrieveData() {
  WGX_TRACE_ENTRY;
  WSQL_MetaBudget* budget = WSQL_MetaBudget::current();
  uint32_t count = 0;
  const char* requests = storedName("request");
  if (requests == nullptr || document_->getArray(requests, &count) != WGX_XML_OK) return 0;
  // All the sub-requests are counted before the first runs: a script that cannot run
  // whole does not run at all.
  if (budget != nullptr && budget->take(count) != 0) return WSQL_ST_INVALID;
  for (;;) {
    if (budget != nullptr && budget->check() != 0) return WSQL_ST_INVALID;
    requestId_ = nullptr;
    WGX_DOMNode* node = document_->getSelected();
    const char* id = nullptr;
    if (node != nullptr && node->getAttributeCount() != 0 && node->getAttribute("id", &id) == 0) requestId_ = id;
    WGX_XML* fragment = node != nullptr ? document_->createChildFragment() : nullptr;
    const char* tag = nullptr;
    if (fragment == nullptr || fragment->getFirstChild() == nullptr || fragment->getNodeTagname(&tag) != WGX_XML_OK) {
      if (WSQL_HttpServer* server = getServer()) {
        server->setRequestError(false, "Internal error processing sub-request", nullptr, 0);
      }
      return 0;
    }
    if (requestId_ != nullptr) {
      std::string frame = "<XML ID=\"" + XmlAttribute(requestId_) + "\">";
      append(frame.c_str());
    }
    WGX_TRACE(TRC_STATE, "Sub-request %s", tag);
    tag = WSQL_LocalName(tag);  // the operation by its local name, as the method's elements
    // A sub-request that fails records its error on the server and gives its answer's
    // part; the meta request goes on with the next one (the budget ends it when it must).
    if (std::strcmp(tag, "QW_Get") == 0) {
      (void)getRequest(fragment);
    } else if (std::strcmp(tag, "QW_Redirect") == 0) {
      WSQL_RouteRequest* route = new (std::nothrow) WSQL_RouteRequest(hub_, getServer(), fragment);
      if (route == nullptr) {
        WGX_TRACE(TRC_ERROR, "Unable to create WSQL_RouteRequest");
      } else {
        route->routeRequest();
        delete route;
      }
    } else if (std::strcmp(tag, "attach") == 0) {
      (void)attachRequest(fragment);
    } else if (std::strcmp(tag, "insert") == 0) {
      (void)insertRequest(fragment);
    } else if (std::strcmp(tag, "execute") == 0) {
      WSQL_ExecuteRequest* execute = new (std::nothrow) WSQL_ExecuteRequest(hub_, getServer(), fragment);
      if (execute == nullptr) {
        WGX_TRACE(TRC_ERROR, "Unable to create WSQL_ExecuteRequest");
      } else {
        execute->setCredentials(userid_, password_, credentials_);
        (void)execute->executeRequest();
        delete execute;
      }
    }
    if (requestId_ != nullptr) append("</XML>");
    if (document_->nextNode() != WGX_XML_OK) break;
  }
  return 0;
}

int WSQL_MetaRequest::getRequest(WGX_XML* fragment) {
  WGX_TRACE_ENTRY;
  WSQL_HttpServer* server = getServer();
  WSQL_ClearRequest(&subRecord_);
  WSQL_ClientAddress(server->getRequestClient(), subRecord_.client);
  const char* action = nullptr;
  if (WSQL_ParseSoapRequest(server, hub_, nullptr, 0, &subRecord_, &action, fragment) != 0) return WSQL_META_UNUSABLE;
  if (WSQL_SetupGetMethod(server, &subRecord_) != 0) return WSQL_META_UNUSABLE;
  // A sub-request without credentials of its own runs under the meta request's (verified by
  // the special start); one with its own is verified like a posted request: by the log-on
  // of a resume, or by the log-on of the new request's start.
  if ((subRecord_.presence & (WSQL_P_USERID | WSQL_P_PASSWORD)) == 0 && credentials_) {
    std::memcpy(subRecord_.userid, userid_, sizeof userid_);
    std::memcpy(subRecord_.password, password_, sizeof password_);
    subRecord_.presence |= WSQL_P_USERID | WSQL_P_PASSWORD;
  }
  targetHub_ = hub_;
  if (subRecord_.hub != nullptr) {
    targetHub_ = searchHubList(subRecord_.hub);
    if (targetHub_ == nullptr) {
      clientError("Invalid Hub Alias.");
      std::memset(subRecord_.password, 0, sizeof subRecord_.password);
      return WSQL_META_UNUSABLE;
    }
  }
  int status = insertRequestData();
  // Resumed, counted, parked and audited as a posted request is: a handle is resumed only
  // for the user whose credentials the sub-request runs under.
  if (status == 0) status = WSQL_RunDataRequest(server, targetHub_, &subRecord_, action);
  std::memset(subRecord_.password, 0, sizeof subRecord_.password);
  return status;
}

int WSQL_MetaRequest::attachRequest(WGX_XML* fragment) {
  const char* name = nullptr;
  uint32_t length = 0;
  if (fragment->getNodeValue(&name, &length) != WGX_XML_OK || name == nullptr || name[0] == '\0') return 0;
  char* text = nullptr;
  uint32_t size = 0;
  if (readFile(name, &text, &size) == 0 && text != nullptr) {
    append(text);
  } else {
    // The failure is shown as an element inside the output, at the place of the attachment, and is
    // not recorded as a request error.
    append("\n<error>Unable to attach file</error>\n");
  }
  delete[] text;
  return 0;
}

int WSQL_MetaRequest::insertRequest(WGX_XML* fragment) {
  const char* text = nullptr;
  uint32_t length = 0;
  if (fragment->extractChildNodeXML(&text, &length) == WGX_XML_OK && text != nullptr) append(text);
  return 0;
}

int WSQL_MetaRequest::transformResults() {
  WGX_TRACE_ENTRY;
  if (stylesheet_ == nullptr) return 0;
  uint32_t length = 0;
  char* output = nullptr;
  WSQL_MetaBudget* budget = WSQL_MetaBudget::current();
  XsltLimits limits = budget != nullptr ? budget->xsltLimits() : XsltLimits();
  int status = transformer_.transformObject(results_.data(), static_cast<uint32_t>(results_.size()), stylesheet_,
                                            &length, &output, limits);
  transformStatus_ = static_cast<uint32_t>(status);
  // A transformation stopped by the time, the client or the stop ends the request.
  if (status != 0 && budget != nullptr && budget->check() != 0) return WSQL_ST_INVALID;
  if (status != 0) {
    WGX_TRACE(TRC_ERROR, "Transformation with \"%s\" failed: %d", stylesheet_, status);
    append("<transform>FAILED</transform>");
  } else {
    results_.assign(output, length);
    std::free(output);
  }
  return 0;
}
