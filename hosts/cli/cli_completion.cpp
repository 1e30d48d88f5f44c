// websql-cli's completion scripts for bash, zsh and fish, made from the option table (see
// cli_spec.h), so that every option and command the program knows is offered.
#include <string>
#include <vector>

#include "hosts/cli/cli_spec.h"

namespace {

// The separator goes in only once the output holds something, so an empty list gives the empty
// text and nothing trails the last word.
std::string join(const std::vector<std::string>& words, const char* between = " ") {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : between) + w;
  return out;
}

// The spellings of the options of `command` ("" the host's alone) whose values are of
// `kind`, as a shell case pattern ("-e|--edit").
std::string pattern(const std::string& command, CliValueKind kind) {
  std::vector<std::string> forms;
  for (const CliOptionSpec& o : CliOptionTable()) {
    // An empty command stands for the words typed before any command, where only the host's
    // options count; CliOptionOf is then not asked.
    if (o.kind != kind || !(command.empty() ? CliHostOption(o) : CliOptionOf(o, command))) continue;
    if (o.shortForm != nullptr) forms.emplace_back(o.shortForm);
    forms.emplace_back(o.longForm);
  }
  return join(forms, "|");
}

// The spellings of every option whose values are of `kind`, whichever command it is of.
std::string anyPattern(CliValueKind kind) {
  // No filter by command here: the scripts test the word before the cursor with this pattern, and
  // that option may belong to the host or to any command.
  std::vector<std::string> forms;
  for (const CliOptionSpec& o : CliOptionTable()) {
    if (o.kind != kind) continue;
    if (o.shortForm != nullptr) forms.emplace_back(o.shortForm);
    forms.emplace_back(o.longForm);
  }
  return join(forms, "|");
}

// The long forms of `command`'s options, its own first, then the host's.
std::string longForms(const std::string& command) {
  // Two lists keep the command's own options ahead of the host's whatever their order in the
  // table. With an empty command the first list stays empty and the host's options remain.
  std::vector<std::string> own;
  std::vector<std::string> host;
  for (const CliOptionSpec& o : CliOptionTable()) {
    if (CliHostOption(o)) {
      host.emplace_back(o.longForm);
    } else if (!command.empty() && CliOptionOf(o, command)) {
      own.emplace_back(o.longForm);
    }
  }
  own.insert(own.end(), host.begin(), host.end());
  return join(own);
}

std::vector<std::string> commandNames() {
  std::vector<std::string> names;
  for (const CliCommandSpec& c : CliCommandTable()) names.emplace_back(c.name);
  return names;
}

