# bash completion for volinfo.  What it offers comes from volinfo itself
# ("volinfo __complete WORD..."), from the tables the tool reads its
# command line by, so that it always matches the volinfo installed.
# Installed as bash-completion/completions/volinfo; it needs nothing of the
# bash-completion package itself.

_volinfo() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  # Bash breaks "--format=js" into "--format", "=" and "js" where "="
  # breaks words: the tool is given the word whole.
  local words=() i
  for ((i = 1; i <= COMP_CWORD; i++)); do
    local word=${COMP_WORDS[i]}
    if ((${#words[@]} > 0)) && [[ $word == "=" || ${COMP_WORDS[i - 1]} == "=" ]]; then
      words[-1]+=$word
    else
      words+=("$word")
    fi
  done
  local typed=${words[-1]}
  # What bash replaces is the part after the last "=" it broke at.
  local kept=""
  if [[ $cur == "=" ]]; then
    kept=$typed
  elif [[ $typed != "$cur" ]]; then
    kept=${typed%"$cur"}
  fi

  local lines=()
  mapfile -t lines < <("${COMP_WORDS[0]}" __complete "${words[@]}" 2>/dev/null)
  local kind=${lines[0]-}
  case $kind in
    files | dirs)
      local value=$typed prefix=""
      if [[ $typed == -*=* ]]; then
        prefix=${typed%%=*}=
        value=${typed#*=}
      fi
      compopt -o filenames 2>/dev/null
      if [[ $kind == dirs ]]; then
        mapfile -t COMPREPLY < <(compgen -d -- "$value")
      else
        mapfile -t COMPREPLY < <(compgen -f -- "$value")
      fi
      # Where bash did not break at "=", the option is part of the word.
      if [[ -n $prefix && -z $kept ]]; then
        for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]=$prefix${COMPREPLY[i]}; done
      fi
      ;;
    words)
      COMPREPLY=()
      local line
      for line in "${lines[@]:1}"; do
        line=${line%%$'\t'*}
        COMPREPLY+=("${line#"$kept"}")
      done
      [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace 2>/dev/null
      ;;
    *) COMPREPLY=() ;;
  esac
  return 0
}

complete -F _volinfo volinfo
