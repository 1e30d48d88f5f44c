# fish completion for websql-cli, made by `websql-cli completion fish` from its option
# table. Copy it to ~/.config/fish/completions/websql-cli.fish, or load it with
#   websql-cli completion fish | source

complete -c websql-cli -f
complete -c websql-cli -n "not __fish_seen_subcommand_from editsystemlist lists show systems login logout completion help" -a editsystemlist -d 'add and delete members of a managed system list, on the hub or in an export file'
complete -c websql-cli -n "not __fish_seen_subcommand_from editsystemlist lists show systems login logout completion help" -a lists -d 'the managed system lists of the hub, with their member counts'
complete -c websql-cli -n "not __fish_seen_subcommand_from editsystemlist lists show systems login logout completion help" -a show -d 'the members of one list, with their affinities'
complete -c websql-cli -n "not __fish_seen_subcommand_from editsystemlist lists show systems login logout completion help" -a systems -d 'the managed systems the hub knows, for choosing names'
complete -c websql-cli -n "not __fish_seen_subcommand_from editsystemlist lists show systems login logout completion help" -a login -d 'check the hub and the user, then keep both for later runs'
complete -c websql-cli -n "not __fish_seen_subcommand_from editsystemlist lists show systems login logout completion help" -a logout -d 'forget the hub and the user that login kept'
complete -c websql-cli -n "not __fish_seen_subcommand_from editsystemlist lists show systems login logout completion help" -a completion -d 'the shell completion script for websql-cli'
complete -c websql-cli -n "not __fish_seen_subcommand_from editsystemlist lists show systems login logout completion help" -a help -d 'the help of websql-cli or of one command'
complete -c websql-cli -s H -l hub -x -d 'the hub'\''s web service: http[s]://HOST[:PORT] and a /PATH if it has another than /soap (default http://127.0.0.1:1920; or WEBSQL_HUB, or what login kept)'
complete -c websql-cli -s u -l user -x -d 'the user id to log on with (or WEBSQL_USER, or what login kept)'
complete -c websql-cli -l cacert -r -F -d 'CA certificates (PEM) that an https hub'\''s certificate must be signed by, instead of the system'\''s (or WEBSQL_CA)'
complete -c websql-cli -s o -l output -x -a 'table json csv' -d 'table (the default), json or csv: what the command prints on standard output'
complete -c websql-cli -l quiet -d 'print nothing but errors: the exit status tells the outcome'
complete -c websql-cli -s h -l help -d 'this help'
complete -c websql-cli -l version -d 'the program'\''s version'
complete -c websql-cli -n "__fish_seen_subcommand_from editsystemlist show" -s l -l list -x -d 'the managed system list on the hub'
complete -c websql-cli -n "__fish_seen_subcommand_from editsystemlist" -s e -l edit -r -F -d 'the list export file to rewrite instead (no hub, no log-on)'
complete -c websql-cli -n "__fish_seen_subcommand_from editsystemlist" -s a -l add -d 'managed systems to add; repeated -a add up'
complete -c websql-cli -n "__fish_seen_subcommand_from editsystemlist" -s d -l delete -d 'managed systems to delete; repeated -d add up'
complete -c websql-cli -n "__fish_seen_subcommand_from editsystemlist" -l from-file -r -F -d 'after -a or -d: the names of FILE, one per line (- for standard input; blank lines and lines beginning with # skipped)'
complete -c websql-cli -n "__fish_seen_subcommand_from editsystemlist" -s f -l force -d 'change the list on the hub without asking (not with -e)'
complete -c websql-cli -n "__fish_seen_subcommand_from editsystemlist" -l dry-run -d 'run every check, print what would be added and deleted, change nothing'
complete -c websql-cli -n "__fish_seen_subcommand_from completion" -a 'bash zsh fish'
complete -c websql-cli -n "__fish_seen_subcommand_from help" -a 'editsystemlist lists show systems login logout completion help'
