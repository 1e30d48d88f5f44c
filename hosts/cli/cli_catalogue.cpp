// websql-cli's message catalogue (see cli_catalogue.h).
#include "hosts/cli/cli_catalogue.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "foundation/xmlxp.h"
#include "platform/trace.h"

// Reads messages from an XML file into memory, picks one by number, category and value count,
// fills its slots, and splits a result-code text into those same parts. CliFindCatalogue gives a
// path that load can read, and CliParseResultText yields the number, category and values with
// which find and then CliFormatMessage can be called. The message list is the one state kept; load
// appends to it, so a pointer from find must not be held across a later load.
WGX_TRACE_UNIT("clicatalogue");

namespace {

bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The place in the child list is kept in the node itself, so leaving the walk early resets it for
// the next search of the same node. A missing child and one without a value both give "", never
// null, so the result can be assigned to a std::string.
const char* childText(WGX_DOMNode* node, const char* name) {
  for (WGX_DOMNode* c = node->getFirstChild(); c != nullptr; c = node->getNextChild()) {
    if (std::strcmp(c->getName(), name) == 0) {
      node->resetChildIter();
      return c->getValue() != nullptr ? c->getValue() : "";
    }
  }
  return "";
}

}  // namespace

int CliCatalogue::load(const std::string& path, std::string* error) {
  WGX_TRACE_ENTRY;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "the message catalogue " + path + " cannot be read";
    return 8;
  }
  std::stringstream content;
  content << in.rdbuf();
  std::string text = content.str();
  WGX_XML document;
  if (document.parseMessage(text.data(), static_cast<uint32_t>(text.size())) != 0) {
    *error = "the message catalogue " + path + " is not well-formed XML";
    return 6;
  }
  WGX_DOMNode* root = document.getRoot();
  std::vector<WGX_DOMNode*> messages;
  for (WGX_DOMNode* c = root->getFirstChild(); c != nullptr; c = root->getNextChild()) {
    messages.push_back(c);
  }
  for (WGX_DOMNode* node : messages) {
    if (std::strcmp(node->getName(), "message") != 0) continue;
    const char* number = nullptr;
    const char* severity = "";
    const char* category = "";
    const char* values = nullptr;
    // An element without a number could not be looked up, so it is passed over and the load goes
    // on.
    if (node->getAttribute("number", &number) != 0) continue;
    // Optional attributes: a missing one leaves its default.
    (void)node->getAttribute("severity", &severity);
    (void)node->getAttribute("category", &category);
    (void)node->getAttribute("values", &values);
    CliMessage message;
    message.number = number;
    message.category = category;
    // A missing attribute means any count (-1), while values="0" says that the message takes none.
    message.values = values != nullptr ? static_cast<int>(std::strtol(values, nullptr, 10)) : -1;
    message.severity = severity;
    message.text = childText(node, "text");
    message.explanation = childText(node, "explanation");
    messages_.push_back(message);
  }
  if (messages_.empty()) {
    *error = "the message catalogue " + path + " holds no message";
    return 6;
  }
  return 0;
}

const CliMessage* CliCatalogue::find(const std::string& number, const std::string& category,
                                     int values) const {
  // The best fit wins: the same category before a message of any category before another
  // category, and then the same value count before any count before another count.
  const CliMessage* best = nullptr;
  // Starting below 0 lets a message that fits neither category nor count still win when its number
  // matches. Asked for category C with 1 value, a C message taking 1 scores 4+2=6, a C message of
  // any count 4+1=5, and one with neither attribute 2+1=3. Equal scores keep the one earlier in
  // the file.
  int bestScore = -1;
  for (const CliMessage& m : messages_) {
    if (m.number != number) continue;
    int score = m.category == category ? 4 : m.category.empty() ? 2 : 0;
    score += m.values == values ? 2 : m.values < 0 ? 1 : 0;
    if (score > bestScore) {
      best = &m;
      bestScore = score;
    }
  }
  return best;
}

std::string CliFindCatalogue(const char* name, const std::string& exeDir) {
  std::vector<std::string> dirs;
  // An empty variable counts as unset. A directory given here is only tried first: when the file
  // is not in it, the search goes on below.
  if (const char* env = std::getenv("WEBSQL_MESSAGES"); env != nullptr && env[0] != '\0') {
    dirs.emplace_back(env);
  }
  if (!exeDir.empty()) {
    dirs.push_back(exeDir + "/../share/websql/messages");  // installed: PREFIX/bin beside PREFIX/share
    dirs.push_back(exeDir + "/../../messages");            // the build tree
  }
  dirs.emplace_back("/usr/share/websql/messages");
  for (const std::string& dir : dirs) {
    std::string path = dir + "/" + name;
    if (fileExists(path)) return path;
  }
  return std::string();
}

std::string CliFormatMessage(const CliMessage& message, const std::vector<std::string>& values) {
  std::string out;
  const std::string& t = message.text;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '{') {
      size_t close = t.find('}', i);
      // Only one or two digits make a slot: "{12}" has its braces 3 apart, while "{}", "{123}" and
      // "{a}" are copied as they stand. A value goes straight to the output and is not scanned
      // again, so braces inside it stay literal.
      if (close != std::string::npos && close > i + 1 && close - i <= 3) {
        std::string digits = t.substr(i + 1, close - i - 1);
        if (digits.find_first_not_of("0123456789") == std::string::npos) {
          size_t slot = std::stoul(digits);
          if (slot >= 1 && slot <= values.size()) out += values[slot - 1];
          i = close;
          continue;
        }
      }
    }
    out += t[i];
  }
  return out;
}

bool CliParseResultText(const std::string& text, std::string* number, std::string* category,
                        std::vector<std::string>* values) {
  values->clear();
  category->clear();
  size_t first = text.find('@');
  // On this return *number keeps its old value; the later false returns come after number and
  // category have been filled in.
  if (text.empty() || first == std::string::npos || first == 0) return false;
  *number = text.substr(0, first);
  size_t second = text.find('@', first + 1);
  *category = text.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                 : second - first - 1);
  if (second == std::string::npos) return true;  // "NNNS@C": no values
  size_t third = text.find('@', second + 1);
  std::string countText = text.substr(second + 1, third == std::string::npos ? std::string::npos
                                                                              : third - second - 1);
  if (countText.empty() || countText.find_first_not_of("0123456789") != std::string::npos ||
      countText.size() > 3) {
    return false;
  }
  int count = static_cast<int>(std::strtol(countText.c_str(), nullptr, 10));  // at most 3 digits
  if (count == 0) return true;
  if (third == std::string::npos) return false;
  std::string rest = text.substr(third + 1);
  std::vector<std::string> tail;
  // For "013E@C@2@my@list@x" the rest is "my@list@x": one pass cuts off "x" and leaves "my@list"
  // as the first value. Too few '@' for the count makes the text malformed, and values stays
  // empty.
  for (int k = 1; k < count; ++k) {
    size_t at = rest.rfind('@');
    if (at == std::string::npos) return false;
    tail.insert(tail.begin(), rest.substr(at + 1));
    rest.erase(at);
  }
  values->push_back(rest);
  values->insert(values->end(), tail.begin(), tail.end());
  return true;
}
