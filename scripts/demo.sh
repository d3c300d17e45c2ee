#!/usr/bin/env bash
# The demo, as root on a fresh Debian machine: installs what is missing,
# builds the plug-in and fmhost when needed, starts the embedded Ceph RGW,
# and runs scripts/demo.fmh in fmhost against it, printing what each step
# answers: sign in, create a bucket, upload a multipart file and a small one,
# copy, list and read properties, download, make a presigned link, move a
# picture from a container field to S3 and back, move a folder up and back in
# the background. Then it checks the download, the container and the folder
# against what went up, fetches the link with curl, and
# runs scripts/demo-cleanup.fmh to delete everything. RGW is stopped at the
# end unless it was already running. The exit status is non-zero when a step
# answered "!!ERROR!!" (other than the one the demo expects) or a check failed.
#
# Settings (environment): STV_BUILD_DIR (build), STV_FMHOST_EMULATOR (none:
# the program that runs a cross-built fmhost, such as qemu-aarch64), and
# RGW's own (STV_RGW_PORT, STV_RUN_DIR).
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$REPO"
BUILD=$(realpath -m "${STV_BUILD_DIR:-build}")
RUN_DIR=${STV_RUN_DIR:-$REPO/.run}
FMHOST=("$BUILD/fmhost")
[[ -n ${STV_FMHOST_EMULATOR:-} ]] && FMHOST=("$STV_FMHOST_EMULATOR" "${FMHOST[@]}")
WORK=$BUILD/demo
OUTPUT=$WORK/output.txt
BUCKET=stratovane-demo-$(date +%s)
UPLOAD_SIZE=$((12 * 1024 * 1024 + 4321)) # three 5 MiB parts
EXPECTED_FAILURE="Download a missing key (expected to fail): "

say() { echo "demo: $*" >&2; }
fail() { say "$*"; exit 1; }

# A text as a string literal of fmhost's calculation syntax, where a bare
# pilcrow would be a line feed.
literal() {
  local s=${1//\\/\\\\}
  s=${s//\"/\\\"}
  printf '"%s"' "${s//¶/\\¶}"
}

# The demo scripts read the server and their files from these variables.
script_header() {
  local STV_S3_ENDPOINT STV_S3_ACCESS_KEY STV_S3_SECRET_KEY
  # shellcheck disable=SC1091
  . "$RUN_DIR/rgw/env"
  echo "Set Variable [ \$endpoint ; Value: $(literal "$STV_S3_ENDPOINT") ]"
  echo "Set Variable [ \$accessKey ; Value: $(literal "$STV_S3_ACCESS_KEY") ]"
  echo "Set Variable [ \$secretKey ; Value: $(literal "$STV_S3_SECRET_KEY") ]"
  echo "Set Variable [ \$bucket ; Value: $(literal "$BUCKET") ]"
  echo "Set Variable [ \$workDir ; Value: $(literal "$WORK") ]"
}

# The keys and endpoint reach fmhost on its standard input, never on a
# command line.
run_script() {
  { script_header; cat "$1"; } | "${FMHOST[@]}" run - | tee -a "$OUTPUT"
}

check_download() {
  cmp -s "$WORK/upload.bin" "$WORK/download/report.bin" ||
    fail "the downloaded file differs from the uploaded one"
  say "the downloaded big/report.bin is byte for byte the uploaded file"
}

check_container() {
  cmp -s "$WORK/photo.png" "$WORK/photo-back.png" ||
    fail "the container that came back holds another file than photo.png"
  grep -qxF 'container "photo.png": "FNAM" 18, "PNGf" 73, "SIZE" 4; 3 x 2' "$OUTPUT" ||
    fail "the container that came back is not the picture photo.png with its size"
  say "the container images/photo.png came back as the same picture, with its size"
}

check_folder() {
  grep -qxF "Download folder/ into folder-back: done" "$OUTPUT" || fail "the folder download did not end done"
  diff -r "$WORK/folder" "$WORK/folder-back" >/dev/null || fail "the folder that came back differs from the one sent"
  say "the folder came back with the same files, byte for byte"
}

check_link() {
  local link status
  link=$(sed -n 's/^Presigned link: //p' "$OUTPUT")
  [[ $link == http://127.0.0.1:* ]] || fail "no presigned link in the output"
  status=$(curl -s --globoff -o "$WORK/fetched.txt" -w '%{http_code}' --max-time 30 "$link") || true
  [[ $status == 200 ]] || fail "fetching the presigned link answered HTTP $status"
  cmp -s "$WORK/note.txt" "$WORK/fetched.txt" || fail "the presigned link gave other bytes than note.txt"
  say "curl fetched notes/read me.txt through the presigned link, without credentials"
}

check_answers() {
  grep -qxF "${EXPECTED_FAILURE}!!ERROR!! / -400" "$OUTPUT" || fail "the missing key was not refused as expected"
  if grep -vF "$EXPECTED_FAILURE" "$OUTPUT" | grep -qF '!!ERROR!!'; then
    fail "a step answered !!ERROR!!"
  fi
}

bash scripts/setup.sh
[[ -f $BUILD/CMakeCache.txt ]] || cmake -S . -B "$BUILD"
cmake --build "$BUILD" -j "$(nproc)" --target fmhost stratovane_plugin

if ! bash scripts/rgw.sh status >/dev/null; then
  trap 'bash scripts/rgw.sh stop' EXIT
fi
bash scripts/rgw.sh start

rm -rf "$WORK"
mkdir -p "$WORK"
head -c "$UPLOAD_SIZE" /dev/urandom >"$WORK/upload.bin"
echo "A note from the Stratovane demo." >"$WORK/note.txt"
mkdir -p "$WORK/folder/sub"
echo "First file of the folder." >"$WORK/folder/a.txt"
echo "A file in its subfolder." >"$WORK/folder/sub/b.txt"
# A 3 x 2 PNG for the container round trip.
python3 - "$WORK/photo.png" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\0" + b"\xff\x80\x00" * 3 for _ in range(2))
with open(sys.argv[1], "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 3, 2, 8, 2, 0, 0, 0))
              + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY

run_script scripts/demo.fmh
check_download
check_container
check_folder
check_link
run_script scripts/demo-cleanup.fmh
check_answers
say "every step answered as expected"
