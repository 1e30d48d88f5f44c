// websql-cli's command line and settings (see cli_options.h).
#include "hosts/cli/cli_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "hosts/cli/cli_spec.h"
#include "platform/trace.h"

// Turns argv, a hub address and the saved settings file into the plain values that the rest of the
// program runs on. Parsing makes one pass over the words: the host's own options end up in fields
// of the options, and everything meant for the command is passed on in its original order. An
// address is split over values the caller has already filled in, so a part left out keeps its
// default. Settings are plain "hub=" and "user=" lines, and what the save function writes, the
// load function reads back.
WGX_TRACE_UNIT("clioptions");

int CliParseCommandLine(int argc, char** argv, CliOptions* options, std::string* error) {
  bool operands = false;  // after "--"
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (operands) {
      // The "--" that came before the command word was dropped because there was no command to
      // give it to. It is put back here, so "-- editsystemlist A" gives the command editsystemlist
      // with the words "--" and "A".
      if (options->command.empty()) {
        // "-- COMMAND WORDS...": the command's words are operands as well.
        options->command = word;
        options->words.emplace_back("--");
      } else {
        options->words.push_back(word);
      }
      continue;
    }
    if (word == "--") {
      operands = true;
      if (!options->command.empty()) options->words.push_back(word);
      continue;
    }
    // Tested ahead of the option table, so it holds before and after the command word. The message
    // does not repeat the word, which may contain the password.
    if (word == "--password" || word.compare(0, 11, "--password=") == 0) {
      *error = "a password is never given on the command line (it would show in the process "
               "list): set WEBSQL_PASSWORD or answer the prompt";
      return CLI_EXIT_USAGE;
    }
    // --opt=value: the option and its value.
    std::string name = word;
    std::string inlineValue;
    bool hasInline = false;
    // Only the first '=' separates, so a value may contain more of them. A word with a single dash
    // is not split: "-o=json" is looked up whole.
    if (word.compare(0, 2, "--") == 0 && word.find('=') != std::string::npos) {
      name = word.substr(0, word.find('='));
      inlineValue = word.substr(word.find('=') + 1);
      hasInline = true;
    }
    // The lookup depends on the command found so far, so a command's own options can only be
    // recognised after the command word.
    const CliOptionSpec* option = CliFindOption(name, options->command);
    if (option != nullptr && hasInline && option->kind == CLI_NO_VALUE) {
      *error = "the option " + name + " takes no value";
      return CLI_EXIT_USAGE;
    }
    // The value of an option: after '=', else the next word.
    auto value = [&](std::string* out) {
      if (hasInline) {
        *out = inlineValue;
        return true;
      }
      if (i + 1 >= argc) {
        *error = "the option " + word + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    if (option != nullptr && CliHostOption(*option)) {
      std::string longForm = option->longForm;
      // A null target marks a host option that takes no value. A new host option needs a branch in
      // this chain, since one that matches nothing is silently skipped by the continue below.
      std::string* target = longForm == "--hub"      ? &options->hub
                            : longForm == "--user"   ? &options->user
                            : longForm == "--cacert" ? &options->caFile
                            : longForm == "--output" ? &options->output
                                                     : nullptr;
      if (target != nullptr) {
        if (!value(target)) return CLI_EXIT_USAGE;
      } else if (longForm == "--quiet") {
        options->quiet = true;
      } else if (longForm == "--help") {
        options->help = true;
      } else if (longForm == "--version") {
        options->version = true;
      }
      continue;
    }
    if (options->command.empty()) {
      if (!word.empty() && word[0] == '-') {
        *error = "unknown option " + word + CliSuggestOption(word, "");
        return CLI_EXIT_USAGE;
      }
      options->command = word;
      continue;
    }
    if (option != nullptr) {
      // One of the command's own options: handed on as the command reads it.
      options->words.push_back(hasInline ? name : word);
      // The value is passed on unparsed, so one that looks like a host option stays the command's.
      // If the value is missing at the end of the line, the option is handed on alone. For other
      // kinds, the words that follow go through the loop one by one.
      bool oneValue = option->kind == CLI_TEXT || option->kind == CLI_FILE || option->kind == CLI_CHOICE;
      if (hasInline) {
        options->words.push_back(inlineValue);
      } else if (oneValue && i + 1 < argc) {
        options->words.emplace_back(argv[++i]);
      }
      continue;
    }
    options->words.push_back(word);  // a name, an operand, or a word the command refuses
  }
  return 0;
}

int CliSplitHubAddress(const std::string& address, std::string* scheme, std::string* host,
                       std::string* port, std::string* path) {
  std::string rest = address;
  size_t sep = rest.find("://");
  if (sep != std::string::npos) {
    std::string given = rest.substr(0, sep);
    for (char& c : given) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (given != "http" && given != "https") return 6;
    *scheme = given + "://";
    rest = rest.substr(sep + 3);
  }
  size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    // A lone trailing slash, as in "hub/", counts as no path and leaves the caller's path in
    // place.
    if (slash + 1 < rest.size()) *path = rest.substr(slash);
    rest = rest.substr(0, slash);
  }
  std::string h = rest;
  std::string p;
  // The colons inside the brackets belong to the address, so a port is looked for only after ']'.
  // The brackets stay part of the host.
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    if (close == std::string::npos) return 6;
    h = rest.substr(0, close + 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return 6;
      p = rest.substr(close + 2);
    }
  } else {
    size_t colon = rest.rfind(':');
    if (colon != std::string::npos) {
      h = rest.substr(0, colon);
      p = rest.substr(colon + 1);
    }
  }
  // An address without a host, such as ":8080", is usable only if the caller has already set a
  // host.
  if (h.empty() && host->empty()) return 6;
  if (!p.empty()) {
    if (p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return 6;
    *port = p;
  }
  if (!h.empty()) *host = h;
  return 0;
}

