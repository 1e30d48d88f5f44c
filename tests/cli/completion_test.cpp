// websql-cli's bash completion (hosts/cli/websql-cli.bash), run in bash with the words of
// a command line being typed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/temp_directory.h"

namespace {

// The completions bash offers for `line` (the cursor at its end), one per line.
std::string complete(const std::string& line) {
  TempDirectory scratch("websql-completion");
  // Sets by hand the variables bash fills in during a real completion, calls the completion
  // function and prints its answer. The line stands between single quotes, so a case must not
  // contain one. read drops a trailing space, so the case statement adds an empty last word:
  // "websql-cli -o " becomes three words with COMP_CWORD 2. The cd lets file names such as
  // websql-cli.b complete against the shipped files.
  std::string script = "source '" WEBSQL_SOURCE_DIR "/hosts/cli/websql-cli.bash'\n"
                       "cd '" WEBSQL_SOURCE_DIR "/hosts/cli'\n"
                       "COMP_LINE='" + line + "'\n"
                       "read -ra COMP_WORDS <<< \"$COMP_LINE\"\n"
                       "case $COMP_LINE in *' ') COMP_WORDS+=('') ;; esac\n"
                       "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                       "_websql_cli\n"
                       "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  const std::string path = scratch.AddFile("complete.sh", script);
  // The two flags keep the user's own startup files from changing the result. Errors join the
  // output, so a message from a broken script shows up as a mismatch in the comparison.
  FILE* pipe = popen(("bash --norc --noprofile " + std::string(path) + " 2>&1").c_str(), "r");
  std::string out;
  char chunk[1024];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  pclose(pipe);
  return out;
}

TEST(Completion, OffersTheWordsThatFitWhereTheCursorIs) {
  struct Case {
    const char* line;
    // The whole output, order included. A lone newline means nothing is offered, because printf
    // with an empty COMPREPLY still prints its format once; that is the answer after --hub and
    // after -l, whose values are free text.
    const char* offered;
  } cases[] = {
      {"websql-cli ", "editsystemlist\nlists\nshow\nsystems\nlogin\nlogout\ncompletion\nhelp\n"},
      {"websql-cli --", "--hub\n--user\n--cacert\n--output\n--quiet\n--help\n--version\n"},
      {"websql-cli --hub ", "\n"},
      {"websql-cli --hub http://h:1920 ed", "editsystemlist\n"},
      {"websql-cli editsystemlist --d", "--delete\n--dry-run\n"},
      {"websql-cli -u ops editsystemlist -l L -a x --f", "--from-file\n--force\n"},
      {"websql-cli editsystemlist -l ", "\n"},
      {"websql-cli editsystemlist -e websql-cli.b", "websql-cli.bash\n"},
      {"websql-cli editsystemlist -a --from-file websql-cli.b", "websql-cli.bash\n"},
      {"websql-cli --cacert websql-cli.b", "websql-cli.bash\n"},
      {"websql-cli -o ", "table\njson\ncsv\n"},
      {"websql-cli show --output j", "json\n"},
      {"websql-cli -o json show --", "--list\n--hub\n--user\n--cacert\n--output\n--quiet\n--help\n--version\n"},
      {"websql-cli login --c", "--cacert\n"},
      {"websql-cli completion ", "bash\nzsh\nfish\n"},
      {"websql-cli help sh", "show\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(complete(c.line), c.offered) << c.line;
}

}  // namespace
