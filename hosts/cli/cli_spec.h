// websql-cli's one table of commands, options and exit statuses. The parser, the help
// texts, the typo suggestions and the shell completion scripts are all made from it, so
// that they cannot tell different stories.
#ifndef WEBSQL_HOSTS_CLI_CLI_SPEC_H
#define WEBSQL_HOSTS_CLI_CLI_SPEC_H

#include <string>
#include <vector>

// What follows an option on the command line, for the parser and the completions.
enum CliValueKind {
  CLI_NO_VALUE = 0,  // a flag
  CLI_TEXT,          // one word, nothing to offer (an address, a list, a user id)
  CLI_FILE,          // one word, a file name
  CLI_CHOICE,        // one word of `choices`
  CLI_NAMES,         // the words up to the next option (managed system names)
};

struct CliOptionSpec {
  const char* shortForm;  // "-l" or null
  const char* longForm;   // "--list"
  const char* value;      // what the value is called in help ("LIST"), null for a flag
  CliValueKind kind;
  const char* choices;    // CLI_CHOICE: the choices, blank-separated
  const char* commands;   // the commands it belongs to, blank-separated; "*" every command
  const char* help;
};

struct CliCommandSpec {
  const char* name;
  const char* usage;     // after "websql-cli "
  const char* summary;   // one line for the command list
  const char* details;   // a paragraph for its --help (may be empty)
  const char* example;   // one example command line
};

struct CliExitSpec {
  int status;
  const char* meaning;
};

// Exit statuses of the host itself (beside the command's results).
enum : int {
  CLI_EXIT_USAGE = 1,        // a word or option websql-cli does not know or cannot use
  CLI_EXIT_DECLINED = 5,     // the question was answered no: nothing was changed
  CLI_EXIT_HOST = 10,        // the host could not run the command (library, catalogue, value)
  CLI_EXIT_INTERRUPTED = 130,
};

const std::vector<CliOptionSpec>& CliOptionTable();
const std::vector<CliCommandSpec>& CliCommandTable();
const std::vector<CliExitSpec>& CliExitTable();

// The command of that name, or null.
const CliCommandSpec* CliFindCommand(const std::string& name);
// True when the option belongs to `command` ("" for the words before any command: the
// options of every command).
bool CliOptionOf(const CliOptionSpec& option, const std::string& command);
// The option spelled `word` for `command` (short forms exact, long forms case-insensitive
// for the command's own options as the command reads them, exact for the host's), or null.
const CliOptionSpec* CliFindOption(const std::string& word, const std::string& command);
// True for the options that every command takes (the host's options).
bool CliHostOption(const CliOptionSpec& option);

// The candidate nearest to `word` by edit distance, when it is near enough to be the word
// meant (at most a third of its length, at least 1, at most 3 edits); the empty text otherwise.
std::string CliNearest(const std::string& word, const std::vector<std::string>& candidates);
// " (did you mean X?)" for CliNearest of the command names or of the command's option
// words, or the empty text.
std::string CliSuggestCommand(const std::string& word);
std::string CliSuggestOption(const std::string& word, const std::string& command);

// The help of the program (command empty) or of one command, wrapped to `width` columns
// (at least 40): usage, what it does, options aligned in two columns, an example, and the
// exit statuses.
std::string CliHelpText(const std::string& command, int width);
// The terminal's width: $COLUMNS, else the terminal of standard output, else 80.
int CliTerminalWidth();

// The completion script for `shell` ("bash", "zsh" or "fish"); empty for another shell.
std::string CliCompletionScript(const std::string& shell);

#endif
