#!/usr/bin/env bash
# The benchmarks in one command, as root after the README's set-up: installs
# what is missing, builds in Release, starts a local Ceph RGW of its own,
# makes the test files, runs every workload side by side with its peers, and
# writes bench/results/results.md and the PNG plots. The server is stopped
# and the test files are removed at the end, whatever happens.
#
#   bench/run.sh                 side by side, plug-in start/stop, then scaling
#   bench/run.sh --scaling       only the cost-by-size run
#   bench/run.sh --no-scaling    everything but the cost-by-size run
#   options: --rounds N (3), --only upload,download,small,folders-small,
#            folders-large,background,list,presign
#
# Settings (environment): BENCH_BIG (1G), BENCH_SMALL_COUNT (1000),
# BENCH_SMALL_SIZE (4K), BENCH_LARGE_COUNT (100), BENCH_LARGE_SIZE (8M),
# BENCH_LIST_COUNT (10000), BENCH_PRESIGN_COUNT
# (100000), BENCH_SCALING_SIZES (1M,16M,128M,1G,4G), BENCH_BUILD_DIR
# (build-bench), BENCH_WORK_PARENT (/var/tmp), BENCH_RGW_PORT (7580; apart
# from the test suite's server so both can run).
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BENCH_BUILD_DIR:-$REPO/build-bench}
JOBS=$(($(nproc) < 8 ? $(nproc) : 8))
export STV_RGW_PORT=${BENCH_RGW_PORT:-7580}
export STV_RUN_DIR=$REPO/.run/bench
RGW_DIR=$STV_RUN_DIR/rgw

rounds=3
sections=side,lifecycle,scaling
only=
while (($#)); do
  case $1 in
    --rounds) rounds=$2; shift ;;
    --scaling) sections=scaling ;;
    --no-scaling) sections=side,lifecycle ;;
    --only) only=$2; sections=side; shift ;;
    *) echo "unknown option: $1 (see the head of $0)" >&2; exit 2 ;;
  esac
  shift
done

log() { echo "run.sh: $*" >&2; }

# The Python that has boto3 (pyenv's, where there is one), and awscli v1.
find_tools() {
  local candidate
  PYTHON=
  for candidate in "$(command -v pyenv >/dev/null && pyenv which python3 2>/dev/null)" python3 /usr/bin/python3; do
    [[ -n $candidate ]] && "$candidate" -c 'import boto3' 2>/dev/null && { PYTHON=$(command -v "$candidate"); break; }
  done
  AWS=$(command -v pyenv >/dev/null && pyenv which aws 2>/dev/null || command -v aws || true)
}

install_peers() {
  find_tools
  if [[ -z $PYTHON || -z $AWS ]]; then
    log "installing boto3 and awscli from Debian (its awscli is v2; the table records the version)"
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends python3-boto3 awscli
    find_tools
  fi
  [[ -n $PYTHON && -n $AWS ]] || { log "no Python with boto3 or no aws command"; exit 1; }
}

build() {
  log "building in $BUILD"
  # Release at -O2, as distributions build: g++ 12 at -O3 raises a false
  # -Wrestrict (an error here) inside std::string.
  cmake -S "$REPO" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
    -DSTRATOVANE_TESTS=OFF -DSTRATOVANE_BENCH=ON >/dev/null
  cmake --build "$BUILD" -j "$JOBS" --target fmhost stratovane_plugin plugin_lifecycle_bench
}

WORK=
cleanup() {
  bash "$REPO/scripts/rgw.sh" stop || true
  [[ -n $WORK && -d $WORK ]] && rm -rf "$WORK"
}

bash "$REPO/scripts/setup.sh"
install_peers
build
trap cleanup EXIT
trap "exit 130" INT TERM
WORK=$(mktemp -d "${BENCH_WORK_PARENT:-/var/tmp}/stv-bench.XXXXXX")
bash "$REPO/scripts/rgw.sh" start
set -a
. "$RGW_DIR/env"
set +a

export BENCH_ENDPOINT=$STV_S3_ENDPOINT
export AWS_ACCESS_KEY_ID=$STV_S3_ACCESS_KEY AWS_SECRET_ACCESS_KEY=$STV_S3_SECRET_KEY
export BENCH_FMHOST=$BUILD/fmhost BENCH_MODULE=$BUILD/Stratovane.fmx
export BENCH_LIFECYCLE=$BUILD/plugin_lifecycle_bench
export BENCH_PYTHON=$PYTHON BENCH_AWS=$AWS
export BENCH_SERVER_NAME="Ceph RGW (one host: mon, bluestore OSD on a sparse file, radosgw beast)"
export BENCH_SERVER_VERSION_CMD="radosgw --version"
# The S3 work happens in radosgw and the OSD; both count as server CPU.
export BENCH_SERVER_PIDS="$(cat "$RGW_DIR/client.rgw.a.pid") $(cat "$RGW_DIR/osd.0.pid")"
# Deleted objects are reclaimed by RGW's garbage collector only after a delay;
# running it at once keeps the 10 GiB store from filling between big runs.
export BENCH_SERVER_SETTLE="radosgw-admin -c $(printf %q "$RGW_DIR/ceph.conf") gc process --include-all"

"$PYTHON" "$REPO/bench/harness.py" --work "$WORK" --rounds "$rounds" \
  --sections "$sections" --only "$only"
