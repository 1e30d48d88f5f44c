// The style-sheet point: style sheets of the document directory applied to the collected
// output of a meta request, which they see inside one RESULTS element (the output of
// several sub-requests has several top elements of its own).
#include "special/xslt.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/status.h"
#include "platform/trace.h"
#include "platform/xslt.h"
#include "response/file.h"
#include "special/spath.h"

WGX_TRACE_UNIT("xslt_point");

int WSQL_XSLT::initOnce() {
  XsltInitOnce(WSQL_GetFileDirectory());
  return 0;
}

int WSQL_XSLT::transformObject(const char* input, uint32_t length, const char* stylesheet, uint32_t* outputLength,
                               char** output, const XsltLimits& limits) {
  WGX_TRACE_ENTRY;
  if (input == nullptr || stylesheet == nullptr) return WSQL_ST_INVALID;
  const char* relative = stylesheet;
  while (*relative == '/') ++relative;
  std::string path;
  std::string directory = WSQL_GetFileDirectory();
  if (WSQL_ResolveInside({directory.empty() ? std::string(".") : directory}, relative, &path) != 0) {
    WGX_TRACE(TRC_ERROR, "Style sheet \"%s\" is not a file of the document directory", stylesheet);
    return WSQL_ST_NOT_FOUND;
  }
  std::string document = "<RESULTS>";
  document.append(input, length);
  document += "</RESULTS>";
  std::string result, error;
  int status = XsltTransform(path.c_str(), document.data(), document.size(), &result, &error, limits);
  if (status != 0) {
    WGX_TRACE(TRC_ERROR, "Style sheet \"%s\": %s", stylesheet, error.c_str());
    return status;
  }
  char* text = static_cast<char*>(std::malloc(result.size() + 1));
  if (text == nullptr) return WSQL_ST_NO_STORAGE;
  std::memcpy(text, result.data(), result.size());
  text[result.size()] = '\0';
  *output = text;
  *outputLength = static_cast<uint32_t>(result.size());
  return 0;
}
