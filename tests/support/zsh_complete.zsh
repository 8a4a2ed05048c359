# Types WORDS into an interactive zsh (through a pseudo-terminal, as a user
# would), then a tab, and prints everything zsh wrote back: the completion
# in FPATH_DIR at work, with the volinfo of BIN_DIR.
#   zsh -f zsh_complete.zsh FPATH_DIR BIN_DIR WORDS...
zmodload zsh/zpty
dir=$1; path=($2 $path); export PATH; shift 2
zpty z "zsh -f -i"
zpty -w z "PS1='> '; fpath=($dir \$fpath); autoload -Uz compinit; compinit -u -D; zstyle ':completion:*' list-prompt ''; print RE''ADY"
zpty -r -m z out '*READY*'
zpty -w -n z "$*"$'\t'
all=''
# What comes back comes in pieces: read until 0.3 seconds pass without
# any, or five seconds in all.
idle=0
for i in {1..50}; do
  got=false
  while zpty -r -t z out; do all+=$out; got=true; done
  if $got; then idle=0; else (( ++idle )); fi
  (( idle >= 3 )) && [[ -n $all ]] && break
  sleep 0.1
done
print -r -- "$all"
zpty -d z
