# bash completion for websql-hub: the commands and their words, the options of each, folder
# names after --home and file names after backup/restore. Load it with
#   source hosts/hub/websql-hub.bash
# (cmake --install puts it into PREFIX/share/bash-completion/completions/).

_websql_hub() {
  local cur prev command=""
  COMPREPLY=()
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=""
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}
  [ "$COMP_CWORD" -gt 1 ] && command=${COMP_WORDS[1]}

  case $prev in
    --home) COMPREPLY=($(compgen -d -- "$cur")); return 0 ;;
    --port|--address|--database) return 0 ;;  # a value of the operator's own
  esac
  if [ -z "$command" ]; then
    COMPREPLY=($(compgen -W "start init config user backup restore --help --version" -- "$cur"))
    return 0
  fi
  local words=""
  case $command in
    start) words="--home --demo --port --address --strict --help" ;;
    init) words="--home --demo --database --strict --help" ;;
    config)
      if [ "$COMP_CWORD" -eq 2 ]; then words="check show"; else words="--home --strict"; fi ;;
    user)
      if [ "$COMP_CWORD" -eq 2 ]; then words="add passwd del list"; else words="--home --password-stdin"; fi ;;
    backup|restore)
      if [[ $cur != -* ]]; then COMPREPLY=($(compgen -f -- "$cur")); return 0; fi
      words="--home" ;;
  esac
  COMPREPLY=($(compgen -W "$words" -- "$cur"))
  return 0
}
complete -F _websql_hub websql-hub
