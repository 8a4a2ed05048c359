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
before=$(cat "$work/v1/.AppleDesktop/.volinfo")
# What the play changed, as its recap counts it.
play() {
  ANSIBLE_NOCOLOR=1 ANSIBLE_LOCALHOST_WARNING=False ANSIBLE_HOME="$work/ansible" \
    ansible-playbook -i localhost, -c local "$@" "$source/examples/ansible/volinfo-settings.yml" \
    -e "volinfo=$tool" -e "{\"volumes\": [\"$work/v1\", \"$work/v2\"]}" >"$work/play.log" 2>&1 ||
    { cat "$work/play.log" >&2; exit 1; }
  sed -n 's/^localhost *: .*changed=\([0-9]*\).*failed=\([0-9]*\).*/\1 \2/p' "$work/play.log"
}
expect() {
  [[ $1 == "$2" ]] || { echo "check_examples: $3: changed and failed were $1, not $2" >&2; cat "$work/play.log" >&2; exit 1; }
}
expect "$(play --check)" "2 0" "the first run in check mode"
[[ $(cat "$work/v1/.AppleDesktop/.volinfo") == "$before" ]] ||
  { echo "check_examples: check mode changed a file" >&2; exit 1; }
expect "$(play)" "2 0" "the first run"
expect "$(play)" "0 0" "the second run"
expect "$(play --check)" "0 0" "check mode after"
for volume in "$work/v1" "$work/v2"; do
  [[ $("$tool" get "$volume" CNIDDBDHOST) == cnid.example.org &&
     $("$tool" get "$volume" CNIDDBDPORT) == 4701 &&
     $("$tool" get "$volume" VOLUME_OPTS) == "USEDOTS UNIXPRIV" ]] ||
    { echo "check_examples: $volume does not hold what the play set" >&2; exit 1; }
done
echo "ok: the Ansible play, run twice: the second changed nothing"
