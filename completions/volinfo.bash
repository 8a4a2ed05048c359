# bash completion for volinfo: commands, options, their values and paths.
# Installed as bash-completion/completions/volinfo; it needs nothing of the
# bash-completion package itself.

_volinfo_fields="reserved root_path volume_options casefold cnid_backend cnid_dbpath
  volume_codepage volume_charset mac_codepage mac_charset adouble_version adouble_path
  cnid_dbd_host cnid_dbd_port"

_volinfo_keys="MAC_CHARSET VOL_CHARSET ADOUBLE_VER CNIDBACKEND CNIDDBDHOST CNIDDBDPORT
  CNID_DBPATH VOLUME_OPTS VOLCASEFOLD"

_volinfo_volume_options="PRODOS CRLF NOADOUBLE READONLY MSWINDOWS NOHEX USEDOTS LIMITSIZE
  MAPASCII DROPBOX NOFILEID NOSTAT UNIXPRIV NODEV"

_volinfo_casefold="MTOULOWER MTOUUPPER UTOMUPPER UTOMLOWER"

_volinfo_lint_codes="missing-colon empty-value unknown-key nul-byte long-line carriage-return
  space-in-value control-character unknown-version port-no-digits port-out-of-range port-trailing-garbage
  space-after-colon empty-keyword keyword-separator unknown-option option-without-space
  casefold-conflict repeated-key missing-codepage rejected-codepage too-large
  readable-by-others"

# The words for the value of option OPTION, the part typed so far being
# VALUE; COMPREPLY receives them.
_volinfo_values() {
  local option=$1 value=$2
  case $option in
    --format | -f)
      local formats="text json"
      [[ ${COMP_WORDS[1]} == check ]] && formats+=" prometheus"
      mapfile -t COMPREPLY < <(compgen -W "$formats" -- "$value")
      ;;
    --color) mapfile -t COMPREPLY < <(compgen -W "auto always never" -- "$value") ;;
    --field) mapfile -t COMPREPLY < <(compgen -W "$_volinfo_fields" -- "$value") ;;
    --ignore | -i)
      # A list: complete the code after the last comma.
      local done_part=""
      [[ $value == *,* ]] && done_part=${value%,*},
      mapfile -t COMPREPLY < <(compgen -P "$done_part" -W "$_volinfo_lint_codes" -- "${value##*,}")
      ;;
    --severity | -S) mapfile -t COMPREPLY < <(compgen -W "error warning info" -- "$value") ;;
    --wait | --jobs | -J | --timeout) COMPREPLY=() ;;
    --file | --output | --policy | --paths-from)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$value")
      ;;
    *) return 1 ;;
  esac
  return 0
}

_volinfo() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "show root lint check set unset get policy help --help --version" \
      -- "$cur")
    return
  fi
  local command=${COMP_WORDS[1]} options
  case $command in
    show) options="--format= --json --field= --null --show-origin --wait= --help" ;;
    root) options="--null --help" ;;
    lint) options="--format= --json --ignore= --severity= --policy= --file= --wait= --quiet --color=
      --fix --dry-run --help" ;;
    set) options="--add --dry-run --format= --json --quiet --wait= --help" ;;
    unset) options="--dry-run --format= --json --quiet --wait= --help" ;;
    get) options="--null --wait= --help" ;;
    policy) options="--policy= --help" ;;
    check) options="--format= --json --output= --paths-from= --ignore= --severity= --policy=
      --cross-mounts --wait= --jobs= --timeout= --quiet --null --color= --help" ;;
    help)
      ((COMP_CWORD == 2)) &&
        mapfile -t COMPREPLY < <(compgen -W "show root lint check set unset get policy" -- "$cur")
      return
      ;;
    *) return ;;
  esac

  # "--format=js" comes as three words when "=" breaks words, else as one.
  if [[ $cur == "=" ]]; then
    _volinfo_values "$prev" "" && return
  elif [[ $prev == "=" ]] && ((COMP_CWORD >= 3)); then
    _volinfo_values "${COMP_WORDS[COMP_CWORD - 2]}" "$cur" && return
  elif [[ $cur == --*=* ]]; then
    if _volinfo_values "${cur%%=*}" "${cur#*=}"; then
      local i
      for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]="${cur%%=*}=${COMPREPLY[i]}"; done
      return
    fi
  elif [[ $prev == -f || $prev == -i ]]; then
    _volinfo_values "$prev" "$cur" && return
  fi

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace
    return
  fi
  # policy: check or show, then a FILE or a PATH.
  if [[ $command == policy ]] && ((COMP_CWORD == 2)); then
    mapfile -t COMPREPLY < <(compgen -W "check show" -- "$cur")
    return
  fi
  # set, unset and get: PATH, then KEY, then values (keywords for option
  # lists; get takes none).
  if [[ $command == set || $command == unset || $command == get ]]; then
    local operands=() i
    for ((i = 2; i < COMP_CWORD; i++)); do
      [[ ${COMP_WORDS[i]} == -* ]] || operands+=("${COMP_WORDS[i]}")
    done
    if ((${#operands[@]} == 1)); then
      mapfile -t COMPREPLY < <(compgen -W "$_volinfo_keys" -- "$cur")
      return
    elif ((${#operands[@]} >= 2)); then
      [[ $command == get ]] && { COMPREPLY=(); return; }
      case ${operands[1]} in
        VOLUME_OPTS) mapfile -t COMPREPLY < <(compgen -W "$_volinfo_volume_options" -- "$cur") ;;
        VOLCASEFOLD) mapfile -t COMPREPLY < <(compgen -W "$_volinfo_casefold" -- "$cur") ;;
        ADOUBLE_VER) mapfile -t COMPREPLY < <(compgen -W "v1 v2 osx" -- "$cur") ;;
        *) COMPREPLY=() ;;
      esac
      return
    fi
  fi
  compopt -o filenames
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -F _volinfo volinfo
