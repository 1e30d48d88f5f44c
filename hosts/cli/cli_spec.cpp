// websql-cli's table of commands, options and exit statuses, and what is made from it:
// help texts, typo suggestions, completion scripts (see cli_spec.h).
#include "hosts/cli/cli_spec.h"

#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace {

// Holds the command line's vocabulary in three constant tables and derives help, lookups and typo
// suggestions from them. An option row names the commands it belongs to, and CliOptionOf applies
// that rule for parsing, suggestions and help alike, so the three agree. Help is built from label
// and text pairs: columns aligns them and wrap breaks the texts to the width given by the caller.
// Suggestions go through CliNearest, which compares words by edit distance. The tables do not
// change after start-up, so the pointers and references handed out stay valid while the program
// runs.
const char kEditCommands[] = "editsystemlist";

// Table order is the order in the help, and CliFindOption returns the first row that fits. The
// commands field is "*" for a host option, otherwise command names separated by blanks. A row
// without a short form has nullptr there.
const std::vector<CliOptionSpec> kOptions = {
    // The host's options: every command takes them, anywhere on the line.
    {"-H", "--hub", "ADDRESS", CLI_TEXT, nullptr, "*",
     "the hub's web service: http[s]://HOST[:PORT] and a /PATH if it has another than /soap "
     "(default http://127.0.0.1:1920; or WEBSQL_HUB, or what login kept)"},
    {"-u", "--user", "NAME", CLI_TEXT, nullptr, "*", "the user id to log on with (or WEBSQL_USER, or what login kept)"},
    {nullptr, "--cacert", "FILE", CLI_FILE, nullptr, "*",
     "CA certificates (PEM) that an https hub's certificate must be signed by, instead of the "
     "system's (or WEBSQL_CA)"},
    {"-o", "--output", "FORMAT", CLI_CHOICE, "table json csv", "*",
     "table (the default), json or csv: what the command prints on standard output"},
    {nullptr, "--quiet", nullptr, CLI_NO_VALUE, nullptr, "*",
     "print nothing but errors: the exit status tells the outcome"},
    {"-h", "--help", nullptr, CLI_NO_VALUE, nullptr, "*", "this help"},
    {nullptr, "--version", nullptr, CLI_NO_VALUE, nullptr, "*", "the program's version"},
    // The commands' own options.
    {"-l", "--list", "LIST", CLI_TEXT, nullptr, "editsystemlist show", "the managed system list on the hub"},
    {"-e", "--edit", "FILE", CLI_FILE, nullptr, kEditCommands,
     "the list export file to rewrite instead (no hub, no log-on)"},
    {"-a", "--add", "NAME...", CLI_NAMES, nullptr, kEditCommands,
     "managed systems to add; repeated -a add up"},
    {"-d", "--delete", "NAME...", CLI_NAMES, nullptr, kEditCommands,
     "managed systems to delete; repeated -d add up"},
    {nullptr, "--from-file", "FILE", CLI_FILE, nullptr, kEditCommands,
     "after -a or -d: the names of FILE, one per line (- for standard input; blank lines "
     "and lines beginning with # skipped)"},
    {"-f", "--force", nullptr, CLI_NO_VALUE, nullptr, kEditCommands,
     "change the list on the hub without asking (not with -e)"},
    {nullptr, "--dry-run", nullptr, CLI_NO_VALUE, nullptr, kEditCommands,
     "run every check, print what would be added and deleted, change nothing"},
};

