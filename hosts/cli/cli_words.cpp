// websql-cli's check of the command's words and the names files (see cli_words.h).
#include "hosts/cli/cli_words.h"

#include <strings.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "hosts/cli/cli_spec.h"
#include "platform/trace.h"

// Checks and rewrites the words in one pass, collecting names apart from the option words.
// CliPrepareWords copies option words and their values to the output, while names, typed or read
// by readNames through CliNamesOfText, gather in the plan and are spliced in at the end. The first
// bad word ends the pass with a refusal, so the output and the plan are complete only when the
// result is 0. CliDescribeChange then needs nothing but a finished plan to word the change.
WGX_TRACE_UNIT("cliwords");

namespace {

// Case is ignored for short forms too, so "-A" is "-a". An option without a short form passes null
// there; the long form must never be null.
bool isWord(const std::string& word, const char* shortForm, const char* longForm) {
  return (shortForm != nullptr && strcasecmp(word.c_str(), shortForm) == 0) ||
         strcasecmp(word.c_str(), longForm) == 0;
}

// A lone "-" counts as well, so it cannot be a name; it has a meaning only as the value after
// --from-file, which is taken without this test.
bool isOptionLike(const std::string& word) { return !word.empty() && word[0] == '-'; }

// Reads the names of `source` ("-": input) into *names. False with *error when unreadable.
bool readNames(const std::string& source, std::istream& input, bool* inputUsed,
               std::vector<std::string>* names, std::string* error) {
  std::string text;
  if (source == "-") {
    // The stream is read to its end the first time, so a second "-" would find nothing left. The
    // flag lives in the plan and thus covers -a and -d together.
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
  // Names are appended as they pass, so a bad one in the middle leaves the earlier ones in the
  // caller's list; the caller must give up the plan on false.
  for (std::string& name : CliNamesOfText(text)) {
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

std::vector<std::string> CliNamesOfText(const std::string& text) {
  std::vector<std::string> names;
  std::istringstream lines(text);
  std::string line;
  const char* blanks = " \t\r\f\v";
  while (std::getline(lines, line)) {
    // Trimming covers '\r', so files with CRLF line ends work. Blanks inside a name stay, and '#'
    // starts a comment only as the first non-blank: "  SYS1 # old " gives the name "SYS1 # old".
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
  // Every refusal leaves through here, so the error text, the trace line and the result always go
  // together.
  auto refuse = [&](const std::string& why) {
    *error = why;
    WGX_TRACE(TRC_ERROR, "Command words refused: %s", why.c_str());
    return CLI_WORDS_REFUSED;
  };
  // The command keeps the names of its last -a (-d) only, so every -a (-d) is handed on as
  // one, where the first stood, with all the names in order: repeated ones add up.
  long addsAt = -1;
  long deletesAt = -1;
  std::vector<std::string>* names = nullptr;  // the run of names the last -a or -d opened
  size_t i = 0;
  while (i < words.size()) {
    const std::string& word = words[i];
    if (word == "--") {
      // Every word after it is a name of the last -a or -d.
      if (names == nullptr) return refuse("the words after -- are names: write -a or -d before --");
      // The target is whichever list was opened last, even with other options in between: in "-a A
      // -l L -- B", B is added to the names of -a.
      for (++i; i < words.size(); ++i) {
        if (isOptionLike(words[i])) {
          return refuse("the name " + words[i] + " begins with '-' (no managed system name does)");
        }
        names->push_back(words[i]);
      }
      break;
    }
    if (isWord(word, "-l", "--list") || isWord(word, "-e", "--edit")) {
      out->push_back(word);
      std::string* value = isWord(word, "-l", "--list") ? &plan->list : &plan->file;
      // The command takes the next word as the value, whatever it looks like.
      if (i + 1 < words.size()) {
        *value = words[i + 1];
        out->push_back(words[i + 1]);
      }
      i += 2;
    } else if (isWord(word, "-a", "--add") || isWord(word, "-d", "--delete")) {
      bool add = isWord(word, "-a", "--add");
      names = add ? &plan->adds : &plan->deletes;
      long& at = add ? addsAt : deletesAt;
      // The position is the index just behind the option word, counted while no names are in the
      // output yet. A repeated -a finds it set and adds no second option word, only names.
      if (at < 0) {
        out->push_back(word);
        at = static_cast<long>(out->size());
      }
      ++i;
      while (i < words.size()) {
        // The run ends at the first option word other than --from-file, which is left for the
        // outer loop to judge. Typed names and names from files may alternate and keep their
        // order.
        if (!isOptionLike(words[i])) {
          names->push_back(words[i]);
          ++i;
        } else if (isWord(words[i], nullptr, "--from-file")) {
          if (i + 1 >= words.size()) return refuse("--from-file needs a file name (- for standard input)");
          if (!readNames(words[i + 1], input, &plan->namesFromInput, names, error)) {
            return refuse(*error);
          }
          i += 2;
        } else {
          break;
        }
      }
    } else if (isWord(word, "-f", "--force")) {
      out->push_back(word);
      plan->force = true;
      ++i;
    } else if (isWord(word, nullptr, "--dry-run")) {
      out->push_back(word);
      plan->dryRun = true;
      ++i;
    } else if (isWord(word, nullptr, "--from-file")) {
      return refuse("--from-file FILE gives names: write it after -a or -d");
    } else if (isOptionLike(word)) {
      return refuse("unknown option word " + word + CliSuggestOption(word, "editsystemlist"));
    } else {
      return refuse("the word " + word +
                    " is not expected here (names follow -a or -d, the list follows -l, the "
                    "file follows -e)");
    }
  }
  // The names go in after their option word; the later position first, so that the
  // earlier one stays where it is.
  std::vector<std::pair<long, const std::vector<std::string>*>> runs;
  if (addsAt >= 0) runs.emplace_back(addsAt, &plan->adds);
  if (deletesAt >= 0) runs.emplace_back(deletesAt, &plan->deletes);
  // For "-a A -l L -d X" the output is "-a -l L -d" with positions 1 and 4. X goes in at 4, then A
  // at 1, giving the right order. With A first, -d would move to index 4 and X would land before
  // it.
  std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& run : runs) out->insert(out->begin() + run.first, run.second->begin(), run.second->end());
  return 0;
}

std::string CliDescribeChange(const CliPlan& plan, const std::string& list, size_t shown) {
  if (plan.adds.empty() && plan.deletes.empty()) return std::string();
  std::string text = "Changes to the managed system list " + list + ":\n";
  auto line = [&](const char* what, const std::vector<std::string>& names) {
    if (names.empty()) return;
    text += std::string("  ") + what + " " + std::to_string(names.size()) + ":";
    // With 12 names and the default of 10 shown, the line has ten names and ends in " ... and 2
    // more"; the count at its head is still 12.
    for (size_t i = 0; i < names.size() && i < shown; ++i) text += " " + names[i];
    if (names.size() > shown) text += " ... and " + std::to_string(names.size() - shown) + " more";
    text += "\n";
  };
  line("add", plan.adds);
  line("delete", plan.deletes);
  return text;
}
