// websql-cli's output for people and for scripts: rows as an aligned table, as CSV
// (RFC 4180) or as JSON (platform/json), and the outcome of an edit in the same forms.
#ifndef WEBSQL_HOSTS_CLI_CLI_OUTPUT_H
#define WEBSQL_HOSTS_CLI_CLI_OUTPUT_H

#include <string>
#include <vector>

#include "hosts/cli/cli_session.h"

// Rows of texts under named columns; a numeric column is a number in JSON.
struct CliTable {
  std::vector<std::string> columns;  // names: headings in a table and CSV, keys in JSON
  std::vector<bool> numeric;         // per column (missing: text)
  std::vector<std::vector<std::string>> rows;
};

// True for the formats -o takes: "table", "json", "csv".
bool CliKnownFormat(const std::string& format);

// The rows in `format`: a table (headings in capitals, columns two blanks apart), CSV (a
// heading line, fields quoted where they hold a comma, quote or line end, CRLF line ends)
// or JSON (an array of objects, one per row). An empty table is its headings alone
// (JSON: []).
std::string CliFormatRows(const CliTable& table, const std::string& format);

// Field of a CSV line (RFC 4180 quoting).
std::string CliCsvField(const std::string& text);

// What an edit run came to, for -o json and -o csv: made from the plan, what the hub
// applied, the messages the command showed with the names it printed after them
// (`printed`: its captured standard output), the result text and the exit status.
std::string CliEditOutcome(const CliSession& session, const std::string& printed,
                           const std::string& resultText, int exitStatus, const std::string& format);

#endif
