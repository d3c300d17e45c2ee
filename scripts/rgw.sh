#!/usr/bin/env bash
# Runs a throwaway one-host Ceph cluster (1 mon, 1 OSD, no mgr) with radosgw
# on 127.0.0.1: the S3 server the demo and the storage tests talk to.
#
#   scripts/rgw.sh start    fresh cluster, waits for S3, writes RUN_DIR/env
#   scripts/rgw.sh stop     stops the daemons it started, removes RUN_DIR
#   scripts/rgw.sh status   exit 0 when running and answering
#
# Settings (environment): STV_RGW_PORT (7480), STV_RGW_TLS_PORT (port+1),
# STV_RGW_MON_PORT (port+10000), STV_RUN_DIR (repository's .run); the cluster
# lives in STV_RUN_DIR/rgw. Two clones can run side by side with different
# ports and run folders.
#
# S3 is served over plain HTTP on the port and over HTTPS on the TLS port,
# with a server certificate for 127.0.0.1 and localhost signed by a test CA
# made at every start. The env file names both endpoints and the CA
# certificate (STV_S3_TLS_ENDPOINT, STV_S3_CA_FILE).
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PORT=${STV_RGW_PORT:-7480}
TLS_PORT=${STV_RGW_TLS_PORT:-$((PORT + 1))}
MON_PORT=${STV_RGW_MON_PORT:-$((PORT + 10000))}
RUN_DIR=${STV_RUN_DIR:-$REPO/.run}/rgw
CONF=$RUN_DIR/ceph.conf
ENDPOINT=http://127.0.0.1:$PORT
TLS_ENDPOINT=https://127.0.0.1:$TLS_PORT
TLS_DIR=$RUN_DIR/tls
CA_FILE=$TLS_DIR/ca.pem

# Test credentials of a throwaway local server that only listens on loopback
# and is wiped at every start; they guard nothing.
ACCESS_KEY=${STV_RGW_ACCESS_KEY:-STVNTESTACCESSKEY0001}
SECRET_KEY=${STV_RGW_SECRET_KEY:-stvnTestSecretKey0000000000000000000000001}
# A second user of its own, for tests that show one user never sees another's data.
SECOND_ACCESS_KEY=${STV_RGW_SECOND_ACCESS_KEY:-STVNTESTACCESSKEY0003}
SECOND_SECRET_KEY=${STV_RGW_SECOND_SECRET_KEY:-stvnTestSecretKey0000000000000000000000003}

START_TIMEOUT_S=60
STOP_TIMEOUT_S=15
DAEMONS=(client.rgw.a osd.0 mon.a)

log() { echo "rgw.sh: $*" >&2; }

