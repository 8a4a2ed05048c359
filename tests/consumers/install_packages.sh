#!/usr/bin/env bash
# Installs the Debian packages in DEB_DIR with dpkg -i in a throwaway root
# (this system's root seen through an overlay in a mount namespace of its
# own, so that nothing reaches the real one), shows the sample volume with
# the installed tool, builds and runs a C program with pkg-config --cflags
# --libs volinfo, then purges the packages and checks that they left
# nothing behind.  Needs root.
#   install_packages.sh DEB_DIR SOURCE_DIR
set -euo pipefail

debs=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
[[ $(id -u) -eq 0 ]] || { echo "install_packages.sh: needs root" >&2; exit 1; }

if [[ ${VOLINFO_IN_THROWAWAY_ROOT:-} != yes ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export VOLINFO_IN_THROWAWAY_ROOT=yes
  exec unshare --mount --propagation private -- "$0" "$debs" "$source" "$work"
fi

# In the namespace: the overlay, then the same script's second half in it.
work=$3
if [[ ${VOLINFO_CHROOTED:-} != yes ]]; then
  mount -t tmpfs tmpfs "$work"
  mkdir -p "$work/changes" "$work/scratch" "$work/root"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$work/changes,workdir=$work/scratch" "$work/root"
  for dir in proc dev sys; do mount --rbind "/$dir" "$work/root/$dir"; done
  mkdir -p "$work/root/tmp/install"
  cp "$debs"/*.deb "$work/root/tmp/install/"
  rm -f "$work/root/tmp/install/"*-dbgsym_*.deb
  cp -r "$source/examples/volume" "$source/tests/consumers/consumer.c" "$work/root/tmp/install/"
  cp "$0" "$work/root/tmp/install/install_packages.sh"
  VOLINFO_CHROOTED=yes chroot "$work/root" /tmp/install/install_packages.sh \
    /tmp/install /tmp/install /tmp/install
  # Whatever the packages wrote outside dpkg's own records, the caches
  # the triggers renew and the scratch files of this test was left behind.
  left=$(cd "$work/changes" && find . ! -type d ! -path './tmp/*' ! -path './var/lib/dpkg/*' \
    ! -path './var/log/*' ! -path './var/cache/*' ! -path './etc/ld.so.cache' \
    ! -path './root/*' | sort)
  if [[ -n $left ]]; then
    printf 'install_packages.sh: the purge left behind:\n%s\n' "$left" >&2
    exit 1
  fi
  echo "ok: purged, nothing left behind"
  exit 0
fi

# In the throwaway root.
cd /tmp/install
packages=(libvolinfo1 libvolinfo-defaults1 libvolinfo-dev volinfo)
dpkg -i ./*.deb >/dev/null
echo "ok: dpkg -i ${packages[*]}"
volinfo show /tmp/install/volume/docs
volinfo check /tmp/install/volume >/dev/null
for shipped in examples/check-paths examples/policy examples/prometheus/volinfo-alerts.yml \
  examples/prometheus/volinfo-alerts.test.yml examples/ansible/volinfo-settings.yml README.Debian; do
  [[ -f /usr/share/doc/volinfo/$shipped ]] ||
    { echo "install_packages.sh: the package lacks /usr/share/doc/volinfo/$shipped" >&2; exit 1; }
done
volinfo policy check /usr/share/doc/volinfo/examples/policy >/dev/null 2>&1 ||
  [[ $? == 1 ]] # its sections name /srv/peers, which this root may lack
echo "ok: the examples and README.Debian"
# shellcheck disable=SC2046  # pkg-config's output is a list of words
cc -std=c11 -Wall -Wextra -Werror -o consumer consumer.c $(pkg-config --cflags --libs volinfo)
./consumer /tmp/install/volume/docs >/dev/null
echo "ok: a C program built with pkg-config --cflags --libs volinfo"
# The tool calls the library it ships beside.
ldd /usr/bin/volinfo | grep -Eq 'libvolinfo\.so\.1 => /(usr/)?lib/' ||
  { echo "install_packages.sh: the tool does not link the installed libvolinfo.so.1" >&2; exit 1; }
dpkg --purge "${packages[@]}" >/dev/null
for package in "${packages[@]}"; do
  ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q installed ||
    { echo "install_packages.sh: $package is still installed" >&2; exit 1; }
done
rm -rf /tmp/install
