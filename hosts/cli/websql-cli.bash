# bash completion for websql-cli, made by `websql-cli completion bash` from its option
# table. Load it with  source <(websql-cli completion bash)  or copy it to
# ~/.local/share/bash-completion/completions/websql-cli.

_websql_cli() {
  local cur prev word command="" i opts
  COMPREPLY=()
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=""
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}

  # The command word: the first word that is no option or an option's value.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      -H|--hub|-u|--user|--cacert|-o|--output) ((i++)) ;;
      -*) ;;
      *) command=$word; break ;;
    esac
  done

  case $prev in
    --cacert|-e|--edit|--from-file)
      COMPREPLY=($(compgen -f -- "$cur"))
      return 0 ;;
    -H|--hub|-u|--user|-l|--list) return 0 ;;  # an address, a user id, a list: nothing to offer
    -o|--output) COMPREPLY=($(compgen -W "table json csv" -- "$cur")); return 0 ;;
  esac

  if [ -z "$command" ]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "--hub --user --cacert --output --quiet --help --version" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "editsystemlist lists show systems login logout completion help" -- "$cur"))
    fi
    return 0
  fi

  case $command in
    editsystemlist) opts="--list --edit --add --delete --from-file --force --dry-run --hub --user --cacert --output --quiet --help --version" ;;
    lists) opts="--hub --user --cacert --output --quiet --help --version" ;;
    show) opts="--list --hub --user --cacert --output --quiet --help --version" ;;
    systems) opts="--hub --user --cacert --output --quiet --help --version" ;;
    login) opts="--hub --user --cacert --output --quiet --help --version" ;;
    logout) opts="--hub --user --cacert --output --quiet --help --version" ;;
    completion) opts="--hub --user --cacert --output --quiet --help --version" ;;
    help) opts="--hub --user --cacert --output --quiet --help --version" ;;
    *) return 0 ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$opts" -- "$cur"))
  elif [ "$command" = completion ]; then
    COMPREPLY=($(compgen -W "bash zsh fish" -- "$cur"))
  elif [ "$command" = help ]; then
    COMPREPLY=($(compgen -W "editsystemlist lists show systems login logout completion help" -- "$cur"))
  fi
  return 0
}

complete -o filenames -F _websql_cli websql-cli
