// libxslt behind the style-sheet point: one set of security preferences for the process,
// parser options without network or entity loading, the limits of each transformation,
// and the result written to a string.
#include "platform/xslt.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>
#include <libxml/xpath.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <malloc.h>
#include <stdlib.h>
#include <time.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/status.h"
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

// The limits of the transformation running on this thread, while it runs. The libraries'
// allocator counts what they take and give back on this thread against maxBytes; as
// memory is taken, the deadline and the cancel question are looked at now and then.
struct Watch {
  const XsltLimits* limits;
  xsltTransformContextPtr context = nullptr;  // set once the engine has one
  size_t used = 0;
  unsigned calls = 0;
  int64_t askedMs = 0;  // when the cancel question was last asked
  const char* stopped = nullptr;  // why the transformation was stopped, null while it runs
};
thread_local Watch* tWatch = nullptr;

// Ends the engine's work: its state and both operation limits make every instruction and
// XPath step that follows fail at once, so that loops and recursions unwind quickly.
void stopEngine(Watch* watch, const char* why) {
  if (watch->stopped == nullptr) watch->stopped = why;
  xsltTransformContextPtr context = watch->context;
  if (context == nullptr) return;
  context->state = XSLT_STATE_STOPPED;
  context->opLimit = 1;
  context->opCount = 1;
  if (context->xpathCtxt != nullptr) {
    context->xpathCtxt->opLimit = 1;
    context->xpathCtxt->opCount = 1;
  }
}

// Whether `size` more bytes may be taken on this thread; stops the engine when not, or
// when the deadline has passed or the caller has given up.
bool admit(size_t size) {
  Watch* watch = tWatch;
  if (watch == nullptr) return true;
  const XsltLimits& limits = *watch->limits;
  if (limits.maxBytes != 0 && (size > limits.maxBytes || watch->used > limits.maxBytes - size)) {
    stopEngine(watch, "the transformation needs more memory than it may take");
    return false;
  }
  if ((++watch->calls & 0xFF) == 0 && watch->stopped == nullptr) {
    int64_t now = XsltClockMs();
    if (limits.deadlineMs != 0 && now >= limits.deadlineMs) {
      stopEngine(watch, "the transformation ran out of time");
    } else if (limits.cancelled != nullptr && now - watch->askedMs >= 10) {
      watch->askedMs = now;
      if (limits.cancelled(limits.cancelData)) stopEngine(watch, "the transformation was given up");
    }
  }
  return true;
}

void counted(void* block) {
  if (block != nullptr && tWatch != nullptr) tWatch->used += malloc_usable_size(block);
}

void uncounted(void* block) {
  Watch* watch = tWatch;
  if (block == nullptr || watch == nullptr) return;
  size_t size = malloc_usable_size(block);
  watch->used = watch->used > size ? watch->used - size : 0;
}

void* countedMalloc(size_t size) {
  if (!admit(size)) return nullptr;
  void* block = malloc(size);
  counted(block);
  return block;
}

void* countedRealloc(void* block, size_t size) {
  size_t before = block != nullptr ? malloc_usable_size(block) : 0;
  if (size > before && !admit(size - before)) return nullptr;
  uncounted(block);
  // realloc of 0 bytes may free the block and answer null, which the caller would take
  // for a failure with the block kept: one byte keeps a real block to free later.
  void* moved = realloc(block, size != 0 ? size : 1);
  // A failed realloc keeps the old block.
  counted(moved != nullptr ? moved : block);
  return moved;
}

void countedFree(void* block) {
  uncounted(block);
  free(block);
}