fail() {
  log "$1"
  local f
  for f in "$RUN_DIR"/*.log; do
    [[ -f $f ]] || continue
    log "--- last lines of $f"
    tail -n 20 "$f" >&2
  done
  cmd_stop # nothing half-started stays behind
  exit 1
}

ceph_cmd() { ceph -c "$CONF" --connect-timeout 10 "$@"; }

# A PID counts as ours only while it still runs with our configuration file,
# so a recycled PID of some other process is never signalled.
our_pid() {
  local name=$1 pid
  [[ -f $RUN_DIR/$name.pid ]] || return 1
  pid=$(<"$RUN_DIR/$name.pid")
  [[ $pid =~ ^[0-9]+$ && -r /proc/$pid/cmdline ]] || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF -- "$CONF" || return 1
  echo "$pid"
}

answering() { curl -s -o /dev/null --max-time 2 "$ENDPOINT/"; }

# Answering with a certificate that the test CA signed for 127.0.0.1.
answering_tls() { curl -s -o /dev/null --max-time 2 --cacert "$CA_FILE" "$TLS_ENDPOINT/"; }

# Anything at all listening on the TLS port, whatever its certificate.
tls_port_taken() { curl -sk -o /dev/null --max-time 2 "$TLS_ENDPOINT/" || (($? != 7)); }

running() {
  local d
  for d in "${DAEMONS[@]}"; do our_pid "$d" >/dev/null || return 1; done
  answering && answering_tls
}

ensure_installed() {
  local b
  for b in ceph-mon ceph-osd radosgw radosgw-admin ceph monmaptool curl openssl python3; do
    command -v "$b" >/dev/null || { log "installing packages"; bash "$REPO/scripts/setup.sh"; return; }
  done
}

write_conf() {
  local fsid=$1
  cat >"$CONF" <<EOF
[global]
fsid = $fsid
mon host = v2:127.0.0.1:$MON_PORT
public addr = 127.0.0.1
cluster addr = 127.0.0.1
ms bind ipv6 = false
# Without cluster auth radosgw hangs at start unless these modes are set.
auth cluster required = none
auth service required = none
auth client required = none
ms mon client mode = crc secure
ms client mode = crc secure
keyring = $RUN_DIR/keyring
run dir = $RUN_DIR
admin socket = $RUN_DIR/\$name.asok
pid file = $RUN_DIR/\$name.pid
log file = $RUN_DIR/\$name.log
log to stderr = false
err to stderr = false
# One OSD holds every pool: single replicas, few placement groups.
osd pool default size = 1
osd pool default min size = 1
mon allow pool size one = true
mon warn on pool no redundancy = false
osd pool default pg num = 8
osd pool default pgp num = 8
osd pool default pg autoscale mode = off
mon max pg per osd = 1000
osd crush chooseleaf type = 0
mon allow pool delete = true
# Pools are created in seconds each otherwise.
paxos propose interval = 0.05
paxos min wait = 0.01
mon data avail crit = 1

[mon]
mon data = $RUN_DIR/mon
mon initial members = a

[osd]
osd data = $RUN_DIR/osd
osd objectstore = bluestore
bluestore block create = true
bluestore block size = 10G
# The data is thrown away at every stop; checking a fresh store only costs time.
bluestore fsck on mkfs = false
osd memory target = 1073741824

[client.rgw.a]
rgw data = $RUN_DIR/rgw
# Without tcp_nodelay a GET on a kept-alive connection waits ~40 ms for a
# delayed ACK (Nagle), which would swamp every small request.
rgw frontends = beast endpoint=127.0.0.1:$PORT ssl_endpoint=127.0.0.1:$TLS_PORT ssl_certificate=$TLS_DIR/server.pem ssl_private_key=$TLS_DIR/server.key tcp_nodelay=1
# The default 512 threads cost about 1 GB.
rgw thread pool size = 128
rgw dns name = localhost
rgw gc obj min wait = 60
rgw gc processor period = 30
EOF
}

# A throwaway CA and a server certificate it signs for 127.0.0.1 and
# localhost. P-256 keys take milliseconds to make, RSA ones far longer. The
# CA's key is deleted once it has signed, so nothing else can be signed.
make_certificates() {
  local ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  mkdir -p "$TLS_DIR"
  (
    umask 077
    openssl req -x509 "${ec[@]}" -days 7 -subj "/CN=Stratovane test CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
      -keyout "$TLS_DIR/ca.key" -out "$CA_FILE" &&
      openssl req -new "${ec[@]}" -subj "/CN=127.0.0.1" \
        -keyout "$TLS_DIR/server.key" -out "$TLS_DIR/server.csr" &&
      openssl x509 -req -in "$TLS_DIR/server.csr" -CA "$CA_FILE" -CAkey "$TLS_DIR/ca.key" \
        -set_serial "0x$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')" -days 7 \
        -extfile <(printf '%s\n' "subjectAltName=IP:127.0.0.1,DNS:localhost" \
          "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
          "extendedKeyUsage=serverAuth") \
        -out "$TLS_DIR/server.pem"
  ) >/dev/null 2>&1 || fail "openssl could not make the test certificates"
  rm -f "$TLS_DIR/ca.key" "$TLS_DIR/server.csr"
  chmod 644 "$CA_FILE"
}

start_mon() {
  local fsid=$1
  monmaptool --create --clobber --fsid "$fsid" --addv a "v2:127.0.0.1:$MON_PORT" "$RUN_DIR/monmap" >/dev/null
  ceph-mon -c "$CONF" -i a --mkfs --monmap "$RUN_DIR/monmap" >/dev/null || fail "ceph-mon --mkfs failed"
  ceph-mon -c "$CONF" -i a || fail "ceph-mon did not start"
}

start_osd() {
  local uuid id i
  uuid=$(cat /proc/sys/kernel/random/uuid)
  id=$(ceph_cmd osd new "$uuid") || fail "the mon did not answer on 127.0.0.1:$MON_PORT"
  [[ $id == 0 ]] || fail "expected OSD id 0, got '$id'"
  mkdir -p "$RUN_DIR/osd"
  ceph-osd -c "$CONF" -i 0 --mkfs --osd-uuid "$uuid" >/dev/null 2>&1 || fail "ceph-osd --mkfs failed"
  ceph-osd -c "$CONF" -i 0 || fail "ceph-osd did not start"
  for ((i = 0; i < START_TIMEOUT_S * 10; i++)); do
    ceph -c "$CONF" --admin-daemon "$RUN_DIR/osd.0.asok" status 2>/dev/null | grep -q '"state": "active"' && return
    sleep 0.1
  done
  fail "the OSD did not become active within ${START_TIMEOUT_S}s"
}

start_rgw() {
  local i
  radosgw-admin -c "$CONF" user create --uid=stratovane --display-name=Stratovane \
    --access-key="$ACCESS_KEY" --secret-key="$SECRET_KEY" >/dev/null || fail "radosgw-admin user create failed"
  radosgw-admin -c "$CONF" user create --uid=stratovane-second --display-name="Stratovane second" \
    --access-key="$SECOND_ACCESS_KEY" --secret-key="$SECOND_SECRET_KEY" >/dev/null ||
    fail "radosgw-admin user create (second user) failed"
  radosgw-admin -c "$CONF" zonegroup modify --rgw-zonegroup=default --api-name=us-east-1 >/dev/null
  mkdir -p "$RUN_DIR/rgw"
  radosgw -c "$CONF" -n client.rgw.a || fail "radosgw did not start"
  for ((i = 0; i < START_TIMEOUT_S * 10; i++)); do
    answering && answering_tls && return
    our_pid client.rgw.a >/dev/null || [[ $i -lt 20 ]] || fail "radosgw exited during start"
    sleep 0.1
  done
  fail "radosgw did not answer on $ENDPOINT and $TLS_ENDPOINT within ${START_TIMEOUT_S}s"
}

# Creating RGW's pools costs seconds; doing it here keeps it out of the tests.
warm_up() {
  STV_S3_ENDPOINT=$ENDPOINT STV_S3_ACCESS_KEY=$ACCESS_KEY STV_S3_SECRET_KEY=$SECRET_KEY \
    python3 - <<'EOF' || fail "warm-up requests failed"
import os, boto3
from botocore.config import Config
s3 = boto3.client("s3", endpoint_url=os.environ["STV_S3_ENDPOINT"], region_name="us-east-1",
                  aws_access_key_id=os.environ["STV_S3_ACCESS_KEY"],
                  aws_secret_access_key=os.environ["STV_S3_SECRET_KEY"],
                  config=Config(s3={"addressing_style": "path"}, retries={"max_attempts": 10}))
b = "stv-warm-up"
s3.create_bucket(Bucket=b)
s3.put_object(Bucket=b, Key="k", Body=b"warm")
u = s3.create_multipart_upload(Bucket=b, Key="m")["UploadId"]
s3.abort_multipart_upload(Bucket=b, Key="m", UploadId=u)
s3.delete_object(Bucket=b, Key="k")
s3.delete_bucket(Bucket=b)
EOF
}

write_env() {
  cat >"$RUN_DIR/env.tmp" <<EOF
STV_S3_ENDPOINT=$ENDPOINT
STV_S3_ACCESS_KEY=$ACCESS_KEY
STV_S3_SECRET_KEY=$SECRET_KEY
STV_S3_SECOND_ACCESS_KEY=$SECOND_ACCESS_KEY
STV_S3_SECOND_SECRET_KEY=$SECOND_SECRET_KEY
STV_S3_FLAVOR=rgw
STV_S3_TLS_ENDPOINT=$TLS_ENDPOINT
STV_S3_CA_FILE=$CA_FILE
EOF
  mv "$RUN_DIR/env.tmp" "$RUN_DIR/env"
}

# TERM and wait, KILL only past the grace time.
stop_daemon() {
  local pid i
  pid=$(our_pid "$1") || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < STOP_TIMEOUT_S * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  log "$1 (PID $pid) did not stop in ${STOP_TIMEOUT_S}s, killing it"
  kill -KILL "$pid" 2>/dev/null || true
}

# One at a time, clients of the mon first: a radosgw whose mon is gone can
# hang in its shutdown.
cmd_stop() {
  local d
  [[ -d $RUN_DIR ]] || return 0
  for d in "${DAEMONS[@]}"; do stop_daemon "$d"; done
  rm -rf "$RUN_DIR"
}

cmd_start() {
  local fsid t0=$SECONDS
  if running; then log "already running on $ENDPOINT"; return 0; fi
  # The daemons' admin sockets live in RUN_DIR; a socket path holds at most
  # 107 bytes, and the longest name, "/client.rgw.a.asok", takes 18.
  ((${#RUN_DIR} <= 89)) ||
    { log "the run folder $RUN_DIR is too long for admin sockets: set STV_RUN_DIR to a shorter one"; exit 1; }
  ensure_installed
  cmd_stop # leftovers of a crashed run: start from scratch
  answering && fail "another server already answers on $ENDPOINT (set STV_RGW_PORT)"
  tls_port_taken && fail "another server already listens on 127.0.0.1:$TLS_PORT (set STV_RGW_TLS_PORT)"
  mkdir -p "$RUN_DIR"
  make_certificates
  fsid=$(cat /proc/sys/kernel/random/uuid)
  write_conf "$fsid"
  : >"$RUN_DIR/keyring"
  start_mon "$fsid"
  start_osd
  start_rgw
  warm_up
  write_env
  log "running on $ENDPOINT and $TLS_ENDPOINT (started in $((SECONDS - t0))s); env in $RUN_DIR/env"
}

case ${1:-} in
  start) cmd_start ;;
  stop) cmd_stop ;;
  status) if running; then echo "running on $ENDPOINT and $TLS_ENDPOINT"; else echo "stopped"; exit 1; fi ;;
  *) echo "usage: $0 start|stop|status" >&2; exit 2 ;;
esac
