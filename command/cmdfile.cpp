// Editing a system-list export file: the member text of its first row loses the names to
// delete and gains the names to add; the file's further lists are written back as they
// were. The new file is written beside the old one, flushed
// to disk and renamed over it, so that the export file is either the old or the new one,
// never a part of either.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command/cmdstate.h"
#include "foundation/util.h"
#include "foundation/xmlxp.h"
#include "platform/error_text.h"
#include "platform/text.h"
#include "platform/trace.h"

WGX_TRACE_UNIT("cmdfile");

namespace esl {

namespace {

constexpr size_t kReadPiece = 1023;

bool isName(const WGX_DOMNode* node, const char* name) {
  return node != nullptr && node->getName() != nullptr && std::strcmp(node->getName(), name) == 0;
}

// Reads the whole open file into `buffer`: 0, or 8 on a read error or no storage.
int readAll(std::FILE* file, WSQL_ResponseBuffer* buffer) {
  char piece[kReadPiece];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, file)) > 0) {
    if (buffer->append(piece, n) != 0) return 8;
  }
  return std::ferror(file) ? 8 : 0;
}

bool onlyBlanks(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
  }
  return true;
}

// Appends `node`'s start tag with its attributes, and its text: the text of an element
// with children is left out when it is only the blanks of the file's layout.
void appendOpening(WGX_DOMNode* node, uint32_t children, std::string* out) {
  *out += "<";
  *out += node->getName();
  node->resetAttributeListIter();
  const char* name = nullptr;
  const char* value = nullptr;
  while (node->getNextAttribute(&name, &value) == 0) {
    *out += " ";
    *out += name;
    *out += "=\"";
    *out += XmlAttribute(value);
    *out += "\"";
  }
  *out += ">";
  if (node->getValue() != nullptr && (children == 0 || !onlyBlanks(node->getValue()))) {
    *out += XmlText(node->getValue());
  }
}

// Appends `top`'s subtree as compact XML: name, attributes, text, children. The open
// elements are kept on a stack of their own, not the call stack, so that however deeply
// the user's file nests, the depth costs heap, never the host's stack.
void appendElement(WGX_DOMNode* top, std::string* out) {
  struct Open {
    WGX_DOMNode* node;
    uint32_t children;
    uint32_t next;
  };
  std::vector<Open> open;
  WGX_DOMNode* node = top;
  for (;;) {
    if (node != nullptr) {
      uint32_t children = node->getChildCount();
      appendOpening(node, children, out);
      node->resetChildIter();
      open.push_back({node, children, 0});
    }
    Open& last = open.back();
    node = last.next < last.children ? last.node->getNextChild() : nullptr;
    if (node != nullptr) {
      ++last.next;
      continue;
    }
    last.node->resetChildIter();
    *out += "</";
    *out += last.node->getName();
    *out += ">";
    open.pop_back();
    if (open.empty()) return;
  }
}

// The rewritten document: TABLE, the first ROW and its children in the file's order, then
// the file's further lists as they were.
std::string rewrittenRow(WGX_DOMNode* table, WGX_DOMNode* row) {
  std::string out = "<";
  out += table->getName();
  out += "><";
  out += row->getName();
  out += ">";
  uint32_t children = row->getChildCount();
  row->resetChildIter();
  for (uint32_t k = 0; k < children; ++k) {
    WGX_DOMNode* child = row->getNextChild();
    if (child == nullptr) break;
    out += "<";
    out += child->getName();
    out += ">";
    if (isName(child, "NODE")) {
      out += XmlText(processNodeValue(child->getValue()));
    } else if (child->getValue() != nullptr) {
      out += XmlText(child->getValue());
    }
    out += "</";
    out += child->getName();
    out += ">";
  }
  out += "</";
  out += row->getName();
  out += ">";
  uint32_t lists = table->getChildCount();
  table->resetChildIter();
  for (uint32_t k = 0; k < lists; ++k) {
    WGX_DOMNode* list = table->getNextChild();
    if (list == nullptr) break;
    if (list != row) appendElement(list, &out);
  }
  table->resetChildIter();
  out += "</";
  out += table->getName();
  out += ">";
  return out;
}

// Creates the temporary file afresh: whatever stands at its name (a file left by an
// earlier run, or a planted link) is removed first, and the new file is made with
// O_EXCL|O_NOFOLLOW, so that no link is followed and no existing file is written into.
// Null with errno set when it cannot be created.
std::FILE* createTemporary(const std::string& name) {
  if (unlink(name.c_str()) != 0 && errno != ENOENT) return nullptr;
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
  return file;
}

// Writes `content` to the open temporary file and makes it reach the disk: 0 or 8.
int writeDurably(std::FILE* file, const std::string& content) {
  if (std::fwrite(content.data(), 1, content.size(), file) != content.size()) return 8;
  if (std::fflush(file) != 0) return 8;
  if (fsync(fileno(file)) != 0) return 8;
  return 0;
}

}  // namespace

