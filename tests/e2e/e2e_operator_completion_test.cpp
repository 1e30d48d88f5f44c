// websql-hub's bash completion (hosts/hub/websql-hub.bash), run in bash with the words of a
// command line being typed; and that cmake --install ships it where bash-completion looks.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/support/hub_process.h"
#include "tests/support/temp_directory.h"

namespace {

// The completions bash offers for `line` (the cursor at its end), one per line, in the
// folder `folder`.
std::string Complete(const std::string& line, const std::string& folder) {
  TempDirectory scratch("websql-completion");
  // `read -ra` drops a trailing space, so the `case` adds an empty last word for it: "websql-hub
  // config " becomes three words with COMP_CWORD 2, while "websql-hub co" stays two with
  // COMP_CWORD 1. `line` and `folder` land inside single quotes, so neither may hold one.
  const std::string script = scratch.AddFile(
      "complete.sh", "source '" WEBSQL_SOURCE_DIR "/hosts/hub/websql-hub.bash'\n"
                     "cd '" + folder + "'\n"
                     "COMP_LINE='" + line + "'\n"
                     "read -ra COMP_WORDS <<< \"$COMP_LINE\"\n"
                     "case $COMP_LINE in *' ') COMP_WORDS+=('') ;; esac\n"
                     "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                     "_websql_hub\n"
                     "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
  std::string out;
  // The exit status is not looked at; standard error joins the output, so a bash error shows up as
  // a mismatch in the caller's comparison.
  RunShell("bash --norc --noprofile " + script + " 2>&1", &out);
  return out;
}

TEST(OperatorCompletion, OffersTheWordsThatFitWhereTheCursorIs) {
  TempDirectory folder("websql-completion-files");
  folder.AddDirectory("home1");
  folder.AddFile("hub-copy.db");
  // Where nothing is offered the expected text is "\n", not "": printf runs its format once even
  // without arguments, as after "--port ".
  struct Case {
    const char* line;
    const char* offered;
  } cases[] = {
      {"websql-hub ", "start\ninit\nconfig\nuser\nbackup\nrestore\n--help\n--version\n"},
      {"websql-hub co", "config\n"},
      {"websql-hub config ", "check\nshow\n"},
      {"websql-hub config check --", "--home\n--strict\n"},
      {"websql-hub start --p", "--port\n"},
      {"websql-hub start --port ", "\n"},
      {"websql-hub start --home ho", "home1\n"},
      {"websql-hub user ", "add\npasswd\ndel\nlist\n"},
      {"websql-hub user add demo --pa", "--password-stdin\n"},
      {"websql-hub backup hub-", "hub-copy.db\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Complete(c.line, folder.path()), c.offered) << c.line;
}

TEST(OperatorCompletion, IsInstalledWithTheCli) {
  TempDirectory prefix("websql-install-completion");
  std::string out;
  ASSERT_EQ(RunShell("cmake --install " WEBSQL_BINARY_DIR " --prefix " + prefix.path() + " 2>&1", &out), 0) << out;
  // bash-completion loads a file by the command's name, so each program needs its own.
  for (const char* name : {"websql-hub", "websql-cli"}) {
    std::string file = prefix.path() + "/share/bash-completion/completions/" + name;
    // `complete -p` fails unless sourcing the file registered a completion for that very name.
    EXPECT_EQ(RunShell("bash --norc --noprofile -c 'source " + file + " && complete -p " + name + "' 2>&1", &out), 0)
        << name << ": " << out;
  }
}

}  // namespace
