// Test support: pieces cut out of an answer, a log or a file's text.
#ifndef WEBSQL_TESTS_SUPPORT_TEXT_CUTS_H
#define WEBSQL_TESTS_SUPPORT_TEXT_CUTS_H

#include <cstddef>
#include <string>
#include <vector>

// The text between the first `open` at or after `from` and the next `close` ("" when
// either is missing).
std::string Between(const std::string& text, const std::string& open, const std::string& close, size_t from = 0);
// Whether `part` stands in `text`.
bool Contains(const std::string& text, const std::string& part);
// How often `what` stands in `text`, counted without overlaps.
size_t Occurrences(const std::string& text, const std::string& what);
// The lines of `text` split at LF, without it (a last line without LF counts too).
std::vector<std::string> Lines(const std::string& text);
// The lines of a CR LF text, without their line ends.
std::vector<std::string> CrlfLines(const std::string& text);

#endif
