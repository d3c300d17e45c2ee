#!/usr/bin/env bash
# The whole test suite in one command, as root on a fresh Debian machine:
# installs packages, builds, runs the unit and module tests, then runs the
# server tests once against Ceph RGW and once against moto, then the aarch64
# cross build's tests and an fmhost session under qemu-user (on amd64), the fuzz
# targets for a bounded time and the suite under the sanitizers. Both servers are
# stopped at the end whatever happens; the exit status is non-zero when any
# step or test failed.
#
# Settings (environment): STV_BUILD_DIR (build), STV_JOBS (nproc), plus the servers' own
# (STV_RGW_PORT, STV_MOTO_PORT, STV_RUN_DIR).
set -uo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$REPO" || exit 1
BUILD=${STV_BUILD_DIR:-build}
RUN_DIR=${STV_RUN_DIR:-$REPO/.run}
LOGS=$BUILD/test-logs
JOBS=${STV_JOBS:-$(nproc)}
# A hung test must not hold the run past the CI limit.
TEST_TIMEOUT_S=900

failed=()
summary=()

stop_servers() {
  bash scripts/moto.sh stop || true
  bash scripts/rgw.sh stop || true
}

step() {
  echo "=== $*"
}

# Runs ctest for one phase with the settings of an env file (or none),
# keeps its log and its summary line.
run_ctest() {
  local phase=$1 env_file=$2 log=$LOGS/$1.log vars=()
  shift 2
  [[ -n $env_file ]] && mapfile -t vars <"$env_file"
  step "tests: $phase"
  local t0=$SECONDS
  env "${vars[@]+"${vars[@]}"}" ctest --test-dir "$BUILD" --output-on-failure --no-tests=error \
    --timeout "$TEST_TIMEOUT_S" -j "$JOBS" "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  summary+=("[$phase] $(grep -E 'tests passed|No tests were found' "$log" | tail -n 1) ($((SECONDS - t0)) s)")
  ((rc == 0)) || failed+=("tests: $phase")
}

# Server tests read the endpoint and keys from the server's env file; a
# second argument is the time zone they run in (none: the machine's own).
server_tests() {
  local flavor=$1 zone=${2-}
  if ! bash "scripts/$flavor.sh" start; then
    failed+=("$flavor start")
  elif [[ -n $zone ]]; then
    TZ=$zone run_ctest "server-$flavor" "$RUN_DIR/$flavor/env" -L server
  else
    run_ctest "server-$flavor" "$RUN_DIR/$flavor/env" -L server
  fi
}

# The aarch64 cross build under qemu-user; its fmhost session talks to the
# RGW of the server tests. setup.sh installs the cross packages on amd64 only.
arm64_phase() {
  local log=$LOGS/arm64.log t0=$SECONDS
  step "arm64"
  if [[ $(dpkg --print-architecture) != amd64 ]]; then
    summary+=("[arm64] not run: the cross build is made on amd64 machines")
    return
  fi
  STV_ARM64_BUILD_DIR=$BUILD-arm64 STV_JOBS=$JOBS bash scripts/arm64.sh 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  summary+=("[arm64] $(sed -n 's/^arm64: //p' "$log" | tail -n 1) ($((SECONDS - t0)) s)")
  ((rc == 0)) || failed+=("arm64")
}

step "setup"
bash scripts/setup.sh || { echo "setup failed" >&2; exit 1; }

step "build ($BUILD)"
cmake -S . -B "$BUILD" && cmake --build "$BUILD" -j "$JOBS" ||
  { echo "build failed" >&2; exit 1; }
mkdir -p "$LOGS"

trap stop_servers EXIT
trap "exit 130" INT TERM
# The unit tests and the RGW pass (RGW checks every signature) run nine
# hours from UTC, the moto pass in the machine's own zone (UTC in CI): a
# time meant as UTC but taken as local, or the other way round, fails.
FAR_ZONE=Asia/Tokyo
[[ $(TZ=$FAR_ZONE date +%z) == +0900 ]] || { echo "time zone $FAR_ZONE is not installed" >&2; exit 1; }
TZ=$FAR_ZONE run_ctest unit "" -LE server
server_tests rgw "$FAR_ZONE"
server_tests moto
arm64_phase

# With both servers still up, the sanitizer builds run their server tests
# against each of them.
step "fuzz"
bash scripts/fuzz.sh || failed+=("fuzz")
step "sanitizers"
bash scripts/sanitize.sh || failed+=("sanitizers")

step "summary"
printf '%s\n' "${summary[@]}"
if ((${#failed[@]})); then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "all tests passed"
