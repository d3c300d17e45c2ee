#!/usr/bin/env bash
# The aarch64 build, checked on an amd64 machine as root (scripts/setup.sh
# installs the cross compiler, the arm64 libraries and qemu-user):
#   1. cross-builds the plug-in, libFMWrapper, fmhost and the tests with
#      cmake/aarch64-linux-gnu.cmake (no benchmarks);
#   2. runs the unit and module tests under qemu-user (all but the server
#      tests and the fault proxy's own tests, which are Python on the build
#      machine and run no arm64 code);
#   3. runs the demo session (scripts/demo.sh) with the arm64 fmhost and
#      plug-in under qemu-user against RGW on 127.0.0.1, started for it
#      unless it is running.
# Its last line sums up both checks; the exit status is non-zero when the
# build, a test or the session failed.
#
# Settings (environment): STV_ARM64_BUILD_DIR (build-arm64), STV_JOBS
# (nproc), plus RGW's own (STV_RGW_PORT, STV_RUN_DIR).
set -uo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$REPO" || exit 1
BUILD=$(realpath -m "${STV_ARM64_BUILD_DIR:-build-arm64}")
JOBS=${STV_JOBS:-$(nproc)}
LOG=$BUILD/arm64-tests.log
# Emulated tests run several times slower than native ones.
TEST_TIMEOUT_S=600

step() { echo "=== arm64: $*"; }
finish() { echo "arm64: $*"; }

step "setup"
bash scripts/setup.sh || { finish "setup failed"; exit 1; }

emulator=$(command -v qemu-aarch64 qemu-aarch64-static | head -n 1)
[[ -n $emulator ]] || { finish "no qemu-aarch64 found (install qemu-user)"; exit 1; }

step "cross build ($BUILD)"
cmake -S . -B "$BUILD" --toolchain cmake/aarch64-linux-gnu.cmake -DSTRATOVANE_BENCH=OFF &&
  cmake --build "$BUILD" -j "$JOBS" || { finish "build failed"; exit 1; }

step "unit and module tests under $emulator"
ctest --test-dir "$BUILD" --output-on-failure --no-tests=error --timeout "$TEST_TIMEOUT_S" \
  -j "$JOBS" -LE 'server|fault' 2>&1 | tee "$LOG"
tests_rc=${PIPESTATUS[0]}
tests=$(grep -E 'tests passed|No tests were found' "$LOG" | tail -n 1)

step "demo session under $emulator"
STV_BUILD_DIR=$BUILD STV_FMHOST_EMULATOR=$emulator bash scripts/demo.sh
session_rc=$?

session=passed
((session_rc == 0)) || session=FAILED
finish "${tests:-tests did not run}; fmhost session against RGW: $session"
((tests_rc == 0 && session_rc == 0))
