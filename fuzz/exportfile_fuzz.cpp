// libFuzzer target of the command's export-file edit: any bytes as a system-list export
// file, edited in a scratch folder of its own (under TMPDIR, else /tmp) to delete one name
// and add another, as `editsystemlist -e FILE -d sysB -a sysNEW` does. The edit ends with
// one of its statuses. A failed edit leaves the export file as it was (the temporary file
// may stay as written so far); one that succeeded leaves no temporary file and wrote a file
// that parses, holds a valid list definition and carries the first row's children through
// its escaping unchanged (the same names in order; each NODE the new member text, the
// others as they were; the blanks around a text aside, which the document model drops).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "command/cmdstate.h"
#include "foundation/xmlxp.h"

namespace {

std::string& Folder() {
  static std::string folder;
  return folder;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string ReadFile(const std::string& path) {
  std::string text;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) std::abort();
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  (void)std::fclose(f);  // read only
  return text;
}

// The document model drops the blanks around an element's text when it reads it, so a
// text is compared without them.
std::string Trimmed(const std::string& text) {
  const char* const blanks = " \t\r\n";
  size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// The first row's children in order: name and text ("" for a child without text).
using Row = std::vector<std::pair<std::string, std::string>>;

bool FirstRow(const std::string& text, Row* row) {
  WGX_XML document;
  if (document.parseMessage(text.data(), static_cast<uint32_t>(text.size())) != 0) return false;
  WGX_DOMNode* table = document.getRoot();
  if (table == nullptr || esl::validateMSListDefinition(table) != 0) return false;
  WGX_DOMNode* first = table->getFirstChild();
  for (WGX_DOMNode* child = first->firstChildNode(); child != nullptr; child = child->nextSibling()) {
    row->emplace_back(child->getName(), child->getValue() != nullptr ? child->getValue() : "");
  }
  return true;
}

char gAdd[] = "sysNEW";
char gDelete[] = "sysB";
char* gAddList[] = {gAdd};
char* gDeleteList[] = {gDelete};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");  // NOLINT(concurrency-mt-unsafe): before any input, one thread
  std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/fuzz-exportfile-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  Folder() = pattern;
  std::atexit([] {
    unlink((Folder() + "/lists.xml").c_str());
    unlink((Folder() + "/lists.xml1").c_str());
    rmdir(Folder().c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string file = Folder() + "/lists.xml";
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  if (std::fclose(out) != 0) std::abort();

  esl::resetState();
  esl::listFileName = file.c_str();
  esl::addForList = gAddList;
  esl::addMSCount = 1;
  esl::deleteForList = gDeleteList;
  esl::delMSCount = 1;
  const std::string before(reinterpret_cast<const char*>(data), size);
  int rc = esl::editFile();
  esl::listFileName = nullptr;

  if (rc != 0 && rc != 6 && rc != 8 && rc != 9) std::abort();
  if (rc != 0) {
    // A failed edit may leave the temporary file as written so far; the export file is
    // as it was.
    if (ReadFile(file) != before) std::abort();
    unlink((file + "1").c_str());
  } else {
    if (Exists(file + "1")) std::abort();  // put in place of the export file
    Row old, now;
    if (!FirstRow(before, &old)) std::abort();
    if (!FirstRow(ReadFile(file), &now)) std::abort();
    if (now.size() != old.size()) std::abort();
    for (size_t i = 0; i < old.size(); ++i) {
      if (now[i].first != old[i].first) std::abort();
      const std::string expected =
          old[i].first == "NODE" ? esl::processNodeValue(old[i].second.c_str()) : old[i].second;
      if (Trimmed(now[i].second) != Trimmed(expected)) std::abort();
    }
  }
  esl::addForList = nullptr;
  esl::deleteForList = nullptr;
  esl::addMSCount = esl::delMSCount = 0;
  unlink(file.c_str());
  return 0;
}
