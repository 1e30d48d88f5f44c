// websql-cli's read commands (see cli_read.h).
#include "hosts/cli/cli_read.h"

#include <fnmatch.h>

#include <cstdio>
#include <map>
#include <set>

#include "hosts/cli/cli_logon.h"
#include "hosts/cli/cli_output.h"
#include "hosts/cli/cli_spec.h"
#include "hosts/cli/cli_transport.h"
#include "platform/text.h"
#include "platform/trace.h"

// Turns the words of a read command into one SQL query and prints the rows that come back.
// CliRunRead checks the words first, then logs on, then hands over to lists, show or systems. Each
// of these calls query, which gives the answer as one flat vector of texts, row after row, so
// column c of row r is at r * columns + c. They reshape those cells into a CliTable, and
// CliFormatRows and print put it on standard output. A non-zero status from a step ends the run
// and becomes the exit status.
WGX_TRACE_UNIT("cliread");

namespace {

// What a read command's words ask for.
struct ReadWords {
  std::string list;     // show: -l LIST
  std::string pattern;  // systems: PATTERN
  bool havePattern = false;
};

// Goes to standard error even with --quiet, and returns the usage status so that a caller can
// refuse and return in one statement.
int refuse(const std::string& command, const std::string& why) {
  std::fprintf(stderr, "websql-cli: %s\nSee: websql-cli %s --help\n", why.c_str(), command.c_str());
  return CLI_EXIT_USAGE;
}

// Fills `out` and returns 0, or shows why the words are refused and returns CLI_EXIT_USAGE. After
// "--" a word is an operand even if it begins with '-': `systems -- -x` looks for the pattern
// "-x".
int readWords(const std::string& command, const std::vector<std::string>& words, ReadWords* out) {
  bool operands = false;  // after "--"
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (!operands && word == "--") {
      operands = true;
      continue;
    }
    const CliOptionSpec* option = operands ? nullptr : CliFindOption(word, command);
    if (option != nullptr && std::string(option->longForm) == "--list") {
      // The next word is the value whatever it looks like, so `-l -x` names the list "-x". With -l
      // given twice the last one counts.
      if (i + 1 >= words.size()) return refuse(command, "the option " + word + " needs a value");
      out->list = words[++i];
    } else if (!operands && !word.empty() && word[0] == '-') {
      return refuse(command, "unknown option word " + word + CliSuggestOption(word, command));
    } else if (command == "systems" && !out->havePattern) {
      out->pattern = word;
      out->havePattern = true;
    } else {
      return refuse(command, "the word " + word + " is not expected here");
    }
  }
  if (command == "show" && out->list.empty()) return refuse(command, "show needs the list: -l LIST");
  return 0;
}

// The hub's rows for `sql` as `columns` texts each: 0, or 4 with the failure shown.
int query(CliSession* session, const std::string& sql, int columns, std::vector<std::string>* cells, int* rows) {
  WGX_TRACE_ENTRY;
  std::string answer;
  std::string error;
  int rc = CliSendSql(session->soap(), &session->hub, sql.c_str(), &answer, &error);
  if (rc == 0) rc = CliParseRows(answer.c_str(), columns, cells, rows);
  if (rc != 0) {
    // CliParseRows is not given the error text, so an answer that arrived but could not be parsed
    // gets its reason here.
    if (error.empty()) error = "the hub's answer holds no rows that can be read";
    WGX_TRACE(TRC_ERROR, "Read query failed (%d): %s", rc, error.c_str());
    std::fprintf(stderr, "websql-cli: %s: %s\n", CliHubUrl(&session->hub).c_str(), error.c_str());
    CliShowMessage(*session, "014E", "C", {}, true);
    return 4;
  }
  return 0;
}

// The list name as the command writes it in its statements: a single-quoted literal, and
// the user placeholder's own text in double quotes (the data server would replace it).
std::string listLiteral(const std::string& list) {
  return list == "&QIBUSER" ? "\"&QIBUSER\"" : SqlLiteral(list.c_str(), '\'');
}

