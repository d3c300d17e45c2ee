#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# checks on) and runs each for a bounded time from its committed corpus.
# Inputs that once broke a target are replayed first, from
# fuzz/regressions/TARGET/. Prints the executions per target; exits non-zero
# when any target crashes, breaks a promise, hangs or leaks.
#
#   scripts/fuzz.sh [TARGET...]    all targets when none is named
#
# Settings (environment): FUZZ_SECONDS (30 per target), FUZZ_BUILD_DIR
# (build-fuzz), FUZZ_JOBS (nproc, at most 8). What a run finds goes to
# FUZZ_BUILD_DIR/fuzz-runs/TARGET/ (new inputs in corpus/, crash files and the
# log beside them).
set -uo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$REPO" || exit 1
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_PER_TARGET=${FUZZ_SECONDS:-30}
JOBS=${FUZZ_JOBS:-$(nproc)}
((JOBS > 8)) && JOBS=8
ALL_TARGETS=(xml options object_options credential_texts key_encode host_text fmhost_parse)
# A single input that runs longer than this is a hang.
INPUT_TIMEOUT_S=10
# Room for 1 MiB texts and deep nesting, beyond libFuzzer's 4 KiB default.
MAX_LEN=65536

targets=("$@")
((${#targets[@]})) || targets=("${ALL_TARGETS[@]}")

command -v clang++ >/dev/null || bash scripts/setup.sh || exit 1

echo "=== fuzz: build ($BUILD)"
mkdir -p "$BUILD"
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DSTRATOVANE_FUZZ=ON -DSTRATOVANE_TESTS=OFF \
  -DSTRATOVANE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$BUILD/configure.log" 2>&1 &&
  cmake --build "$BUILD" -j "$JOBS" --target $(printf '%s_fuzz ' "${targets[@]}") ||
  { cat "$BUILD/configure.log" >&2; echo "fuzz: build failed" >&2; exit 1; }

failed=()
summary=()

# Replays every committed regression input of a target, one run each.
replay_regressions() {
  local target=$1 binary=$2 log=$3 dir=fuzz/regressions/$1 input
  [[ -d $dir ]] || return 0
  for input in "$dir"/*; do
    [[ -f $input ]] || continue
    if ! "$binary" -timeout="$INPUT_TIMEOUT_S" -rss_limit_mb=4096 "$input" >>"$log" 2>&1; then
      failed+=("$target: regression input $input")
      echo "fuzz: $target fails on $input (see $log)" >&2
    fi
  done
}

run_target() {
  local target=$1 binary=$BUILD/fuzz/${1}_fuzz out=$BUILD/fuzz-runs/$1 rc execs
  mkdir -p "$out/corpus"
  : >"$out/log"
  echo "=== fuzz: $target (${SECONDS_PER_TARGET}s)"
  replay_regressions "$target" "$binary" "$out/log"
  "$binary" -max_total_time="$SECONDS_PER_TARGET" -timeout="$INPUT_TIMEOUT_S" -max_len="$MAX_LEN" \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$out/" \
    "$out/corpus" "fuzz/corpus/$target" >>"$out/log" 2>&1
  rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log" | tail -n 1)
  summary+=("$(printf '%-14s %10s executions  exit %s' "$target" "${execs:-?}" "$rc")")
  if ((rc != 0)); then
    failed+=("$target: exit $rc")
    grep -E -m 3 'ERROR:|broken promise|SUMMARY|Test unit written' "$out/log" >&2
  fi
}

for target in "${targets[@]}"; do
  run_target "$target"
done

echo "=== fuzz: summary"
printf '%s\n' "${summary[@]}"
if ((${#failed[@]})); then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "fuzz: no crash"
