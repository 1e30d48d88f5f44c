// websql-cli's check of the editsystemlist command's words before the command runs: every
// word must be one the command knows (or a value or name where one belongs), so that a
// mistyped option ("--dlete X") changes nothing; "--from-file FILE" after -a or -d is
// replaced by the names the file holds. The result also tells the host what the run asks
// for (list, names to add and delete, force, dry run) for its question and summary.
#ifndef WEBSQL_HOSTS_CLI_CLI_WORDS_H
#define WEBSQL_HOSTS_CLI_CLI_WORDS_H

#include <istream>
#include <string>
#include <vector>

// What the command's words ask for, read the way the command reads them (case-insensitive
// option words), except that repeated -a (-d) add up.
struct CliPlan {
  std::string list;                  // value of -l (empty: none)
  std::string file;                  // value of -e (empty: none)
  std::vector<std::string> adds;     // names after -a
  std::vector<std::string> deletes;  // names after -d
  bool force = false;                // -f
  bool dryRun = false;               // --dry-run
  bool namesFromInput = false;       // "--from-file -" read standard input
};

// Result of CliPrepareWords besides 0: a word the command would not understand.
enum : int { CLI_WORDS_REFUSED = 1 };

// Checks `words` (the command's words) and writes the words to hand to the command into
// *out: the same words, with each "--from-file FILE" replaced by the names of FILE ("-":
// `input`), one per line, blank lines and lines beginning with '#' skipped, blanks around
// a name dropped; the names of every -a (of every -d) after the first -a (-d), so that
// repeated ones add up; the words after "--" are names of the last -a or -d. Returns 0,
// or CLI_WORDS_REFUSED with *error naming the word for: an unknown word beginning with '-'
// (with the nearest known option), a word that is no option, value or name where it
// stands, "--from-file" without a file or not after -a/-d names, a file that cannot be
// read, a name that begins with '-' from a file or after "--", "--" without -a or -d
// before it, or "--from-file -" twice.
int CliPrepareWords(const std::vector<std::string>& words, std::istream& input,
                    std::vector<std::string>* out, CliPlan* plan, std::string* error);

// What the run would change, for the confirmation question: a line naming the list, then
// "  add N: a b c" and "  delete M: x" lines (the first `shown` names of each, then how many
// more), each line ending with a newline; the empty text when the plan names nothing.
std::string CliDescribeChange(const CliPlan& plan, const std::string& list, size_t shown = 10);

// The names of a names file's text (the rules above), in order.
std::vector<std::string> CliNamesOfText(const std::string& text);

#endif
