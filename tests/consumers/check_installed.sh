#!/usr/bin/env bash
# Installs a configured build tree into a fresh prefix, then builds and runs
# a C program against it twice: through pkg-config and through find_package.
#   check_installed.sh BUILD_DIR SOURCE_DIR [SYSTEM_PREFIX]
# SYSTEM_PREFIX is ON when the build is configured for a prefix whose
# libraries the dynamic linker finds itself (a package's /usr): its tool
# then carries no search path of its own.
set -euo pipefail

build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
system_prefix=${3:-OFF}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
volume=$source/examples/volume

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(cd "$(dirname "$(find "$prefix" -name volinfo.pc -print -quit)")/.." && pwd)
export PKG_CONFIG_PATH=$libdir/pkgconfig
export LD_LIBRARY_PATH=$libdir

expected="root $volume/
version v2
path function ad_path
header docs/.AppleDouble/report.txt
usedots yes
charsets 0 MAC_ROMAN UTF8"

check() {
  local output
  output=$("$1" "$volume/docs")
  if [[ "$output" != "$expected" ]]; then
    printf '%s printed:\n%s\nexpected:\n%s\n' "$1" "$output" "$expected" >&2
    exit 1
  fi
  echo "ok: $2"
}

# A static library brings its own dependencies only with --static.
linking=(--libs)
[[ -e $libdir/libvolinfo.so ]] || linking+=(--static)
# shellcheck disable=SC2046  # pkg-config's output is a list of words
cc -std=c11 -Wall -Wextra -Wpedantic -Werror -o "$work/pkg_consumer" "$source/tests/consumers/consumer.c" \
  $(pkg-config --cflags "${linking[@]}" volinfo)
check "$work/pkg_consumer" "pkg-config consumer"

cmake -S "$source/tests/consumers/cmake" -B "$work/cmake_build" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake_build" >/dev/null
check "$work/cmake_build/consumer" "find_package consumer"

cpp_output=$("$work/cmake_build/consumer_cpp" "$volume/docs")
[[ "$cpp_output" == "root $volume/"$'\n'"backend dbd" ]] || {
  printf 'the C++ consumer printed:\n%s\n' "$cpp_output" >&2
  exit 1
}
echo "ok: find_package C++ consumer"

[[ -f "$prefix/share/man/man1/volinfo.1.gz" ]] || { echo "the manual page is not installed" >&2; exit 1; }
for page in libvolinfo loadvolinfo vol_load_charsets volinfo_free_texts volinfo_set_log \
  volinfo_set_lock_wait volinfo_version ad_path ad_path_osx add_charset charset_name; do
  [[ -e "$prefix/share/man/man3/$page.3.gz" ]] || { echo "the page $page(3) is not installed" >&2; exit 1; }
done

# The tool finds the libraries of a prefix that is not a system one by its
# own RUNPATH; the libraries carry none.
for library in "$libdir"/libvolinfo*.so.1; do
  [[ -e $library ]] || continue
  if readelf -d "$library" | grep -q 'R\(UN\)\?PATH'; then
    echo "$library carries a search path" >&2
    exit 1
  fi
done
if [[ $system_prefix == ON ]]; then
  "$prefix/bin/volinfo" show "$volume" >/dev/null
  echo "ok: installed tool (a system prefix's, which carries no search path)"
else
  env -u LD_LIBRARY_PATH "$prefix/bin/volinfo" show "$volume" >/dev/null
  echo "ok: installed tool"
fi

# Every library page's example is a whole program: built against the
# installed library as a host would build it, and run on the sample volume.
for page in "$source"/docs/man3/*.3; do
  name=$(basename "$page" .3)
  awk '/^\.Sh EXAMPLES/ { in_examples = 1; next }
       /^\.Sh / { in_examples = 0 }
       in_examples && /^\.Bd -literal/ { in_code = 1; next }
       in_code && /^\.Ed/ { exit }
       in_code { print }' "$page" | sed -e 's/\\e/\\/g' -e 's/\\&//g' >"$work/$name.c"
  [[ -s $work/$name.c ]] || { echo "the page $name(3) has no example" >&2; exit 1; }
  # shellcheck disable=SC2046  # pkg-config's output is a list of words
  cc -std=c11 -Wall -Wextra -Wpedantic -Werror -o "$work/$name" "$work/$name.c" \
    $(pkg-config --cflags "${linking[@]}" volinfo) ||
    { echo "the example of $name(3) does not build" >&2; exit 1; }
  "$work/$name" "$volume/docs" >/dev/null ||
    { echo "the example of $name(3) fails on the sample volume" >&2; exit 1; }
  echo "ok: the example of $name(3)"
done
