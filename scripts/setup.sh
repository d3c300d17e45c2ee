#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the demo and the
# benchmarks need, and on amd64 the aarch64 cross build's (scripts/arm64.sh).
# Idempotent; run as root on Debian bookworm.
# libcurl4-doc: its manual pages date every libcurl name, which
# scripts/check_module.py compares with the oldest libcurl a server has.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git ca-certificates
  libcurl4-openssl-dev libcurl4-doc libssl-dev libpugixml-dev zlib1g-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev valgrind
  ceph-mon ceph-osd radosgw ceph-common
  curl python3 time gnuplot-nox rclone tzdata strace
)

# The aarch64 cross build: Debian's cross compiler, the arm64 multiarch
# libraries beside the native ones, and qemu-user to run its tests. An arm64
# development package must be the very version of its amd64 twin, so apt may
# upgrade the native one with it.
CROSS_ARCH=arm64
CROSS_PACKAGES=(
  g++-aarch64-linux-gnu qemu-user
  libcurl4-openssl-dev:$CROSS_ARCH libssl-dev:$CROSS_ARCH libpugixml-dev:$CROSS_ARCH
  libgtest-dev:$CROSS_ARCH zlib1g-dev:$CROSS_ARCH
)

# Adding the architecture leaves its packages missing, so the lists are
# updated below before they are installed.
if [[ $(dpkg --print-architecture) == amd64 ]]; then
  PACKAGES+=("${CROSS_PACKAGES[@]}")
  dpkg --print-foreign-architectures | grep -qx "$CROSS_ARCH" || dpkg --add-architecture "$CROSS_ARCH"
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
