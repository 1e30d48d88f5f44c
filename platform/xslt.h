// Style-sheet transformations over libxslt (and libxml2).
//
// Style sheets may read files only inside the folder given to XsltInitOnce (imports,
// includes, document()); writing files, creating folders and every network access are
// forbidden, and no external entity or DTD is loaded. Safe to call from several threads
// once initialised.
#ifndef WEBSQL_PLATFORM_XSLT_H
#define WEBSQL_PLATFORM_XSLT_H

#include <cstddef>
#include <string>

// Prepares the libraries once for the process; `readFolder` is the only folder style
// sheets may read from (its real path is taken now). Later calls change nothing.
void XsltInitOnce(const char* readFolder);

// Transforms `length` bytes of the XML text `input` with the style sheet file
// `stylesheetPath`. 0 with the result in *output; 5 the style sheet cannot be read; 6 the
// style sheet or the input is not well-formed (or not a style sheet); 8 the transformation
// failed (also when it tried something the security rules forbid); 7 no storage. *error
// gets a description of a failure.
int XsltTransform(const char* stylesheetPath, const char* input, size_t length, std::string* output,
                  std::string* error);

#endif
