#!/usr/bin/env bash
# The volinfo package's maintainer scripts as the build made them, run with
# stand-ins for systemd's tools that log what they are asked, in a
# scratch root of their own:
#  - an upgrade never stops the check's timer and restarts it after (which
#    deb-systemd-invoke does only for an enabled one), so an enabled timer
#    survives; removal stops it;
#  - purge removes what the check wrote for the node exporter, and nothing
#    else there.
#   tests/packaging/maintainer_scripts.sh DEB_DIR
set -euo pipefail
deb=$(ls "$1"/volinfo_*.deb)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -e "$deb" "$scratch/control"
mkdir -p "$scratch/bin" "$scratch/run-systemd" "$scratch/exporter"
log=$scratch/calls
# A timer the administrator never enabled: deb-systemd-helper says it was not.
for tool in deb-systemd-invoke deb-systemd-helper systemctl; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\ncase "$*" in *was-enabled*) exit 1 ;; esac\n' \
    "$tool" "$log" >"$scratch/bin/$tool"
  chmod +x "$scratch/bin/$tool"
done
for script in preinst prerm postinst postrm; do
  [[ -e $scratch/control/$script ]] || continue
  sed -e "s|/run/systemd/system|$scratch/run-systemd|g" \
    -e "s|/var/lib/prometheus/node-exporter|$scratch/exporter|g" \
    -e "s|/usr/bin/deb-systemd-helper|$scratch/bin/deb-systemd-helper|g" \
    "$scratch/control/$script" >"$scratch/$script"
done
run() { PATH="$scratch/bin:$PATH" sh "$scratch/$1" "${@:2}"; }
fail() { echo "maintainer scripts: $*" >&2; cat "$log" >&2 2>/dev/null || true; exit 1; }

: >"$log"
run preinst upgrade 1.2.1
run postinst configure 1.2.1
grep -q 'stop volinfo-check.timer' "$log" && fail "an upgrade stops the timer"
grep -q '^deb-systemd-invoke restart volinfo-check.timer$' "$log" ||
  fail "an upgrade does not restart the timer"
grep -q 'deb-systemd-invoke \(start\|restart\) volinfo-check.service' "$log" &&
  fail "an upgrade runs the check itself"

: >"$log"
run postinst configure
grep -q 'enable volinfo-check.timer' "$log" && fail "an installation enables the timer"

: >"$log"
run prerm remove
grep -q '^deb-systemd-invoke stop volinfo-check.timer$' "$log" || fail "removal leaves the timer"

: >"$log"
touch "$scratch/exporter/volinfo.prom" "$scratch/exporter/volinfo.prom.new.Ab3x9Q" \
  "$scratch/exporter/node.prom"
run postrm purge
[[ -e $scratch/exporter/volinfo.prom ]] && fail "purge leaves volinfo.prom"
[[ -e $scratch/exporter/volinfo.prom.new.Ab3x9Q ]] && fail "purge leaves a half-written volinfo.prom"
[[ -e $scratch/exporter/node.prom ]] || fail "purge removes another collector's file"
echo "maintainer scripts: upgrade, removal and purge as they should be"