// With --quiet the rows are dropped after the query has run, so the exit status still tells the
// outcome.
void print(const CliSession& session, const std::string& text) {
  if (session.quiet) return;
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

int lists(CliSession* session) {
  std::vector<std::string> cells;
  int rows = 0;
  int rc = query(session, "SELECT NODELIST, NODE, AFFINITIES FROM Q7SRV.TNODELST", 3, &cells, &rows);
  if (rc != 0) return rc;
  struct Entry {
    int64_t members = 0;
    std::string affinity;
  };
  std::map<std::string, Entry> byName;  // sorted by list name
  for (int r = 0; r < rows; ++r) {
    Entry& e = byName[cells[static_cast<size_t>(r) * 3]];
    // The first row of a list sets its affinity and later rows only raise the count: rows (A, n1,
    // x) and (A, n2, y) give A with 2 members and affinity x.
    if (e.members++ == 0) e.affinity = cells[static_cast<size_t>(r) * 3 + 2];
  }
  CliTable table;
  table.columns = {"list", "members", "affinity"};
  table.numeric = {false, true, false};
  for (const auto& [name, e] : byName) table.rows.push_back({name, std::to_string(e.members), e.affinity});
  print(*session, CliFormatRows(table, session->output));
  return 0;
}

int show(CliSession* session, const std::string& list) {
  std::vector<std::string> cells;
  int rows = 0;
  // The statement with which the command itself reads a list.
  int rc = query(session, "SELECT NODE, NODELIST, AFFINITIES FROM Q7SRV.TNODELST WHERE NODELIST =" + listLiteral(list),
                 3, &cells, &rows);
  if (rc != 0) return rc;
  // A list is known only by its member rows, so no rows means that there is no such list.
  if (rows == 0) {
    CliShowMessage(*session, "006E", "S", {list, "HP"}, true);
    return 9;
  }
  CliTable table;
  table.columns = {"member", "affinity"};
  for (int r = 0; r < rows; ++r) {
    table.rows.push_back({cells[static_cast<size_t>(r) * 3], cells[static_cast<size_t>(r) * 3 + 2]});
  }
  print(*session, CliFormatRows(table, session->output));
  return 0;
}

int systems(CliSession* session, const ReadWords& words) {
  std::vector<std::string> cells;
  int rows = 0;
  // The pattern is matched here, not in SQL: nothing the user types reaches the statement.
  int rc = query(session, "SELECT NODE, PRODUCT, Q7ONLINE, AFFINITIES FROM Q7SRV.INODESTS", 4, &cells, &rows);
  if (rc != 0) return rc;
  std::map<std::string, std::vector<std::string>> byName;
  for (int r = 0; r < rows; ++r) {
    const std::string* row = &cells[static_cast<size_t>(r) * 4];
    // fnmatch returns 0 for a match. With no flags set, * also matches a slash or a leading dot.
    if (words.havePattern && fnmatch(words.pattern.c_str(), row[0].c_str(), 0) != 0) continue;
    // emplace keeps the first row of a name and ignores repeats; the map also sorts the output by
    // name. A Q7ONLINE value other than "Y" counts as offline.
    byName.emplace(row[0], std::vector<std::string>{row[0], row[1], row[2] == "Y" ? "yes" : "no", row[3]});
  }
  CliTable table;
  table.columns = {"name", "product", "online", "affinity"};
  for (auto& entry : byName) table.rows.push_back(std::move(entry.second));
  print(*session, CliFormatRows(table, session->output));
  return 0;
}

}  // namespace

bool CliReadCommand(const std::string& command) {
  return command == "lists" || command == "show" || command == "systems";
}

// Expects a name that CliReadCommand accepts: whatever is not "lists" or "show" runs as systems.
// Words are checked before the log-on, so a mistyped command sends nothing to the hub.
int CliRunRead(const std::string& command, const std::vector<std::string>& words, CliSession* session) {
  WGX_TRACE_ENTRY;
  ReadWords asked;
  int rc = readWords(command, words, &asked);
  if (rc == 0) {
    rc = CliLogOn(session);
    // A refused log-on is told as the edits tell it.
    if (rc == CLI_LOGON_REFUSED) CliShowMessage(*session, "002E", "S", {}, true);
  }
  if (rc != 0) return rc;
  if (command == "lists") return lists(session);
  if (command == "show") return show(session, asked.list);
  return systems(session, asked);
}
