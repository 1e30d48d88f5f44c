// websql-cli's output formats (see cli_output.h).
#include "hosts/cli/cli_output.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "hosts/cli/cli_interrupt.h"
#include "platform/json.h"

namespace {

// Blank lines are dropped and a last line without a line break still counts: "A\n\nB" gives "A"
// and "B".
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The catalogue is searched by the number of values too, so the same message with another count
// may not be found. The text is then empty, and the caller still has the message number to report.
std::string messageText(const CliSession& session, const std::string& number, const std::string& category,
                        const std::vector<std::string>& values) {
  const CliMessage* m = session.catalogue.find(number, category, static_cast<int>(values.size()));
  return m != nullptr ? CliFormatMessage(*m, values) : std::string();
}

// One refusal or failure the command reported: its message and the names it gave.
struct Report {
  std::string number;
  std::string text;
  std::vector<std::string> names;
};

// Messages whose names were refused, and those whose names were not applied.
bool refusal(const std::string& n) { return n == "018E" || n == "019E" || n == "020E" || n == "021E" || n == "003E"; }
bool notApplied(const std::string& n) { return n == "022E" || n == "023E"; }

// The order of the tests decides when several apply: an interrupted dry run is "interrupted", not
// "dry-run". Status 5 means "declined" only if the session says so, otherwise it is "failed".
const char* outcomeWord(const CliSession& session, int exitStatus) {
  if (CliInterrupted()) return "interrupted";
  if (session.unreachable) return "unreachable";
  if (exitStatus == 0) return session.plan.dryRun ? "dry-run" : "done";
  if (session.declined && exitStatus == 5) return "declined";
  if (exitStatus == 1 || exitStatus == 2 || exitStatus == 6 || exitStatus == 9) return "refused";
  return "failed";
}

}  // namespace

bool CliKnownFormat(const std::string& format) { return format == "table" || format == "json" || format == "csv"; }