// In the usage field each line is one form of the command and begins with the command's name.
// Details may be an empty string, which leaves that paragraph out of the help, but not null, since
// CliHelpText reads its first character.
const std::vector<CliCommandSpec> kCommands = {
    {"editsystemlist",
     "editsystemlist -l LIST [-a NAME...] [-d NAME...] [-f] [--dry-run]\n"
     "editsystemlist -e FILE [-a NAME...] [-d NAME...]",
     "add and delete members of a managed system list, on the hub or in an export file",
     "Checks the change against the hub first (the list exists, names to add are known to "
     "the hub, have the list's affinity and are no members yet, names to delete are "
     "members), asks before it changes the list unless -f is given, and leaves the list "
     "with at least one member. Option words are case-insensitive; a name cannot begin "
     "with '-'; words after -- are names of the last -a or -d.",
     "websql-cli editsystemlist -l WebServers -a web03 web04 -d web01 -f"},
    {"lists", "lists", "the managed system lists of the hub, with their member counts", "",
     "websql-cli lists -o json"},
    {"show", "show -l LIST", "the members of one list, with their affinities",
     "Exits with 9 when the hub has no such list.", "websql-cli show -l WebServers -o csv"},
    {"systems", "systems [PATTERN]", "the managed systems the hub knows, for choosing names",
     "PATTERN is a shell pattern (* ? [...]) that the names must match, case included.",
     "websql-cli systems 'web*'"},
    {"login", "login", "check the hub and the user, then keep both for later runs",
     "Logs on once (the password from WEBSQL_PASSWORD or asked for) and keeps the hub address "
     "and user id, never the password, in ~/.config/websql/cli.conf (mode 0600).",
     "websql-cli --hub https://hub.example:1920 --user sysadmin login"},
    {"logout", "logout", "forget the hub and the user that login kept", "", "websql-cli logout"},
    {"completion", "completion bash|zsh|fish", "the shell completion script for websql-cli",
     "", "source <(websql-cli completion bash)"},
    {"help", "help [COMMAND]", "the help of websql-cli or of one command", "", "websql-cli help show"},
};

// Printed in this order at the end of every help text; a status that changes its meaning in the
// code needs its row changed here too.
const std::vector<CliExitSpec> kExits = {
    {0, "done; read commands: the list or systems were read"},
    {1, "options: a word or option websql-cli does not know, neither or both of -l/-e, no "
        "names, -f with -e (001E, 007E, 011E)"},
    {2, "the hub did not accept the user id and password (002E)"},
    {3, "the hub cannot be reached: no connection, TLS failure, time-out, no web service at "
        "the address's path, an answer that is no SOAP answer"},
    {4, "a request to the hub failed (014E, 022E, 023E)"},
    {5, "the question was answered no: nothing was changed"},
    {6, "the change was refused: members already, named twice, another affinity, the list "
        "would be empty, an invalid export file (018E, 019E, 003E, 009E, 008E)"},
    {7, "the hub did not confirm a batch (012E)"},
    {8, "the export file is empty or cannot be parsed, or the new file could not be written "
        "(021E, 013E)"},
    {9, "not found: the list, names to delete, managed systems on the hub, the export file "
        "(006E, 019E, 020E, 021E, 011E)"},
    {10, "websql-cli could not run the command: library or message catalogue not found, an "
         "unusable hub address or CA file, settings that cannot be written"},
    {130, "interrupted with Ctrl-C; the summary says what was applied"},
};

// Compares whole words, so "system" is not found in "editsystemlist show".
bool hasWord(const char* words, const std::string& word) {
  std::istringstream in(words);
  std::string w;
  while (in >> w) {
    if (w == word) return true;
  }
  return false;
}

