// Attribute-file parser: the directory scan, reading files line by line, and dispatching
// each line to its keyword handler. The handlers and item completion are in atrpitem.cpp.
#include "catalog/atrp.h"

#include <cerrno>
#include <cstring>

#include "platform/base.h"
#include "platform/general.h"
#include "platform/status.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("atrp");

// Keywords are four characters long, as parse compares no more than that. The null row ends its
// search and must stay last.
const WSQL_AttrParser::KeywordRow WSQL_AttrParser::kKeywords[] = {
    {"name", &WSQL_AttrParser::doAttribute},
    {"colu", &WSQL_AttrParser::doColumn},
    {"tabl", &WSQL_AttrParser::doTable},
    {"type", &WSQL_AttrParser::doType},
    {"appl", &WSQL_AttrParser::doApplication},
    {"slng", &WSQL_AttrParser::doLength},
    {"entr", &WSQL_AttrParser::doEntry},
    {"opgr", &WSQL_AttrParser::doOpGroup},
    {"vale", &WSQL_AttrParser::doVale},
    {"vali", &WSQL_AttrParser::doVali},
    {"scal", &WSQL_AttrParser::doScale},
    {nullptr, nullptr},
};

WSQL_AttrParser::WSQL_AttrParser(WSQL_Catalog* catalog) : target_(catalog) {}

WSQL_AttrParser::~WSQL_AttrParser() {
  if (file_ != nullptr) closeFile();  // NOLINT(clang-analyzer-optin.cplusplus.VirtualCall): its own close is meant
  clearCurrentItem();
}

// A parser made without a catalog works on the one WSQL_EnsureCatalog returns, asked for at each
// call.
WSQL_Catalog* WSQL_AttrParser::catalog() {
  return target_ != nullptr ? target_ : WSQL_EnsureCatalog();
}

namespace {

// True when the configuration variable is set (possibly to the empty text).
bool variableSet(const char* name) {
  // Asks twice with different defaults: an unset variable returns both of them, while a set one
  // cannot equal both. A variable holding "0" passes the first test but differs from "1" in the
  // second, so it counts as set.
  return BaseGetEnv(name, "0") != "0" || BaseGetEnv(name, "1") != "1";
}

}  // namespace

bool WSQL_IsAttributeFileName(const std::string& name) {
  return name.find("atr") != std::string::npos || name.find("ATR") != std::string::npos;
}

int WSQL_AttrParser::parseDir(const char* dir) {
  WGX_TRACE_ENTRY;
  if (WGX_TRACING(TRC_FLOW)) TraceEvent(&sTraceUnit, __LINE__, "parseDir", false, 0);
  const int rc = scanDirectory(dir);
  if (WGX_TRACING(TRC_FLOW)) TraceEvent(&sTraceUnit, __LINE__, "parseDir", true, rc);
  return rc;
}

int WSQL_AttrParser::scanDirectory(const char* dir) {
  WGX_TRACE_ENTRY;
  catalog();
  const char* variable = nullptr;
  std::string defaultDir;
  if (dir == nullptr) {
    variable = getDefaultEnv();
    defaultDir = getDefaultDir();
    dir = defaultDir.c_str();
  }
  WGX_TRACE(TRC_STATE, "Read attr files in %s %s", variable != nullptr ? variable : "", dir);

  DirectorySearch listing;
  int rc = listing.OpenDirectory(variable, dir, 'R');
  if (rc != 0) {
    WGX_TRACE(TRC_ERROR, "Unable to open directory %s, st=%d", dir, rc);
    return rc;
  }
  std::string entry;
  std::string holder;
  while (listing.ReadDirectory(&entry) == 0) {
    if (!WSQL_IsAttributeFileName(entry)) continue;
    const bool located = listing.QueryDirectory(&holder) == 0 && !holder.empty();
    rc = parseFile(located ? holder.c_str() : dir, entry.c_str());
  }
  listing.CloseDirectory();
  return rc;
}

int WSQL_AttrParser::parseFile(const char* dir, const char* file) {
  WGX_TRACE_ENTRY;
  if (WGX_TRACING(TRC_FLOW)) TraceEvent(&sTraceUnit, __LINE__, "parseFile", false, 0);
  const int rc = readFile(dir, file);
  if (WGX_TRACING(TRC_FLOW)) TraceEvent(&sTraceUnit, __LINE__, "parseFile", true, rc);
  return rc;
}

int WSQL_AttrParser::readFile(const char* dir, const char* file) {
  WGX_TRACE_ENTRY;
  if (file == nullptr) return WSQL_ST_FAULT;
  WGX_TRACE(TRC_STATE, "Reading %s", file);
  catalog();
  currentFile_ = file;

  std::string path;
  int rc = openFile(getFullName(&path, dir, file));
  if (rc != 0) return rc;

  clearCurrentItem();
  std::string line;
  while (rc == 0 && getLine(&line) == 0) rc = parse(line.data());
  doPending();
  if (skippedLines_ > 0) {
    WGX_TRACE(TRC_ERROR, "Skipped %ld lines of %s that were too long or held binary bytes",
              skippedLines_, path.c_str());
  }
  closeFile();
  return rc;
}

