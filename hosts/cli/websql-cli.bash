# bash completion for websql-cli: host options, the command words, the editsystemlist
# options, and file names after -e and --from-file. Load it with
#   source hosts/cli/websql-cli.bash
# (or copy it to /etc/bash_completion.d/ or ~/.local/share/bash-completion/completions/).

_websql_cli() {
  local cur prev word command="" i
  COMPREPLY=()
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=""
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}

  # The command word: the first word that is no host option or its value.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      -H|--hub|-u|--user) ((i++)) ;;
      -*) ;;
      *) command=$word; break ;;
    esac
  done

  if [ -z "$command" ]; then
    case $prev in
      -H|--hub|-u|--user) return 0 ;;  # an address or a user id: nothing to offer
    esac
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "--hub --user --help --version" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "editsystemlist login help" -- "$cur"))
    fi
    return 0
  fi

  [ "$command" = editsystemlist ] || return 0
  case $prev in
    -e|--edit|--from-file)
      COMPREPLY=($(compgen -f -- "$cur"))
      return 0 ;;
    -l|--list) return 0 ;;  # a list name: only the hub knows them
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "--list --edit --add --delete --from-file --force --dry-run --help --version" -- "$cur"))
  fi
  return 0
}

complete -o filenames -F _websql_cli websql-cli