// Edits between two words (case ignored): insertions, deletions, substitutions and
// transpositions of neighbours ("--hbu" is one edit from "--hub").
size_t editDistance(const std::string& a, const std::string& b) {
  auto same = [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  };
  // d[i][j] is the number of edits that turn the first i characters of a into the first j of b.
  // Row 0 and column 0 are pure insertions and deletions, and the answer is in the last cell.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = same(a[i - 1], b[j - 1]) ? 0 : 1;
      // The three choices are to delete from a, to insert from b, or to go on diagonally, which is
      // free when the characters match.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two swapped neighbours cost one edit on top of the cell before both of them. Without this
      // step "--hbu" would be two edits away from "--hub".
      if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// `text` broken into lines of at most `width` columns, each after `indent` blanks (the
// first after `first` columns already used); a word longer than a line stands alone.
std::string wrap(const std::string& text, size_t indent, size_t first, size_t width) {
  std::string out;
  size_t column = first;
  std::istringstream words(text);
  std::string word;
  bool lineEmpty = true;
  while (words >> word) {
    // A word longer than a whole line is cut where the line ends.
    while (indent + word.size() > width && width > indent + 1) {
      size_t room = column == indent ? width - indent : 0;
      // The line already holds something, so a new one is started and the next pass cuts the word
      // from the indent on.
      if (room == 0) {
        out += "\n" + std::string(indent, ' ');
        column = indent;
        continue;
      }
      out += word.substr(0, room) + "\n" + std::string(indent, ' ');
      word = word.substr(room);
      column = indent;
      lineEmpty = true;
    }
    // The 1 is the blank before the word. A word that ends exactly at `width` still fits.
    if (!lineEmpty && column + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineEmpty = false;
  }
  // The result ends with a line end even for an empty text, so callers add none of their own.
  return out + "\n";
}

// Four blanks stand in for a missing short form, so that the long forms line up: "-o, --output
// FORMAT" above "    --cacert FILE".
std::string optionLabel(const CliOptionSpec& o) {
  std::string label = o.shortForm != nullptr ? std::string(o.shortForm) + ", " : "    ";
  label += o.longForm;
  if (o.value != nullptr) label += std::string(" ") + o.value;
  return label;
}

using Rows = std::vector<std::pair<std::string, std::string>>;

// The column where the texts of `rows` begin: after the widest label and two blanks, at
// most half the width.
size_t columnOf(const Rows& rows, size_t width) {
  size_t widest = 0;
  for (const auto& r : rows) widest = std::max(widest, r.first.size());
  // The 4 is the two blanks before a label and the two after it. A widest label of 20 gives column
  // 24 at width 80, but at width 40 the cap makes it 20, which leaves half the line for the texts.
  return std::min(widest + 4, width / 2);
}

// Two aligned columns: each label after two blanks, its text wrapped beside it from
// `column` on; a label too wide for the column puts its text on the next line.
std::string columns(const Rows& rows, size_t column, size_t width) {
  std::string out;
  for (const auto& r : rows) {
    std::string line = "  " + r.first;
    // A label needs two blanks before the text begins. With column 20, a label of 16 characters
    // makes a line of 18 and fits; one of 17 sends its text to the next line. This test also keeps
    // the subtraction below from going under zero.
    if (line.size() + 2 > column) {
      out += line + "\n" + std::string(column, ' ');
    } else {
      out += line + std::string(column - line.size(), ' ');
    }
    out += wrap(r.second, column, column, width);
  }
  return out;
}

// For a group that stands alone. Groups that must line up with each other pass a shared column
// instead.
std::string columns(const Rows& rows, size_t width) { return columns(rows, columnOf(rows, width), width); }

// "Usage: websql-cli ..." lines, one per form of `usage`, each wrapped to `width` with its
// further lines under the command's first argument.
std::string usageLines(const std::string& usage, size_t width) {
  std::string out;
  std::istringstream lines(usage);
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    std::string head = std::string(first ? "Usage: " : "       ") + "websql-cli ";
    size_t space = line.find(' ');
    std::string word = space == std::string::npos ? line : line.substr(0, space);
    std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    head += word;
    // Further lines begin under the first argument, but no deeper than half the width. "Usage:
    // websql-cli editsystemlist" is 32 characters, so the indent is 33 at width 80 and 20 at width
    // 40.
    size_t indent = std::min(head.size() + 1, width / 2);
    // A bracketed group ("[-a NAME...]") is never broken: its blanks are held as \x01
    // while the line is wrapped.
    int depth = 0;
    for (char& c : rest) {
      depth += c == '[' ? 1 : c == ']' ? -1 : 0;
      // wrap splits at white space, and \x01 is none, so "[-a NAME...]" reaches it as a single
      // word. Blanks outside brackets stay places to break.
      if (c == ' ' && depth > 0) c = '\x01';
    }
    // A form without arguments, such as "lists", ends right after its name, with no trailing
    // blank.
    std::string wrapped = rest.empty() ? "\n" : " " + wrap(rest, indent, head.size() + 1, width);
    for (char& c : wrapped) c = c == '\x01' ? ' ' : c;
    out += head + wrapped;
    first = false;
  }
  return out;
}

// An example command line, broken where it would pass the width with a shell line
// continuation (" \\"), its further lines indented.
std::string exampleLines(const std::string& example, size_t width) {
  std::string out = "  ";
  size_t column = 2;
  std::istringstream words(example);
  std::string word;
  bool first = true;
  while (words >> word) {
    // The 2 keeps room for the blank and backslash that a continued line ends with. Words are not
    // cut here, because a cut would change the command that a user copies; a long one may pass the
    // width.
    if (!first && column + 1 + word.size() + 2 > width) {
      out += " \\\n      ";
      column = 6;
      first = true;
    }
    if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
  return out + "\n";
}

// Works on its own copy, so the table's text stays as it is. The cast to unsigned char is needed
// because toupper is undefined for negative values other than EOF.
std::string capitalized(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

std::string exitStatuses(size_t width) {
  Rows rows;
  for (const CliExitSpec& e : kExits) rows.emplace_back(std::to_string(e.status), e.meaning);
  return "Exit status:\n" + columns(rows, width);
}

}  // namespace

const std::vector<CliOptionSpec>& CliOptionTable() { return kOptions; }
const std::vector<CliCommandSpec>& CliCommandTable() { return kCommands; }
const std::vector<CliExitSpec>& CliExitTable() { return kExits; }

// The match is exact, case included. An unknown or empty name gives nullptr, which CliHelpText
// takes as a request for the general help.
const CliCommandSpec* CliFindCommand(const std::string& name) {
  for (const CliCommandSpec& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

bool CliHostOption(const CliOptionSpec& option) { return std::string(option.commands) == "*"; }

// With an empty command only the host options belong, which suits words met before the command is
// known.
bool CliOptionOf(const CliOptionSpec& option, const std::string& command) {
  return CliHostOption(option) || (!command.empty() && hasWord(option.commands, command));
}

// Gives the table row for an option word that `command` takes, or nullptr. The word must be the
// bare option: "--output=json" matches no row.
const CliOptionSpec* CliFindOption(const std::string& word, const std::string& command) {
  for (const CliOptionSpec& o : kOptions) {
    if (!CliOptionOf(o, command)) continue;
    bool host = CliHostOption(o);
    // Host options are compared exactly, because -H (hub) and -h (help) differ only in case. The
    // commands' own options ignore case, so -L finds --list.
    auto same = [&](const char* form) {
      return form != nullptr && (host ? word == form : strcasecmp(word.c_str(), form) == 0);
    };
    if (same(o.shortForm) || same(o.longForm)) return &o;
  }
  return nullptr;
}

// Returns an empty string when nothing is near enough. Between candidates at the same distance the
// earlier one wins, since only a smaller distance replaces the best.
std::string CliNearest(const std::string& word, const std::vector<std::string>& candidates) {
  // No option or command is long; a long word is none of them mistyped (and its distance
  // table would cost its length times theirs).
  if (word.size() > 40) return std::string();
  // One edit is allowed for each three characters, at least 1 and at most 3. "shwo" has 4
  // characters and so allows 1, enough for the swap that makes "show"; "--lsit" has 6 and allows
  // 2.
  size_t allowed = std::min<size_t>(3, std::max<size_t>(1, word.size() / 3));
  std::string best;
  size_t bestDistance = allowed + 1;
  for (const std::string& c : candidates) {
    size_t d = editDistance(word, c);
    if (d < bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  return best;
}

// The result begins with a blank, or is empty, so a caller can append it to its error text without
// a test.
std::string CliSuggestCommand(const std::string& word) {
  std::vector<std::string> names;
  for (const CliCommandSpec& c : kCommands) names.emplace_back(c.name);
  std::string near = CliNearest(word, names);
  return near.empty() ? std::string() : " (did you mean " + near + "?)";
}

std::string CliSuggestOption(const std::string& word, const std::string& command) {
  std::vector<std::string> forms;
  // Only the part before '=' is compared, so the value in "--outptu=json" does not add to the
  // distance. Without '=' find gives npos and substr takes the whole word.
  std::string given = word.substr(0, word.find('='));
  // A short word ("-q") is one letter from every short option: no suggestion means more.
  if (given.size() <= 2) return std::string();
  for (const CliOptionSpec& o : kOptions) {
    if (CliOptionOf(o, command)) forms.emplace_back(o.longForm);
  }
  std::string near = CliNearest(given, forms);
  return near.empty() ? std::string() : " (did you mean " + near + "?)";
}

// COLUMNS takes precedence over the terminal's own size, and 80 is used when neither gives a
// width, as when standard output is a pipe.
int CliTerminalWidth() {
  if (const char* env = std::getenv("COLUMNS"); env != nullptr && env[0] != '\0') {
    long n = std::strtol(env, nullptr, 10);
    // Zero, negative, non-numeric and very large values are passed over and the terminal is asked
    // instead. strtol stops at the first character that is no digit, so "100x" counts as 100.
    if (n > 0 && n <= 1 << 20) return static_cast<int>(n);
  }
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::string CliHelpText(const std::string& command, int width) {
  // Widths under 40 are raised to 40, which leaves the two-column layout room beside its labels.
  // It also keeps a negative width from becoming a huge size_t.
  size_t w = static_cast<size_t>(std::max(width, 40));
  std::string out;
  Rows hostRows;
  for (const CliOptionSpec& o : kOptions) {
    if (CliHostOption(o)) hostRows.emplace_back(optionLabel(o), o.help);
  }
  const CliCommandSpec* spec = CliFindCommand(command);
  if (spec == nullptr) {
    out += usageLines("[OPTIONS] COMMAND [ARGUMENTS]", w);
    out += "\n" + wrap("Reads and changes the managed system lists of a monitoring hub through its web "
                       "service. The password comes from WEBSQL_PASSWORD or is asked for without "
                       "echo; it is never stored.", 0, 0, w);
    Rows rows;
    for (const CliCommandSpec& c : kCommands) rows.emplace_back(c.name, capitalized(c.summary));
    out += "\nCommands:\n" + columns(rows, w);
    out += "\n" + wrap("Options (anywhere on the line; --opt=value works too; -- ends the options):", 0, 0, w) +
           columns(hostRows, w);
    out += "\nExample:\n" + exampleLines("websql-cli --hub http://127.0.0.1:1920 --user sysadmin login", w);
    out += "\nSee websql-cli COMMAND --help for each command.\n";
    out += "\n" + exitStatuses(w);
    return out;
  }
  out += usageLines(spec->usage, w);
  out += "\n" + wrap(capitalized(spec->summary) + ".", 0, 0, w);
  if (spec->details[0] != '\0') out += "\n" + wrap(spec->details, 0, 0, w);
  Rows rows;
  for (const CliOptionSpec& o : kOptions) {
    // Host options are left out here because they have their own group below. A command without
    // options of its own, such as lists, leaves `rows` empty and gets no "Options:" heading.
    if (!CliHostOption(o) && CliOptionOf(o, command)) rows.emplace_back(optionLabel(o), o.help);
  }
  // One column for both groups of options, so that they line up.
  Rows all = rows;
  all.insert(all.end(), hostRows.begin(), hostRows.end());
  size_t column = columnOf(all, w);
  if (!rows.empty()) out += "\nOptions:\n" + columns(rows, column, w);
  out += "\nHost options (anywhere on the line):\n" + columns(hostRows, column, w);
  out += "\nExample:\n" + exampleLines(spec->example, w);
  out += "\n" + exitStatuses(w);
  return out;
}