// Single quotes for a shell word.
std::string quoted(const std::string& text) {
  std::string out = "'";
  // A single quote cannot stand inside single quotes, so each one closes the quotes, adds an
  // escaped quote and opens them again: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The value cases shared by bash and zsh: after an option that takes a value.
// `offer` makes the shell's words that offer the choices.
std::string choiceCases(std::string (*offer)(const char* choices)) {
  std::string out;
  for (const CliOptionSpec& o : CliOptionTable()) {
    // Each choice option gets a case of its own, because its words differ from those of the next
    // one. The choices must be plain words separated by blanks, since they go into the script
    // without escaping.
    if (o.kind != CLI_CHOICE) continue;
    out += "    " + std::string(o.shortForm != nullptr ? std::string(o.shortForm) + "|" : "") + o.longForm + ") " +
           offer(o.choices) + "; return 0 ;;\n";
  }
  return out;
}

// The script first finds the command word, then looks at the word before the cursor, and only then
// offers commands or options. In the search, the options that take a value must be matched before
// "-*", or their value would be taken for the command. The host needs at least one option of each
// of the three kinds, as an empty pattern would leave a case line that bash cannot parse.
std::string bashScript() {
  std::string s =
      "# bash completion for websql-cli, made by `websql-cli completion bash` from its option\n"
      "# table. Load it with  source <(websql-cli completion bash)  or copy it to\n"
      "# ~/.local/share/bash-completion/completions/websql-cli.\n"
      "\n"
      "_websql_cli() {\n"
      "  local cur prev word command=\"\" i opts\n"
      "  COMPREPLY=()\n"
      "  cur=${COMP_WORDS[COMP_CWORD]}\n"
      "  prev=\"\"\n"
      "  [ \"$COMP_CWORD\" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "\n"
      "  # The command word: the first word that is no option or an option's value.\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    word=${COMP_WORDS[i]}\n"
      "    case $word in\n"
      "      " + pattern("", CLI_TEXT) + "|" + pattern("", CLI_FILE) + "|" + pattern("", CLI_CHOICE) + ") ((i++)) ;;\n"
      "      -*) ;;\n"
      "      *) command=$word; break ;;\n"
      "    esac\n"
      "  done\n"
      "\n"
      "  case $prev in\n";
  // These cases return before the command is looked at, so an option's value is completed even
  // when no command has been typed yet.
  s += "    " + anyPattern(CLI_FILE) + ")\n      COMPREPLY=($(compgen -f -- \"$cur\"))\n      return 0 ;;\n";
  s += "    " + anyPattern(CLI_TEXT) + ") return 0 ;;  # an address, a user id, a list: nothing to offer\n";
  s += choiceCases([](const char* choices) {
    return "COMPREPLY=($(compgen -W \"" + std::string(choices) + "\" -- \"$cur\"))";
  });
  s += "  esac\n"
       "\n"
       "  if [ -z \"$command\" ]; then\n"
       "    if [[ $cur == -* ]]; then\n"
       "      COMPREPLY=($(compgen -W \"" + longForms("") + "\" -- \"$cur\"))\n"
       "    else\n"
       "      COMPREPLY=($(compgen -W \"" + join(commandNames()) + "\" -- \"$cur\"))\n"
       "    fi\n"
       "    return 0\n"
       "  fi\n"
       "\n"
       "  case $command in\n";
  // The option lists are written into the script when it is made, so completing a word does not
  // run websql-cli; a script loaded earlier does not know options added since.
  for (const CliCommandSpec& c : CliCommandTable()) {
    s += "    " + std::string(c.name) + ") opts=\"" + longForms(c.name) + "\" ;;\n";
  }
  // An unknown command has no option list, so nothing is offered for it.
  s += "    *) return 0 ;;\n"
       "  esac\n"
       "  if [[ $cur == -* ]]; then\n"
       "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
       "  elif [ \"$command\" = completion ]; then\n"
       "    COMPREPLY=($(compgen -W \"bash zsh fish\" -- \"$cur\"))\n"
       "  elif [ \"$command\" = help ]; then\n"
       "    COMPREPLY=($(compgen -W \"" + join(commandNames()) + "\" -- \"$cur\"))\n"
       "  fi\n"
       "  return 0\n"
       "}\n"
       "\n"
       "complete -o filenames -F _websql_cli websql-cli\n";
  return s;
}

// Follows the same steps as the bash script with zsh's own means. Its words array counts from 1
// and begins with the program name, hence the search from 2, where bash starts from 1.
std::string zshScript() {
  std::string s =
      "#compdef websql-cli\n"
      "# zsh completion for websql-cli, made by `websql-cli completion zsh` from its option\n"
      "# table. Put it as _websql-cli in a folder of $fpath, or load it with\n"
      "#   source <(websql-cli completion zsh)\n"
      "\n"
      "_websql_cli() {\n"
      "  local command=\"\" i word\n"
      "  local -a commands opts\n"
      "  commands=(\n";
  for (const CliCommandSpec& c : CliCommandTable()) {
    // _describe splits each entry at its first colon into the word and its description, so a
    // command name must hold no colon; the summary may.
    s += "    " + quoted(std::string(c.name) + ":" + c.summary) + "\n";
  }
  s += "  )\n"
       "  for ((i = 2; i < CURRENT; i++)); do\n"
       "    word=${words[i]}\n"
       "    case $word in\n"
       "      " + pattern("", CLI_TEXT) + "|" + pattern("", CLI_FILE) + "|" + pattern("", CLI_CHOICE) + ") ((i++)) ;;\n"
       "      -*) ;;\n"
       "      *) command=$word; break ;;\n"
       "    esac\n"
       "  done\n"
       "  case ${words[CURRENT-1]} in\n";
  s += "    " + anyPattern(CLI_FILE) + ") _files; return ;;\n";
  s += "    " + anyPattern(CLI_TEXT) + ") return ;;\n";
  s += choiceCases([](const char* choices) { return "compadd -- " + std::string(choices); });
  s += "  esac\n"
       "  if [[ -z $command ]]; then\n"
       "    if [[ $PREFIX == -* ]]; then\n"
       "      compadd -- " + longForms("") + "\n"
       "    else\n"
       "      _describe 'command' commands\n"
       "    fi\n"
       "    return\n"
       "  fi\n"
       "  case $command in\n";
  for (const CliCommandSpec& c : CliCommandTable()) {
    // An array, not one string as in bash: zsh does not split an unquoted variable at blanks, so a
    // string would be offered as a single word.
    s += "    " + std::string(c.name) + ") opts=(" + longForms(c.name) + ") ;;\n";
  }
  // The test at the end tells the two ways of loading apart: autoloaded from $fpath, the file's
  // body runs as the completion itself and must call the function; sourced, it only registers it.
  s += "    *) return ;;\n"
       "  esac\n"
       "  if [[ $PREFIX == -* ]]; then\n"
       "    compadd -- $opts\n"
       "  elif [[ $command == completion ]]; then\n"
       "    compadd -- bash zsh fish\n"
       "  elif [[ $command == help ]]; then\n"
       "    _describe 'command' commands\n"
       "  fi\n"
       "}\n"
       "\n"
       "if [[ $zsh_eval_context[-1] == loadautofunc ]]; then\n"
       "  _websql_cli \"$@\"\n"
       "else\n"
       "  compdef _websql_cli websql-cli\n"
       "fi\n";
  return s;
}

// Fish takes a list of declarations instead of a function, so conditions replace the search for
// the command word. The leading -f turns file names off for the whole program, and options that
// take a file turn them on again with -F.
std::string fishScript() {
  std::string s =
      "# fish completion for websql-cli, made by `websql-cli completion fish` from its option\n"
      "# table. Copy it to ~/.config/fish/completions/websql-cli.fish, or load it with\n"
      "#   websql-cli completion fish | source\n"
      "\n"
      "complete -c websql-cli -f\n";
  // Every command name goes into the condition, so commands are offered only until one of them has
  // been typed.
  const std::string all = join(commandNames());
  for (const CliCommandSpec& c : CliCommandTable()) {
    s += "complete -c websql-cli -n \"not __fish_seen_subcommand_from " + all + "\" -a " + c.name +
         " -d " + quoted(c.summary) + "\n";
  }
  for (const CliOptionSpec& o : CliOptionTable()) {
    std::string line = "complete -c websql-cli";
    // The host's options carry no condition and are offered anywhere; the others wait for one of
    // the commands they belong to.
    if (!CliHostOption(o)) line += " -n \"__fish_seen_subcommand_from " + std::string(o.commands) + "\"";
    // Fish wants the names without dashes: "-e" gives "e" and "--edit" gives "edit". A short form
    // must therefore be one dash and a letter, a long form two dashes and a name.
    if (o.shortForm != nullptr) line += " -s " + std::string(o.shortForm + 1);
    line += " -l " + std::string(o.longForm + 2);
    switch (o.kind) {
      case CLI_FILE: line += " -r -F"; break;
      case CLI_TEXT: line += " -x"; break;
      case CLI_CHOICE: line += " -x -a " + quoted(o.choices); break;
      // Neither kind adds a flag, so fish does not expect a value after the option; the bash and
      // zsh value cases leave both kinds out too.
      case CLI_NAMES:
      case CLI_NO_VALUE: break;
    }
    s += line + " -d " + quoted(o.help) + "\n";
  }
  s += "complete -c websql-cli -n \"__fish_seen_subcommand_from completion\" -a 'bash zsh fish'\n";
  s += "complete -c websql-cli -n \"__fish_seen_subcommand_from help\" -a " + quoted(all) + "\n";
  return s;
}

}  // namespace

// Shell names must match exactly, in lower case. Any other name gives the empty text, which no
// real script can be, so the caller can tell it from success.
std::string CliCompletionScript(const std::string& shell) {
  if (shell == "bash") return bashScript();
  if (shell == "zsh") return zshScript();
  if (shell == "fish") return fishScript();
  return std::string();
}
