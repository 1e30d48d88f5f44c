// Style-sheet transformations over libxslt (and libxml2).
//
// Style sheets may read files only inside the folder given to XsltInitOnce (imports,
// includes, document()); writing files, creating folders and every network access are
// forbidden, and no external entity or DTD is loaded. Safe to call from several threads
// once initialised.
//
// Each transformation has limits (XsltLimits): nested template calls, live variables,
// the memory it takes beyond the parsed input, a deadline and a cancel question. Memory is
// counted per thread through the allocator the libraries are given at XsltInitOnce; the
// deadline and the cancel question are looked at as the transformation takes memory
// (every instruction and XPath step that makes a node, a string or a node set does). A
// transformation past a limit is stopped: the engine ends its instructions and XPath
// steps at once, and XsltTransform answers 8.
#ifndef WEBSQL_PLATFORM_XSLT_H
#define WEBSQL_PLATFORM_XSLT_H

#include <cstddef>
#include <cstdint>
#include <string>

// Limits of one transformation; a zero (or null) field is no limit of that kind, except
// the depth and variables, where zero keeps the library's own.
struct XsltLimits {
  int maxDepth = 0;            // nested template calls (and variables/params per call)
  int maxVars = 0;             // variables and params alive at once
  size_t maxBytes = 0;         // memory the transformation and its result may take
  int64_t deadlineMs = 0;      // XsltClockMs() time at which it is stopped
  // Asked every few milliseconds while the transformation runs; true stops it.
  bool (*cancelled)(void* data) = nullptr;
  void* cancelData = nullptr;
};

// The clock of XsltLimits::deadlineMs: milliseconds of the monotonic clock.
int64_t XsltClockMs();

// Prepares the libraries once for the process; `readFolder` is the only folder style
// sheets may read from (its real path is taken now). Later calls change nothing.
void XsltInitOnce(const char* readFolder);

// Transforms `length` bytes of the XML text `input` with the style sheet file
// `stylesheetPath`. 0 with the result in *output; 5 the style sheet cannot be read; 6 the
// style sheet or the input is not well-formed (or not a style sheet); 8 the transformation
// failed (also when it tried something the security rules forbid, or passed a limit); 7 no
// storage. *error gets a description of a failure.
[[nodiscard]] int XsltTransform(const char* stylesheetPath, const char* input, size_t length, std::string* output,
                                std::string* error, const XsltLimits& limits = XsltLimits());

#endif