std::string CliSettingsPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/websql/cli.conf";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return std::string();
  return std::string(home) + "/.config/websql/cli.conf";
}

// A key missing from the file leaves its output untouched; if a key is repeated, the last line
// wins.
int CliLoadSettings(const std::string& path, std::string* hub, std::string* user) {
  if (path.empty()) return 5;
  std::ifstream in(path);
  if (!in) return 5;
  WGX_TRACE_AT(TRC_STATE, "Settings read from %s", path.c_str());
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 4, "hub=") == 0) *hub = line.substr(4);
    if (line.compare(0, 5, "user=") == 0) *user = line.substr(5);
  }
  return 0;
}

namespace {

// Creates each missing directory of `dir` with mode 0700.
void makeDirectories(const std::string& dir) {
  // For "/home/u/.config" this tries "/home", "/home/u" and "/home/u/.config". Errors are ignored
  // because most often the directory exists already; a real failure shows up when the file is
  // opened.
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at == dir.size() || dir[at] == '/') mkdir(dir.substr(0, at).c_str(), 0700);
  }
}

}  // namespace

int CliSaveSettings(const std::string& path, const std::string& hub, const std::string& user,
                    std::string* error) {
  if (path.empty()) {
    *error = "no home directory to keep the settings in";
    return 8;
  }
  // A line break would let one value add a second "hub=" or "user=" line, which loading would then
  // take as a setting.
  if (hub.find('\n') != std::string::npos || user.find('\n') != std::string::npos) {
    *error = "a hub address or user id cannot hold a line break";
    return 8;
  }
  makeDirectories(path.substr(0, path.rfind('/')));
  std::string temp = path + ".new";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot write " + temp + ": " + std::strerror(errno);
    return 8;
  }
  std::string content = "hub=" + hub + "\nuser=" + user + "\n";
  // The mode passed to open applies only to a file it creates, so fchmod also covers a left-over
  // ".new" file. The data is synced before the rename, so the final name is not given to a file
  // whose content is not yet on disk.
  bool ok = fchmod(fd, 0600) == 0 &&
            write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
            fsync(fd) == 0;
  // close comes first in the condition so that it runs even after an earlier step failed.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    WGX_TRACE_ERROR("%s", error->c_str());
    unlink(temp.c_str());
    return 8;
  }
  return 0;
}
