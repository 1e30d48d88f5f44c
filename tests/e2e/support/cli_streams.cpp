// websql-cli runs with their streams apart, and jq (see cli_streams.h).
#include "tests/e2e/support/cli_streams.h"

#include <fstream>
#include <sstream>

#include "tests/e2e/support/hub_process.h"
#include "tests/support/temp_directory.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Inside single quotes the shell treats only the quote itself as special, so each one closes the
// word, adds an escaped quote and opens the word again: it's becomes 'it'\''s'.
std::string ShellWord(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// `environment` stands after the -u options and the default assignments, so a HOME or WEBSQL_LIB
// given there wins. setsid -w waits for the program and passes on its exit status, which would
// otherwise be lost.
CliStreams RunCliStreams(const std::string& arguments, const std::string& environment, const std::string& input) {
  TempDirectory scratch("websql-e2e-cli");
  std::string in = scratch.AddFile("input", input);
  std::string out = scratch.AddFile("out");
  std::string err = scratch.AddFile("err");
  // setsid: no controlling terminal, so the questions read standard input.
  std::string command = "setsid -w env -u WEBSQL_USER -u WEBSQL_PASSWORD -u WEBSQL_HUB -u COLUMNS HOME=/nonexistent "
                        "XDG_CONFIG_HOME= WEBSQL_LIB=" WEBSQL_BINARY_DIR "/libwebsql.so " + environment + " '"
                        WEBSQL_BINARY_DIR "/hosts/cli/websql-cli' " + arguments + " <" + in + " >" + out + " 2>" + err;
  CliStreams run;
  std::string ignored;
  run.status = RunShell(command, &ignored);
  run.out = readAll(out);
  run.err = readAll(err);
  return run;
}

std::string Jq(const std::string& json, const std::string& filter) {
  TempDirectory scratch("websql-e2e-jq");
  std::string in = scratch.AddFile("in.json", json);
  std::string output;
  int status = RunShell("jq -e -r " + ShellWord(filter) + " <" + in + " 2>&1", &output);
  if (status != 0) return "jq failed (" + std::to_string(status) + "): " + output;
  // jq -r ends each result with a newline. Only the last one is removed, so several results stay
  // one to a line.
  if (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}
