// websql-cli's check of the command's words and the names files (see cli_words.h).
#include "hosts/cli/cli_words.h"

#include <strings.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/trace.h"

// Checks the command's words in one pass, building both the word list for the command and the plan
// for the host. CliPrepareWords steps through the words by index, and each branch moves past what
// it used. Names files go through readNames and CliNamesOfText, and their names land in the plan
// and the word list alike. The first refusal ends the pass, leaving both outputs half filled, so
// they are meant for use only after a result of 0.
WGX_TRACE_UNIT("cliwords");

namespace {

// A null shortForm marks an option with only a long form. Case is ignored, so "-L" is "-l".
bool isWord(const std::string& word, const char* shortForm, const char* longForm) {
  return (shortForm != nullptr && strcasecmp(word.c_str(), shortForm) == 0) ||
         strcasecmp(word.c_str(), longForm) == 0;
}

// An empty word is not option-like, so after -a or -d it is taken as a name.
bool isOptionLike(const std::string& word) { return !word.empty() && word[0] == '-'; }

// Reads the names of `source` ("-": input) into *names. False with *error when unreadable.
bool readNames(const std::string& source, std::istream& input, bool* inputUsed,
               std::vector<std::string>* names, std::string* error) {
  std::string text;
  if (source == "-") {
    // The flag lives in the plan and is shared by all -a and -d groups. The first read takes the
    // stream to its end, so a second would find no names.
    if (*inputUsed) {
      *error = "standard input can give names only once (--from-file -)";
      return false;
    }
    *inputUsed = true;
    text.assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
      *error = "cannot read the names file " + source;
      return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  for (std::string& name : CliNamesOfText(text)) {
    // Names from a file are spliced into the command's words, where one such as "--force" would be
    // read as an option.
    if (isOptionLike(name)) {
      *error = "the name " + name + " in " + (source == "-" ? "standard input" : source) +
               " begins with '-' (no managed system name does)";
      return false;
    }
    names->push_back(std::move(name));
  }
  WGX_TRACE_AT(TRC_STATE, "%zu names read from %s", names->size(), source.c_str());
  return true;
}

}  // namespace

// The blanks include \r, so files with CRLF line ends work. Only the ends are trimmed: "  a b "
// has first 2 and last 4, giving the 3 characters "a b". A '#' further along a line belongs to the
// name.
std::vector<std::string> CliNamesOfText(const std::string& text) {
  std::vector<std::string> names;
  std::istringstream lines(text);
  std::string line;
  const char* blanks = " \t\r\f\v";
  while (std::getline(lines, line)) {
    size_t first = line.find_first_not_of(blanks);
    if (first == std::string::npos || line[first] == '#') continue;
    size_t last = line.find_last_not_of(blanks);
    names.push_back(line.substr(first, last - first + 1));
  }
  return names;
}

int CliPrepareWords(const std::vector<std::string>& words, std::istream& input,
                    std::vector<std::string>* out, CliPlan* plan, std::string* error) {
  WGX_TRACE_ENTRY;
  out->clear();
  *plan = CliPlan();
  auto refuse = [&](const std::string& why) {
    *error = why;
    WGX_TRACE(TRC_ERROR, "Command words refused: %s", why.c_str());
    return CLI_WORDS_REFUSED;
  };
  size_t i = 0;
  while (i < words.size()) {
    const std::string& word = words[i];
    // The word is passed on before it is examined, so options such as --dry-run reach the command
    // too.
    out->push_back(word);
    if (isWord(word, "-l", "--list") || isWord(word, "-e", "--edit")) {
      std::string* value = isWord(word, "-l", "--list") ? &plan->list : &plan->file;
      // The command takes the next word as the value, whatever it looks like.
      if (i + 1 < words.size()) {
        *value = words[i + 1];
        out->push_back(words[i + 1]);
      }
      // When -l or -e is the last word, this steps past the end and the plan's value stays empty;
      // no refusal is made here.
      i += 2;
    } else if (isWord(word, "-a", "--add") || isWord(word, "-d", "--delete")) {
      std::vector<std::string>* names = isWord(word, "-a", "--add") ? &plan->adds : &plan->deletes;
      names->clear();  // a repeated -a (-d) replaces the names of the earlier one
      ++i;
      while (i < words.size()) {
        if (!isOptionLike(words[i])) {
          names->push_back(words[i]);
          // For "-a x -a y" the command still gets all four words, while the plan keeps only y.
          out->push_back(words[i]);
          ++i;
        } else if (isWord(words[i], nullptr, "--from-file")) {
          if (i + 1 >= words.size()) return refuse("--from-file needs a file name (- for standard input)");
          // Marks where the file's names begin, so only they are copied to *out. With "-a x
          // --from-file F" and F holding y and z, before is 1 and *out becomes "-a x y z".
          size_t before = names->size();
          if (!readNames(words[i + 1], input, &plan->namesFromInput, names, error)) {
            // *error already holds the text and is assigned to itself; the call adds the trace
            // line and the result code.
            return refuse(*error);
          }
          out->insert(out->end(), names->begin() + static_cast<long>(before), names->end());
          i += 2;
        } else {
          // i stays on the option word, which the outer loop then handles.
          break;
        }
      }
    } else if (isWord(word, "-f", "--force")) {
      plan->force = true;
      ++i;
    } else if (isWord(word, nullptr, "--dry-run")) {
      plan->dryRun = true;
      ++i;
    } else if (isWord(word, nullptr, "--from-file")) {
      return refuse("--from-file FILE gives names: write it after -a or -d");
    } else if (isOptionLike(word)) {
      return refuse("unknown option word " + word);
    } else {
      return refuse("the word " + word +
                    " is not expected here (names follow -a or -d, the list follows -l, the "
                    "file follows -e)");
    }
  }
  return 0;
}

std::string CliDescribeChange(const CliPlan& plan, const std::string& list, size_t shown) {
  if (plan.adds.empty() && plan.deletes.empty()) return std::string();
  std::string text = "Changes to the managed system list " + list + ":\n";
  auto line = [&](const char* what, const std::vector<std::string>& names) {
    if (names.empty()) return;
    text += std::string("  ") + what + " " + std::to_string(names.size()) + ":";
    for (size_t i = 0; i < names.size() && i < shown; ++i) text += " " + names[i];
    // The size test also keeps the unsigned subtraction from wrapping. With 12 names and `shown`
    // 10, ten are listed, then " ... and 2 more".
    if (names.size() > shown) text += " ... and " + std::to_string(names.size() - shown) + " more";
    text += "\n";
  };
  line("add", plan.adds);
  line("delete", plan.deletes);
  return text;
}
