// The style-sheet point of meta requests: WSQL_XSLT transforms the collected output of a
// meta request with a style sheet of the document directory (platform/xslt.h runs it).
#ifndef WEBSQL_SPECIAL_XSLT_H
#define WEBSQL_SPECIAL_XSLT_H

#include <cstdint>

#include "platform/xslt.h"

class WSQL_XSLT {
 public:
  WSQL_XSLT() = default;
  virtual ~WSQL_XSLT() = default;
  WSQL_XSLT(const WSQL_XSLT&) = delete;
  WSQL_XSLT& operator=(const WSQL_XSLT&) = delete;

  // Prepares the style-sheet engine once for the process. 0.
  static int initOnce();
  // Transforms `length` bytes of `input` with the style sheet `stylesheet`, a name inside
  // the document directory. 0 on success: *output is a new text (malloc'd, terminated; the
  // caller frees it) of *outputLength bytes. Otherwise nothing is set: 5 the style sheet is
  // missing or lies outside the document directory, 6 the style sheet or the input is
  // malformed, 8 the transformation failed (also past one of `limits`), 7 no storage.
  [[nodiscard]] int transformObject(const char* input, uint32_t length, const char* stylesheet, uint32_t* outputLength,
                                    char** output, const XsltLimits& limits = XsltLimits());
};

#endif
