#!/usr/bin/env bash
# Makes the package a FileMaker Server administrator installs from:
#   dist/Stratovane-VERSION-linux-ARCH.tar.gz
# holding one folder of that name with Stratovane.fmx, install-fms.sh,
# INSTALL.txt and licences/ (the licence of each library linked into the
# module, from its Debian package).
#
#   scripts/package.sh [--build DIR] [--arch x86_64|aarch64] [--out DIR]
#
# --build: the build folder holding Stratovane.fmx (default build/), for
# instance another architecture's cross build. The version is the project's,
# from the build's CMake cache; the architecture is the module's own ELF
# machine, and --arch only confirms it. A module that would not load on a
# stock server (scripts/check_module.py) is not packaged.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$REPO/build
out=$REPO/dist
expected_arch=""

die() {
  echo "package.sh: $*" >&2
  exit 1
}

usage() {
  echo "usage: scripts/package.sh [--build DIR] [--arch x86_64|aarch64] [--out DIR]" >&2
  exit 2
}

while (($#)); do
  case $1 in
    --build) (($# >= 2)) || usage; build=$2; shift 2 ;;
    --arch) (($# >= 2)) || usage; expected_arch=$2; shift 2 ;;
    --out) (($# >= 2)) || usage; out=$2; shift 2 ;;
    *) usage ;;
  esac
done

# The architecture name of an ELF file's machine field (bytes 18-19, little
# endian on both targets).
elf_arch() {
  local magic machine
  magic=$(od -An -c -N4 -- "$1" | tr -d ' ')
  [[ $magic == 177ELF ]] || return 1
  machine=$(od -An -tu2 -j18 -N2 -- "$1" | tr -d ' ')
  case $machine in
    62) echo x86_64 ;;
    183) echo aarch64 ;;
    *) echo "machine-$machine" ;;
  esac
}

module=$build/Stratovane.fmx
[[ -f $module ]] || die "no module at $module: build first (cmake -S . -B build && cmake --build build)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
[[ -n $version ]] || die "no project version in $build/CMakeCache.txt"
arch=$(elf_arch "$module") || die "$module is not an ELF file"
[[ $arch == x86_64 || $arch == aarch64 ]] || die "$module is built for $arch, not x86_64 or aarch64"
[[ -z $expected_arch || $expected_arch == "$arch" ]] ||
  die "$module is built for $arch, not $expected_arch"

report=$(python3 "$REPO/scripts/check_module.py" "$module" --version "$version" 2>&1) ||
  { echo "$report" >&2; die "$module would not load on a stock server: not packaged"; }
grep -E '^(soname|highest)' <<<"$report"

name=Stratovane-$version-linux-$arch
stage=$(mktemp -d)
trap 'rm -rf -- "$stage"' EXIT
folder=$stage/$name
mkdir -p -- "$folder/licences"
install -m 0755 -- "$module" "$folder/Stratovane.fmx"
install -m 0755 -- "$REPO/scripts/install-fms.sh" "$folder/install-fms.sh"
sed -e "s/@VERSION@/$version/g" -e "s/@ARCH@/$arch/g" -- "$REPO/scripts/INSTALL.txt.in" >"$folder/INSTALL.txt"
chmod 0644 -- "$folder/INSTALL.txt"

# Each linked-in archive's licence is its Debian package's copyright file.
[[ -f $build/linked-archives.txt ]] || die "no $build/linked-archives.txt: configure the build again"
while IFS= read -r archive; do
  [[ -n $archive ]] || continue
  owner=$(dpkg-query -S -- "$archive" 2>/dev/null | head -n 1) || die "no Debian package owns $archive"
  package=${owner%%:*}
  copyright=/usr/share/doc/$package/copyright
  [[ -f $copyright ]] || die "$package has no $copyright"
  library=$(basename -- "$archive" .a)
  install -m 0644 -- "$copyright" "$folder/licences/${library#lib}.copyright"
done <"$build/linked-archives.txt"

mkdir -p -- "$out"
tarball=$out/$name.tar.gz
# Root-owned entries in a fixed order, dated by the module: the same build
# gives the same listing.
tar -C "$stage" --owner=0 --group=0 --numeric-owner --sort=name \
  --mtime="@$(stat -c %Y -- "$module")" -czf "$stage/$name.tar.gz" -- "$name"
mv -f -- "$stage/$name.tar.gz" "$tarball"
echo "$tarball"