// Quotes are added only where a comma, a quote or a line break needs them, and inner quotes are
// doubled: a"b,c becomes "a""b,c". Spaces alone do not cause quoting.
std::string CliCsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The column list fixes the width of the result in all three formats: cells missing from a short
// row become empty, and cells beyond the last column are dropped.
std::string CliFormatRows(const CliTable& table, const std::string& format) {
  std::string out;
  const size_t n = table.columns.size();
  if (format == "csv") {
    auto line = [&](const std::vector<std::string>& fields) {
      for (size_t c = 0; c < n; ++c) out += (c > 0 ? "," : "") + CliCsvField(c < fields.size() ? fields[c] : "");
      out += "\r\n";
    };
    line(table.columns);
    for (const auto& row : table.rows) line(row);
    return out;
  }
  if (format == "json") {
    JsonWriter w(true);
    w.beginArray();
    for (const auto& row : table.rows) {
      w.beginObject();
      for (size_t c = 0; c < n; ++c) {
        const std::string value = c < row.size() ? row[c] : "";
        w.key(table.columns[c]);
        if (c < table.numeric.size() && table.numeric[c]) {
          // An empty cell becomes 0. Any other cell of a numeric column must start with a number,
          // because stoll throws on text it cannot convert.
          w.number(static_cast<int64_t>(std::stoll(value.empty() ? "0" : value)));
        } else {
          w.string(value);
        }
      }
      w.endObject();
    }
    w.endArray();
    return w.text() + "\n";
  }
  // Widths are counted in bytes and include the headings. Upper-casing a heading changes it byte
  // for byte, so its width stays right.
  std::vector<size_t> widths(n, 0);
  for (size_t c = 0; c < n; ++c) widths[c] = table.columns[c].size();
  for (const auto& row : table.rows) {
    for (size_t c = 0; c < n && c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  auto line = [&](const std::vector<std::string>& fields, bool heading) {
    std::string text;
    for (size_t c = 0; c < n; ++c) {
      std::string field = c < fields.size() ? fields[c] : "";
      if (heading) field = upper(field);
      bool right = c < table.numeric.size() && table.numeric[c];
      // Numeric columns are padded on the left, others on the right, except the last, which gets
      // no trailing blanks. With the columns "name" and numeric "count", the widths are 4 and 5,
      // so the row "ab", "7" has eight spaces between its two cells.
      std::string pad(widths[c] - std::min(widths[c], field.size()), ' ');
      text += (c > 0 ? "  " : "") + (right ? pad + field : field + (c + 1 < n ? pad : ""));
    }
    out += text + "\n";
  };
  line(table.columns, true);
  for (const auto& row : table.rows) line(row, false);
  return out;
}

// Rebuilds what happened from three sources: the printed text, cut into pieces at the offsets of
// the shown messages; the result text; and the plan with the hub's counts. All of it is collected
// before the format is looked at, so CSV and JSON draw on the same findings.
std::string CliEditOutcome(const CliSession& session, const std::string& printed,
                           const std::string& resultText, int exitStatus, const std::string& format) {
  const CliPlan& plan = session.plan;
  // The names the command printed after each message it showed; those printed before the
  // first belong to the result (003E names the managed systems of another affinity).
  std::vector<Report> refused;
  std::vector<std::string> unapplied;
  std::vector<std::string> leading;
  // With no message shown, the whole printed text counts as leading.
  long firstMark = session.shown.empty() ? static_cast<long>(printed.size()) : session.shown.front().offset;
  leading = linesOf(printed.substr(0, static_cast<size_t>(std::min<long>(firstMark, static_cast<long>(printed.size())))));
  std::string resultNumber;
  std::string resultCategory;
  std::vector<std::string> resultValues;
  bool haveResult = CliParseResultText(resultText, &resultNumber, &resultCategory, &resultValues);
  for (size_t i = 0; i < session.shown.size(); ++i) {
    const CliShownMessage& m = session.shown[i];
    // Each message owns the text from its offset to the next one's. If "A\nB\nC\n" was printed
    // with messages at 2 and 4, A is leading, B belongs to the first and C to the second. Offsets
    // are clamped to the text, since substr throws when it starts past the end.
    size_t from = std::min(static_cast<size_t>(m.offset), printed.size());
    size_t to = i + 1 < session.shown.size() ? std::min(static_cast<size_t>(session.shown[i + 1].offset), printed.size())
                                             : printed.size();
    std::vector<std::string> names = linesOf(printed.substr(from, to > from ? to - from : 0));
    if (refusal(m.number)) refused.push_back({m.number, messageText(session, m.number, "", m.values), names});
    if (notApplied(m.number)) unapplied.insert(unapplied.end(), names.begin(), names.end());
  }
  if (haveResult && resultNumber == "003E") {
    refused.push_back({resultNumber, messageText(session, resultNumber, resultCategory, resultValues), leading});
  }
  const bool onHub = !plan.list.empty();
  const bool applied = exitStatus == 0 && !plan.dryRun;
  // A run on a hub list reports the session's counts even when it failed, so a partly applied run
  // shows what went through. A run on a file has no such counts: the plan's sizes stand in, but
  // only after success and not for a dry run. Three planned adds with exit status 6 therefore give
  // 0.
  int64_t added = onHub ? session.applied.inserts : (applied ? static_cast<int64_t>(plan.adds.size()) : 0);
  int64_t deleted = onHub ? session.applied.deletes : (applied ? static_cast<int64_t>(plan.deletes.size()) : 0);
  const char* outcome = outcomeWord(session, exitStatus);

  if (format == "csv") {
    CliTable t;
    t.columns = {"outcome", "message", "name"};
    std::string number = haveResult ? resultNumber : std::string();
    for (const Report& r : refused) {
      for (const std::string& name : r.names) t.rows.push_back({"refused", r.number, name});
      // A refusal that printed no names still gets a row, so its message number is not lost.
      if (r.names.empty()) t.rows.push_back({"refused", r.number, ""});
    }
    for (const std::string& name : unapplied) t.rows.push_back({"not-applied", "", name});
    // The planned names are listed only when nothing was refused or left unapplied and the exit
    // status is 0; listing them otherwise would present them as done.
    if (t.rows.empty() && exitStatus == 0) {
      const char* add = plan.dryRun ? "would-add" : "added";
      const char* del = plan.dryRun ? "would-delete" : "deleted";
      for (const std::string& name : plan.adds) t.rows.push_back({add, number, name});
      for (const std::string& name : plan.deletes) t.rows.push_back({del, number, name});
    }
    // Keeps the output from being a bare heading: a failed run without names, or a run with an
    // empty plan, still gives one row with its outcome.
    if (t.rows.empty()) t.rows.push_back({outcome, number, ""});
    return CliFormatRows(t, "csv");
  }

  JsonWriter w(true);
  w.beginObject().member("command", std::string("editsystemlist"));
  if (onHub) {
    w.member("list", plan.list);
  } else {
    w.member("file", plan.file);
  }
  w.member("outcome", std::string(outcome)).member("exit", static_cast<int64_t>(exitStatus));
  w.member("added", added).member("deleted", deleted);
  // Writes the array even when the list is empty, so a reader of the JSON finds the same keys in
  // every outcome.
  auto names = [&](const char* key, const std::vector<std::string>& list) {
    w.key(key).beginArray();
    for (const std::string& n : list) w.string(n);
    w.endArray();
  };
  names("add", plan.adds);
  names("delete", plan.deletes);
  w.key("message");
  if (haveResult) {
    w.beginObject().member("number", resultNumber).member("text", messageText(session, resultNumber, resultCategory, resultValues));
    w.endObject();
  } else {
    // The key is already written at this point and must get a value, so a result text that is
    // empty or cannot be parsed becomes null.
    w.null();
  }
  w.key("refused").beginArray();
  for (const Report& r : refused) {
    w.beginObject().member("message", r.number).member("text", r.text);
    names("names", r.names);
    w.endObject();
  }
  w.endArray();
  names("not_applied", unapplied);
  w.endObject();
  return w.text() + "\n";
}
