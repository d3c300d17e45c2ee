#!/usr/bin/env bash
# The test suite under the sanitizers:
#   asan  an AddressSanitizer + UndefinedBehaviorSanitizer build of everything
#         (the tests, libFMWrapper, the plug-in module and fmhost), running the unit
#         and module tests and, when a server is up (its env file present),
#         the server tests against it;
#   tsan  a ThreadSanitizer build running the unit and module tests (a few
#         seconds) and the threaded server tests (names holding transfer,
#         multipart, upload, download or sessions) against a server.
# Any sanitizer report fails its test (UBSan does not recover; ASan's leak
# check runs at each test process's exit). With no server env file, the
# server phases start a moto of their own on a port apart from the suite's
# and stop it afterwards.
#
#   scripts/sanitize.sh [asan|tsan]...    both when none is named
#
# Settings (environment): SANITIZE_BUILD_PREFIX (build: build-asan, build-tsan),
# STV_JOBS (nproc, at most 8), STV_RUN_DIR (the servers' .run),
# SANITIZE_MOTO_PORT (5090; its files in STV_RUN_DIR/sanitize).
set -uo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$REPO" || exit 1
PREFIX=${SANITIZE_BUILD_PREFIX:-build}
RUN_DIR=${STV_RUN_DIR:-$REPO/.run}
JOBS=${STV_JOBS:-$(nproc)}
((JOBS > 8)) && JOBS=8
MOTO_PORT=${SANITIZE_MOTO_PORT:-5090}
TEST_TIMEOUT_S=1800
# The threaded code: the transfer manager's uploads, the parallel ranged
# downloads and the host's sessions on threads, by the names of their tests.
THREADED_TESTS='[Tt]ransfer|[Mm]ultipart|[Uu]pload|[Dd]ownload|[Ss]essions'
# valgrind cannot run an ASan binary, and the 10,000-call soak measures the
# release build's memory, not the sanitizer's.
NOT_UNDER_ASAN='^memcheck\.|^soak'

declare -A FLAGS=(
  [asan]="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
  [tsan]="-fsanitize=thread -fno-omit-frame-pointer"
)
# Reports name the line; a leak or an error fails the process. GCC 12's
# leak checker misreads glibc 2.36's dynamic TLS of a dlopen'ed module in
# some runs ("Tracer caught signal 11" at exit, google/sanitizers#1322);
# not tracking dynamic TLS avoids that and still scans static TLS.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=0:exitcode=66:second_deadlock_stack=1}

failed=()
summary=()
own_moto_dir=""

step() { echo "=== sanitize: $*"; }

stop_own_moto() {
  [[ -n $own_moto_dir ]] && STV_RUN_DIR=$own_moto_dir STV_MOTO_PORT=$MOTO_PORT bash scripts/moto.sh stop
  own_moto_dir=""
}

# SERVER_ENVS: the env files of the servers that are up; else that of a
# moto of our own.
SERVER_ENVS=()
find_servers() {
  local flavor
  SERVER_ENVS=()
  for flavor in rgw moto; do
    [[ -f $RUN_DIR/$flavor/env ]] && SERVER_ENVS+=("$RUN_DIR/$flavor/env")
  done
  ((${#SERVER_ENVS[@]})) && return 0
  if [[ -z $own_moto_dir ]]; then
    STV_RUN_DIR=$RUN_DIR/sanitize STV_MOTO_PORT=$MOTO_PORT bash scripts/moto.sh start ||
      { failed+=("moto start"); return 1; }
    own_moto_dir=$RUN_DIR/sanitize
  fi
  SERVER_ENVS=("$own_moto_dir/moto/env")
}

build() {
  local kind=$1 dir=$REPO/$PREFIX-$1
  step "$kind build ($dir)"
  mkdir -p "$dir"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DSTRATOVANE_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="${FLAGS[$kind]}" -DCMAKE_C_FLAGS="${FLAGS[$kind]}" \
    -DCMAKE_EXE_LINKER_FLAGS="${FLAGS[$kind]}" -DCMAKE_SHARED_LINKER_FLAGS="${FLAGS[$kind]}" \
    -DCMAKE_MODULE_LINKER_FLAGS="${FLAGS[$kind]}" >"$dir/configure.log" 2>&1 &&
    cmake --build "$dir" -j "$JOBS" 2>&1 | tail -n 40
  ((PIPESTATUS[0] == 0)) || { failed+=("$kind build"); return 1; }
}

# phase name, build dir, env file or "", ctest arguments.
run_ctest() {
  local phase=$1 dir=$2 env_file=$3 log=$2/sanitize-$1.log vars=()
  shift 3
  [[ -n $env_file ]] && mapfile -t vars <"$env_file"
  step "tests: $phase"
  env "${vars[@]+"${vars[@]}"}" ctest --test-dir "$dir" --output-on-failure --no-tests=error \
    --timeout "$TEST_TIMEOUT_S" -j "$JOBS" "$@" >"$log" 2>&1
  local rc=$?
  grep -E 'tests passed|No tests were found|^\s+[0-9]+ - ' "$log" | tail -n 30
  summary+=("[$phase] $(grep -E 'tests passed|No tests were found' "$log" | tail -n 1)")
  local reports
  reports=$(grep -cE '^(==[0-9]+==ERROR|SUMMARY: (Address|UndefinedBehavior|Leak|Thread)Sanitizer)|runtime error:|WARNING: ThreadSanitizer' "$log")
  ((reports > 0)) && summary+=("[$phase] $reports sanitizer report lines in $log")
  ((rc == 0)) || failed+=("tests: $phase")
}

flavor_of() { sed -n 's/^STV_S3_FLAVOR=//p' "$1"; }

run_asan() {
  local dir=$REPO/$PREFIX-asan env_file
  build asan || return
  run_ctest asan-unit "$dir" "" -LE server
  find_servers || return
  for env_file in "${SERVER_ENVS[@]}"; do
    run_ctest "asan-server-$(flavor_of "$env_file")" "$dir" "$env_file" -L server -E "$NOT_UNDER_ASAN"
  done
}

run_tsan() {
  local dir=$REPO/$PREFIX-tsan env_file
  build tsan || return
  run_ctest tsan-unit "$dir" "" -LE server
  find_servers || return
  for env_file in "${SERVER_ENVS[@]}"; do
    run_ctest "tsan-threaded-$(flavor_of "$env_file")" "$dir" "$env_file" -L server -R "$THREADED_TESTS"
  done
}

kinds=("$@")
((${#kinds[@]})) || kinds=(asan tsan)
trap stop_own_moto EXIT
trap "exit 130" INT TERM
for kind in "${kinds[@]}"; do
  case $kind in
    asan) run_asan ;;
    tsan) run_tsan ;;
    *) echo "usage: $0 [asan|tsan]..." >&2; exit 2 ;;
  esac
done

step "summary"
printf '%s\n' "${summary[@]}"
if ((${#failed[@]})); then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "sanitize: no failure"