char* countedStrdup(const char* text) {
  size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(countedMalloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

// Holds the watch of one transformation on the calling thread.
class WatchScope {
 public:
  explicit WatchScope(Watch* watch) : previous_(tWatch) { tWatch = watch; }
  ~WatchScope() { tWatch = previous_; }
  WatchScope(const WatchScope&) = delete;
  WatchScope& operator=(const WatchScope&) = delete;

 private:
  Watch* previous_;
};

}  // namespace

int64_t XsltClockMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void XsltInitOnce(const char* readFolder) {
  std::call_once(gInit, [readFolder] {
    // Before the libraries take any memory: all of it goes through the counting allocator.
    xmlMemSetup(countedFree, countedMalloc, countedRealloc, countedStrdup);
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
      xsltSetDefaultSecurityPrefs(gPrefs);
    }
  });
}

int XsltTransform(const char* stylesheetPath, const char* input, size_t length, std::string* output,
                  std::string* error, const XsltLimits& limits) {
  WGX_TRACE_ENTRY;
  output->clear();
  error->clear();
  XsltInitOnce(nullptr);
  if (gPrefs == nullptr) {
    *error = "no security preferences";
    return WSQL_ST_NO_STORAGE;
  }
  if (stylesheetPath == nullptr || input == nullptr || length > static_cast<size_t>(INT_MAX)) {
    *error = "nothing to transform";
    return WSQL_ST_INVALID;
  }
  FILE* probe = std::fopen(stylesheetPath, "rb");
  if (probe == nullptr) {
    *error = "style sheet cannot be read";
    return WSQL_ST_NOT_FOUND;
  }
  (void)std::fclose(probe);  // read only
  xmlDocPtr sheetDoc = xmlReadFile(stylesheetPath, nullptr, kParseOptions);
  if (sheetDoc == nullptr) {
    *error = "style sheet is not well-formed";
    return WSQL_ST_INVALID;
  }
  // The style sheet owns its document from here on.
  xsltStylesheetPtr sheet = xsltParseStylesheetDoc(sheetDoc);
  if (sheet == nullptr) {
    xmlFreeDoc(sheetDoc);
    *error = "not a style sheet";
    return WSQL_ST_INVALID;
  }
  xmlDocPtr doc = xmlReadMemory(input, static_cast<int>(length), "results.xml", nullptr, kParseOptions);
  if (doc == nullptr) {
    xsltFreeStylesheet(sheet);
    *error = "the output is not well-formed";
    return WSQL_ST_INVALID;
  }
  int status = WSQL_ST_FAULT;
  xsltTransformContextPtr context = xsltNewTransformContext(sheet, doc);
  if (context == nullptr) {
    status = WSQL_ST_NO_STORAGE;
    *error = "no transformation context";
  } else {
    xsltSetCtxtSecurityPrefs(gPrefs, context);
    if (limits.maxDepth > 0) context->maxTemplateDepth = limits.maxDepth;
    if (limits.maxVars > 0) context->maxTemplateVars = limits.maxVars;
    // The memory counted is what the transformation and its result take beyond the
    // parsed input and style sheet.
    Watch watch{&limits};
    xmlDocPtr result = nullptr;
    {
      WatchScope scope(&watch);
      watch.context = context;
      result = xsltApplyStylesheetUser(sheet, doc, nullptr, nullptr, nullptr, context);
      if (watch.stopped != nullptr) {
        *error = watch.stopped;
      } else if (result == nullptr || context->state != XSLT_STATE_OK) {
        *error = "the transformation failed";
      } else {
        xmlChar* text = nullptr;
        int size = 0;
        watch.context = nullptr;  // the engine has ended; only the result's size counts now
        if (xsltSaveResultToString(&text, &size, result, sheet) == 0 && watch.stopped == nullptr) {
          if (text != nullptr) output->assign(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
          status = 0;
        } else {
          *error = watch.stopped != nullptr ? watch.stopped : "the result cannot be written";
        }
        xmlFree(text);
      }
      if (result != nullptr) xmlFreeDoc(result);
      xsltFreeTransformContext(context);
    }
  }
  xmlFreeDoc(doc);
  xsltFreeStylesheet(sheet);
  if (status != 0) WGX_TRACE(TRC_ERROR, "Transformation with %s: %s", stylesheetPath, error->c_str());
  return status;
}