int WSQL_AttrParser::openFile(const char* path) {
  WGX_TRACE_ENTRY;
  if (file_ != nullptr) closeFile();
  file_ = std::fopen(path, "r");
  if (file_ == nullptr) {
    WGX_TRACE(TRC_ERROR, "Unable to open %s, errno=%d", path, errno);
    return WSQL_ST_FAULT;
  }
  lineNumber_ = 0;
  skippedLines_ = 0;
  return 0;
}

int WSQL_AttrParser::getLine(std::string* line) {
  WGX_TRACE_ENTRY;
  if (file_ == nullptr) return WSQL_ATTR_NOT_OPEN;
  for (;;) {
    line->clear();
    bool binary = false;
    bool tooLong = false;
    int c = std::getc(file_);
    if (c == EOF) return WSQL_ST_NOT_FOUND;  // end of file or a read error
    while (c != EOF && c != '\n') {
      if (c == '\0') binary = true;
      if (line->size() < kMaxLine) {
        line->push_back(static_cast<char>(c));
      } else {
        tooLong = true;
      }
      c = std::getc(file_);
    }
    ++lineNumber_;
    if (!binary && !tooLong) return 0;
    // Skipped whole: cutting would let the rest of the line be read as a line of its own.
    ++skippedLines_;
    WGX_TRACE(TRC_DETAIL, "Line %ld of %s skipped: %s", lineNumber_, currentFile_.c_str(),
              binary ? "it holds a NUL byte" : "it is too long");
    if (c == EOF) return WSQL_ST_NOT_FOUND;
  }
}

int WSQL_AttrParser::closeFile() {
  if (file_ == nullptr) return WSQL_ATTR_NOT_OPEN;
  (void)std::fclose(file_);  // read only
  file_ = nullptr;
  return 0;
}

// Must test in the same order as getDefaultDir, since scanDirectory passes the two results on
// together. With neither variable set it still names ATTRLIB, while the directory is ".".
const char* WSQL_AttrParser::getDefaultEnv() {
  return variableSet("QW_ATTRLIB") ? "QW_ATTRLIB" : "ATTRLIB";
}

std::string WSQL_AttrParser::getDefaultDir() {
  // Unset is not the same as empty: an empty QW_ATTRLIB still wins over ATTRLIB.
  if (variableSet("QW_ATTRLIB")) return BaseGetEnv("QW_ATTRLIB", nullptr);
  if (variableSet("ATTRLIB")) return BaseGetEnv("ATTRLIB", nullptr);
  return ".";
}

// The returned pointer belongs to out and holds only until that string changes. A null dir means
// the default directory.
const char* WSQL_AttrParser::getFullName(std::string* out, const char* dir, const char* file) {
  WGX_TRACE_ENTRY;
  std::string defaultDir;
  if (dir == nullptr) {
    defaultDir = getDefaultDir();
    dir = defaultDir.c_str();
  }
  *out = dir;
  *out += '/';
  *out += file != nullptr ? file : "";
  WGX_TRACE(TRC_DETAIL, "Using %s as path to odi file", out->c_str());
  return out->c_str();
}

// Splits a line at its first blank and works in place: "tabl  DISK" calls doTable with "DISK".
// Lines without a blank or shorter than four characters give 0, so reading goes on.
int WSQL_AttrParser::parse(char* line) {
  char* blank = std::strchr(line, ' ');
  if (blank == nullptr || std::strlen(line) < 4) return 0;
  char* value = blank;
  while (*value == ' ') ++value;

  // The first character is compared as written and only the next three in either case. The length
  // test above makes these positions valid.
  for (int i = 1; i < 4; ++i) {
    if (line[i] >= 'A' && line[i] <= 'Z') line[i] = static_cast<char>(line[i] - 'A' + 'a');
  }
  for (const KeywordRow* row = kKeywords; row->keyword != nullptr; ++row) {
    // Only four characters count, so "table" and "tabl" reach the same handler. Its result goes
    // back to readFile, where anything but 0 ends the file.
    if (std::strncmp(line, row->keyword, 4) == 0) return (this->*(row->handler))(value);
  }
  return handleUnknownElement(line, value);
}

// The 0 lets a file with unknown keywords be read to its end.
int WSQL_AttrParser::handleUnknownElement(char* /*line*/, char* /*value*/) { return 0; }

// A negative length means the text ends at its NUL; otherwise at most that many characters are
// used. Blanks go at both ends, CR and LF only at the back: " ab \r" becomes "ab".
char* WSQL_AttrParser::trim(char* text, int length) {
  if (text == nullptr) return text;
  size_t n = length < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(length));
  size_t start = 0;
  while (start < n && text[start] == ' ') ++start;
  while (n > start && (text[n - 1] == ' ' || text[n - 1] == '\r' || text[n - 1] == '\n')) --n;
  // The two ranges can overlap, which memmove allows and memcpy does not.
  std::memmove(text, text + start, n - start);
  // With nothing to trim and no NUL within length, this writes at text[length], so the buffer
  // needs one byte more than length.
  text[n - start] = '\0';
  return text;
}

// Changes only a to z, whatever the locale, and leaves other bytes as they are.
char* WSQL_AttrParser::toUpper(char* text) {
  if (text == nullptr) return text;
  for (char* p = text; *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return text;
}
