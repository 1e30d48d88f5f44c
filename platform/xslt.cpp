// libxslt behind the style-sheet point: one set of security preferences for the process,
// parser options without network or entity loading, and the result written to a string.
#include "platform/xslt.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <stdlib.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/trace.h"

// Applies a style sheet file to an XML text in memory and returns the serialised result as a
// string. The first call of XsltInitOnce sets up the libraries and fixes the read folder for the
// whole process; later calls change nothing. A host that wants a read folder must therefore name
// it before the first XsltTransform, which otherwise starts up without one. Files a style sheet
// asks for then pass through checkRead.
WGX_TRACE_UNIT("xslt");

namespace {

std::once_flag gInit;
xsltSecurityPrefsPtr gPrefs = nullptr;  // process-wide, read only after the start
std::string gReadFolder;                 // real path; empty: no file may be read

void silent(void*, const char*, ...) {}

// Compares resolved paths, so links and ".." cannot lead outside, and a missing file is refused.
// The slash test stops names that merely share the prefix: with folder /srv/xsl, /srv/xslt/a has
// "t" at index 8 and fails.
bool insideReadFolder(const char* path) {
  if (gReadFolder.empty() || path == nullptr) return false;
  char* real = realpath(path, nullptr);
  if (real == nullptr) return false;
  std::string text(real);
  free(real);
  return text.size() > gReadFolder.size() && text.compare(0, gReadFolder.size(), gReadFolder) == 0 &&
         text[gReadFolder.size()] == '/';
}

int checkRead(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char* value) {
  if (value == nullptr) return 0;
  if (std::strstr(value, "://") != nullptr && std::strncmp(value, "file://", 7) != 0) return 0;
  const char* path = std::strncmp(value, "file://", 7) == 0 ? value + 7 : value;
  return insideReadFolder(path) ? 1 : 0;
}

const int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA;

}  // namespace

void XsltInitOnce(const char* readFolder) {
  std::call_once(gInit, [readFolder] {
    xmlInitParser();
    xsltInit();
    // libxml2 keeps its error handler per thread: the default for threads made later too.
    xmlSetGenericErrorFunc(nullptr, silent);
    xmlThrDefSetGenericErrorFunc(nullptr, silent);
    xsltSetGenericErrorFunc(nullptr, silent);
    if (readFolder != nullptr) {
      char* real = realpath(readFolder, nullptr);
      if (real != nullptr) {
        gReadFolder = real;
        free(real);
      }
    }
    gPrefs = xsltNewSecurityPrefs();
    if (gPrefs != nullptr) {
      xsltSetSecurityPrefs(gPrefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
      xsltSetSecurityPrefs(gPrefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
      xsltSetSecurityPrefs(gPrefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
      xsltSetSecurityPrefs(gPrefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
      xsltSetSecurityPrefs(gPrefs, XSLT_SECPREF_READ_FILE, checkRead);
      // Includes and imports are loaded while the style sheet is compiled, before a transform
      // context exists, so they are checked against these defaults.
      xsltSetDefaultSecurityPrefs(gPrefs);
    }
  });
}

int XsltTransform(const char* stylesheetPath, const char* input, size_t length, std::string* output,
                  std::string* error) {
  WGX_TRACE_ENTRY;
  output->clear();
  error->clear();
  XsltInitOnce(nullptr);
  if (gPrefs == nullptr) {
    *error = "no security preferences";
    return 7;
  }
  if (stylesheetPath == nullptr || input == nullptr || length > static_cast<size_t>(INT_MAX)) {
    *error = "nothing to transform";
    return 6;
  }
  // xmlReadFile gives null for an unreadable file and a malformed one alike; the probe tells them
  // apart as 5 and 6.
  FILE* probe = std::fopen(stylesheetPath, "rb");
  if (probe == nullptr) {
    *error = "style sheet cannot be read";
    return 5;
  }
  std::fclose(probe);
  xmlDocPtr sheetDoc = xmlReadFile(stylesheetPath, nullptr, kParseOptions);
  if (sheetDoc == nullptr) {
    *error = "style sheet is not well-formed";
    return 6;
  }
  // The style sheet owns its document from here on.
  xsltStylesheetPtr sheet = xsltParseStylesheetDoc(sheetDoc);
  if (sheet == nullptr) {
    // After a failed parse the document still belongs to the caller; after success
    // xsltFreeStylesheet frees it.
    xmlFreeDoc(sheetDoc);
    *error = "not a style sheet";
    return 6;
  }
  xmlDocPtr doc = xmlReadMemory(input, static_cast<int>(length), "results.xml", nullptr, kParseOptions);
  if (doc == nullptr) {
    xsltFreeStylesheet(sheet);
    *error = "the output is not well-formed";
    return 6;
  }
  // Stays 8 unless the context is missing (7) or the result has been saved (0).
  int status = 8;
  xsltTransformContextPtr context = xsltNewTransformContext(sheet, doc);
  if (context == nullptr) {
    status = 7;
    *error = "no transformation context";
  } else {
    xsltSetCtxtSecurityPrefs(gPrefs, context);
    xmlDocPtr result = xsltApplyStylesheetUser(sheet, doc, nullptr, nullptr, nullptr, context);
    // A result tree can exist even though the transformation stopped with an error, so the state
    // is tested too.
    if (result == nullptr || context->state != XSLT_STATE_OK) {
      *error = "the transformation failed";
    } else {
      xmlChar* text = nullptr;
      int size = 0;
      if (xsltSaveResultToString(&text, &size, result, sheet) == 0) {
        // An empty result leaves text null and still counts as success, with output empty.
        if (text != nullptr) output->assign(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
        status = 0;
      } else {
        *error = "the result cannot be written";
      }
      xmlFree(text);
    }
    if (result != nullptr) xmlFreeDoc(result);
    xsltFreeTransformContext(context);
  }
  xmlFreeDoc(doc);
  xsltFreeStylesheet(sheet);
  if (status != 0) WGX_TRACE(TRC_ERROR, "Transformation with %s: %s", stylesheetPath, error->c_str());
  return status;
}
