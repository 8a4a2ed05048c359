#!/usr/bin/env bash
# Runs the examples the volinfo package ships as an administrator would:
# the Prometheus alerting rules through promtool (their syntax, then their
# tests), and the Ansible play against two copies of the sample volume
# with the tool given: in check mode first (it would change both, and
# changes nothing), then twice (the second run changes nothing), then in
# check mode again (nothing would change).
#   check_examples.sh TOOL SOURCE_DIR
set -euo pipefail
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$source/examples/prometheus" && promtool check rules volinfo-alerts.yml &&
  promtool test rules volinfo-alerts.test.yml)
echo "ok: alerting rules and their tests"

cp -r "$source/examples/volume" "$work/v1"
cp -r "$source/examples/volume" "$work/v2"
# A volume whose .AppleDesktop holds no settings file yet.
mkdir -p "$work/v3/.AppleDesktop"
before=$(cat "$work/v1/.AppleDesktop/.volinfo")
# Runs the play with the module from MODULES (where the package installs
# it: /usr/share/ansible/plugins/modules); its exit status, and what it
# changed and failed as its recap counts them, on standard output.
modules=${MODULES:-$source/packaging/ansible}
play() {
  local status=0
  ANSIBLE_NOCOLOR=1 ANSIBLE_LOCALHOST_WARNING=False ANSIBLE_HOME="$work/ansible" \
    ANSIBLE_LIBRARY="$modules" \
    ansible-playbook -i localhost, -c local "$@" "$source/examples/ansible/volinfo-settings.yml" \
    -e "volinfo=$tool" >"$work/play.log" 2>&1 || status=$?
  echo "$status $(sed -n 's/^localhost *: .*changed=\([0-9]*\).*failed=\([0-9]*\).*/\1 \2/p' "$work/play.log")"
}
expect() {
  [[ $1 == "$2" ]] || { echo "check_examples: $3: exit status, changed and failed were $1, not $2" >&2; cat "$work/play.log" >&2; exit 1; }
}
volumes='{"volumes": ["'$work/v1'", "'$work/v2'"]}'
expect "$(play --check --diff -e "$volumes")" "0 2 0" "the first run in check mode"
[[ $(cat "$work/v1/.AppleDesktop/.volinfo") == "$before" ]] ||
  { echo "check_examples: check mode changed a file" >&2; exit 1; }
# --diff shows the tool's own diff of what would change.
grep -q '^+CNIDDBDHOST:cnid.example.org$' "$work/play.log" &&
  grep -q '^-CNIDDBDHOST:localhost$' "$work/play.log" ||
  { echo "check_examples: --diff shows no diff" >&2; cat "$work/play.log" >&2; exit 1; }
expect "$(play -e "$volumes")" "0 2 0" "the first run"
expect "$(play -e "$volumes")" "0 0 0" "the second run"
expect "$(play --check --diff -e "$volumes")" "0 0 0" "check mode after"
for volume in "$work/v1" "$work/v2"; do
  [[ $("$tool" get "$volume" CNIDDBDHOST) == cnid.example.org &&
     $("$tool" get "$volume" CNIDDBDPORT) == 4701 &&
     $("$tool" get "$volume" VOLUME_OPTS) == "USEDOTS UNIXPRIV" ]] ||
    { echo "check_examples: $volume does not hold what the play set" >&2; exit 1; }
done
# Without a settings file: check mode changes nothing, the run makes it.
expect "$(play --check -e '{"volumes": ["'$work/v3'"]}')" "0 1 0" "check mode, no settings file"
[[ ! -e $work/v3/.AppleDesktop/.volinfo ]] ||
  { echo "check_examples: check mode made a settings file" >&2; exit 1; }
expect "$(play -e '{"volumes": ["'$work/v3'"]}')" "0 1 0" "a volume without a settings file"
expect "$(play -e '{"volumes": ["'$work/v3'"]}')" "0 0 0" "it again"
[[ $("$tool" get "$work/v3" CNIDDBDHOST) == cnid.example.org ]] ||
  { echo "check_examples: the new settings file lacks what the play set" >&2; exit 1; }
# A task that fails fails the play.
status=$(play -e '{"volumes": ["'$work/nowhere'"]}')
[[ ${status%% *} != 0 && $status == *" 1" ]] ||
  { echo "check_examples: a play on no volume ended '$status'" >&2; cat "$work/play.log" >&2; exit 1; }
echo "ok: the Ansible play: check mode with its diff, run twice (the second changed nothing), a volume without settings, a failure"
