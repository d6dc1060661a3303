# bash completion for tarven: the commands, their options, the data files'
# names, the formats, and file or directory names where an option takes one.
# Installed as bash-completion/completions/tarven.

_tarven() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local files="agency branch staff contact location"
  local verb="" i args=0
  # The command is the first word that is neither an option nor the value
  # of one; the words after it that are neither are its arguments.
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --data-dir | --database | --printer | -o | --output | --format | --delimiter | \
        --keep | --from | --to | --agency | --days | --paper | --operators | --viewers | --listen | --users | --add-user | --tls-cert | \
        --tls-key | --behind-proxy | --idle-minutes | --all)
        [[ -n $verb && ${COMP_WORDS[i]} == --all && $verb == export ]] || ((i++)) ;;
      -*) ;;
      *) if [[ -z $verb ]]; then verb=${COMP_WORDS[i]}; else ((args++)); fi ;;
    esac
  done

  _tarven_files() { compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")); }
  _tarven_dirs() { compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- "$cur")); }

  case $prev in
    --data-dir) _tarven_dirs; return ;;
    --printer | -o | --output | --users | --tls-cert | --tls-key) _tarven_files; return ;;
    --database | --keep | --from | --to | --agency | --days | --operators | --viewers | \
      --listen | --add-user | --behind-proxy | --idle-minutes) COMPREPLY=(); return ;;
    --paper) COMPREPLY=($(compgen -W "a4 letter" -- "$cur")); return ;;
    --delimiter) [[ -z $cur ]] && COMPREPLY=('\;' ','); return ;;
    --format)
      case $verb in
        export) COMPREPLY=($(compgen -W "csv jsonl vcard" -- "$cur")) ;;
        search) COMPREPLY=($(compgen -W "text csv jsonl" -- "$cur")) ;;
        *) COMPREPLY=($(compgen -W "csv jsonl" -- "$cur")) ;;
      esac
      return ;;
    --all) [[ $verb == import ]] && { _tarven_dirs; return; } ;;
  esac

  local options
  case $verb in
    "")
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--data-dir --database --printer --monochrome --version --help" -- "$cur"))
      else
        COMPREPLY=($(compgen -W "export import check backup restore search stale pdf setup serve" -- "$cur"))
      fi
      return ;;
    export) options="--output --format --excel --delimiter --all" ;;
    import) options="--format --all --dry-run --replace" ;;
    check | restore) options="" ;;
    backup) options="--keep" ;;
    search) options="--from --to --current --agency --names --format" ;;
    stale) options="--days --agency" ;;
    pdf) options="--output --paper" ;;
    setup) options="--operators --viewers" ;;
    serve) options="--listen --users --add-user --tls-cert --tls-key --behind-proxy --idle-minutes" ;;
    *) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options --help --version" -- "$cur"))
    return
  fi
  case $verb in
    export) ((args == 0)) && COMPREPLY=($(compgen -W "$files" -- "$cur")) ;;
    import) if ((args == 0)); then COMPREPLY=($(compgen -W "$files" -- "$cur")); else _tarven_files; fi ;;
    backup | restore) _tarven_dirs ;;
    pdf) _tarven_files ;;
  esac
}
complete -F _tarven tarven