std::string processNodeValue(const char* value) {
  std::vector<std::string> names;
  if (value != nullptr) {
    std::vector<std::string> pieces;
    const char* p = value;
    while (*p != '\0') {
      const char* comma = std::strchr(p, ',');
      size_t length = comma != nullptr ? static_cast<size_t>(comma - p) : std::strlen(p);
      if (length != 0) pieces.emplace_back(p, length);
      p += length;
      if (*p == ',') ++p;
    }
    if (pieces.size() == 1) {
      names.emplace_back(value);  // a single name is the whole text, commas included
    } else {
      names = std::move(pieces);
    }
  }
  std::vector<bool> blank(names.size(), false);
  for (int d = 0; d < delMSCount; ++d) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == deleteForList[d]) blank[i] = true;
    }
  }
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (blank[i]) continue;
    out += names[i];
    if (i + 1 < names.size()) out += ',';
  }
  if (addMSCount != 0) {
    if (!out.empty() && out.back() != ',') out += ',';
    for (int a = 0; a < addMSCount; ++a) {
      if (a != 0) out += ',';
      out += addForList[a];
    }
  } else if (!out.empty() && out.back() == ',') {
    out.pop_back();
  }
  return out;
}

int validateMSListDefinition(WGX_DOMNode* node) {
  WGX_TRACE_ENTRY;
  bool shaped = true;
  WGX_DOMNode* row = nullptr;
  if (!isName(node, "TABLE")) {
    WGX_TRACE(TRC_ERROR, "The TABLE tag in the file to be updated has been tampered.");
    shaped = false;
  } else if ((row = node->getFirstChild()) == nullptr) {
    WGX_TRACE(TRC_ERROR, "The ROW tag in the file to be updated has been tampered.");
    shaped = false;
  }
  if (!shaped || !isName(row, "ROW") || row->getChildCount() != 3) {
    WGX_TRACE(TRC_ERROR,
              "The file does not contain valid system list export - either not well formed or "
              "number of system list columns more than 3");
    return 6;
  }
  for (WGX_DOMNode* child = row->getFirstChild(); child != nullptr; child = row->getNextChild()) {
    if (!isName(child, "NODELIST") && !isName(child, "AFFINITIES") && !isName(child, "NODE")) {
      WGX_TRACE(TRC_ERROR, "The system list definition is invalid for [%s]", child->getName());
      row->resetChildIter();
      return 6;
    }
  }
  return 0;
}

int editFile() {
  WGX_TRACE_ENTRY;
  std::string tempName = std::string(listFileName) + "1";
  WGX_TRACE(TRC_STATE, "Export file name: [%s]", listFileName);
  WGX_TRACE(TRC_STATE, "temporary file name: [%s]", tempName.c_str());

  std::FILE* in = std::fopen(listFileName, "rb");
  if (in == nullptr) {
    WGX_TRACE(TRC_ERROR, "[%s] file could not be opened / file not found", listFileName);
    errCode = ERR_FILE_OPEN;
    return 9;
  }
  std::FILE* out = createTemporary(tempName);
  if (out == nullptr) {
    WGX_TRACE(TRC_ERROR, "[%s] file could not be opened", tempName.c_str());
    (void)std::fclose(in);  // read only
    errCode = ERR_TEMP_FILE;
    return 8;
  }
  // The new file takes the old one's permissions, so that the replacement changes only
  // the content.
  struct stat old;
  if (fstat(fileno(in), &old) == 0) fchmod(fileno(out), old.st_mode & 07777);

  int rc = 0;
  WSQL_ResponseBuffer content;
  if (readAll(in, &content) != 0) {
    WGX_TRACE(TRC_ERROR, "[%s] file could not be read", listFileName);
    errCode = ERR_FILE_OPEN;
    rc = 9;
  }
  (void)std::fclose(in);  // read only
  if (rc == 0 && content.getLength() == 0) {
    WGX_TRACE(TRC_ERROR, "[%s] file contains no data", listFileName);
    errCode = ERR_FILE_EMPTY;
    rc = 8;
  }

  WGX_XML document;
  WGX_DOMNode* table = nullptr;
  WGX_DOMNode* row = nullptr;
  if (rc == 0) {
    if (content.getLength() > UINT32_MAX ||
        document.parseMessage(content.getBuffer(), static_cast<uint32_t>(content.getLength())) !=
            0 ||
        (table = document.getRoot()) == nullptr) {
      WGX_TRACE(TRC_ERROR, "Unable to process the file [%s]. Parser error", listFileName);
      errCode = ERR_FILE_PARSE;
      rc = 8;
    }
  }
  if (rc == 0 && validateMSListDefinition(table) != 0) {
    errCode = ERR_FILE_DEFINITION;
    rc = 6;
  }
  if (rc == 0 && (row = table->getFirstChild()) == nullptr) {
    errCode = ERR_FILE_PARSE;
    rc = 8;
  }
  if (rc == 0 && isName(row, "ROW") && row->getChildCount() != 0) {
    if (writeDurably(out, rewrittenRow(table, row)) != 0) {
      WGX_TRACE(TRC_ERROR, "[%s] file could not be written: %s", tempName.c_str(), WSQL_ErrorText(errno).c_str());
      errCode = ERR_TEMP_FILE;
      rc = 8;
    }
  }
  if (std::fclose(out) != 0 && rc == 0) {
    WGX_TRACE(TRC_ERROR, "[%s] file could not be written: %s", tempName.c_str(), WSQL_ErrorText(errno).c_str());
    errCode = ERR_TEMP_FILE;
    rc = 8;
  }
  // The old file is replaced in one step and never removed first: a failed rename leaves it.
  if (rc == 0 && std::rename(tempName.c_str(), listFileName) != 0) {
    WGX_TRACE(TRC_ERROR, "[%s] could not replace [%s]: %s", tempName.c_str(), listFileName,
              WSQL_ErrorText(errno).c_str());
    errCode = ERR_TEMP_FILE;
    rc = 8;
  }
  return rc;
}

}  // namespace esl
