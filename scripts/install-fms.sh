#!/usr/bin/env bash
# Installs the Stratovane plug-in into FileMaker Server's plug-in folders.
#
#   sudo ./install-fms.sh [--module FILE] [--server fms|claris]
#                         [--web-publishing] [--data-api]
#                         [--group NAME] [--root DIR]
#
# --module          the plug-in to install (default: Stratovane.fmx beside
#                   this script, as in the package)
# --server          fms: /opt/FileMaker/FileMaker Server, the script engine's
#                   Database Server/Extensions; claris: /opt/Claris/Server,
#                   its Extensions. By default whichever of the two is there.
# --web-publishing  also Web Publishing/publishing-engine/cwpc/Plugins
# --data-api        also Web Publishing/publishing-engine/wip/Plugins
# --group           the server's group (default fmsadmin)
# --root            install into a tree under DIR instead of / (a test tree
#                   or an image being prepared); a missing default group is
#                   then skipped with a note
#
# Each copy is owned by root and the group, mode 0750: the server (user
# fmserver, group fmsadmin) reads and loads it, only root changes it, and no
# one else needs it. Every folder must already be there (the server's
# installer makes them) and lie inside the server's own folder, and an
# existing Stratovane.fmx must be a plain file: symbolic links are never
# followed. Nothing is written until every target passed these checks; each
# copy lands by rename, so the server never sees half a file. A file that is
# replaced is named with its checksum.
set -euo pipefail

PLUGIN_FILE=Stratovane.fmx
MODE=0750
FMS_BASE="opt/FileMaker/FileMaker Server"
CLARIS_BASE="opt/Claris/Server"

module="$(dirname -- "${BASH_SOURCE[0]}")/$PLUGIN_FILE"
server=""
root=/
under_root=0
group=fmsadmin
group_given=0
extras=()

die() {
  echo "install-fms.sh: $*" >&2
  exit 1
}

usage() {
  cat >&2 <<'EOF'
usage: install-fms.sh [--module FILE] [--server fms|claris] [--web-publishing] [--data-api]
                      [--group NAME] [--root DIR]
EOF
  exit 2
}

while (($#)); do
  case $1 in
    --module) (($# >= 2)) || usage; module=$2; shift 2 ;;
    --server) (($# >= 2)) || usage; server=$2; shift 2 ;;
    --web-publishing) extras+=(web); shift ;;
    --data-api) extras+=(api); shift ;;
    --group) (($# >= 2)) || usage; group=$2; group_given=1; shift 2 ;;
    --root) (($# >= 2)) || usage; root=$2; under_root=1; shift 2 ;;
    -h | --help) usage ;;
    *) echo "install-fms.sh: unknown option $1" >&2; usage ;;
  esac
done

# --- what to install -------------------------------------------------------

[[ -f $module ]] || die "no plug-in at $module (give it with --module FILE)"
[[ $(od -An -c -N4 -- "$module" | tr -d ' ') == 177ELF ]] || die "$module is not a Linux plug-in (no ELF header)"
case $(od -An -tu2 -j18 -N2 -- "$module" | tr -d ' ') in
  62) module_arch=x86_64 ;;
  183) module_arch=aarch64 ;;
  *) module_arch=unknown ;;
esac
# A server loads only its own architecture; a test tree or an image prepared
# for another machine may hold any.
if [[ $module_arch != "$(uname -m)" ]]; then
  ((under_root)) || die "$module is built for $module_arch; this machine is $(uname -m)"
  [[ $module_arch != unknown ]] || die "$module is built for no architecture a server runs on"
  echo "note: $module is built for $module_arch, not for this machine ($(uname -m)); installing into the tree under $root"
fi

# --- where -----------------------------------------------------------------

[[ -d $root ]] || die "no folder $root"
root=$(realpath -e -- "$root")
((under_root)) || ((EUID == 0)) || die "run as root (sudo): the server's folders belong to root and fmserver"

base_of() {
  case $1 in
    fms) echo "$FMS_BASE" ;;
    claris) echo "$CLARIS_BASE" ;;
    *) die "unknown server '$1': fms or claris" ;;
  esac
}

at_root() {
  if [[ $root == / ]]; then echo "/$1"; else echo "$root/$1"; fi
}

# Whether the resolved path $2 lies inside the resolved folder $1.
inside() {
  [[ $1 == / || $2 == "$1"/* ]]
}

if [[ -z $server ]]; then
  [[ -d $(at_root "$FMS_BASE") ]] && server=fms
  if [[ -d $(at_root "$CLARIS_BASE") ]]; then
    [[ -z $server ]] || die "both $(at_root "$FMS_BASE") and $(at_root "$CLARIS_BASE") are here: choose with --server fms or --server claris"
    server=claris
  fi
  [[ -n $server ]] || die "no FileMaker Server here: neither $(at_root "$FMS_BASE") nor $(at_root "$CLARIS_BASE") exists"
fi
base=$(at_root "$(base_of "$server")")
[[ -d $base ]] || die "no server folder $base"
base_real=$(realpath -e -- "$base")
inside "$root" "$base_real" || die "$base leads outside $root (to $base_real): not followed"

folders=()
if [[ $server == fms ]]; then
  folders+=("$base/Database Server/Extensions")
else
  folders+=("$base/Extensions")
fi
for extra in "${extras[@]+"${extras[@]}"}"; do
  [[ $server == fms ]] || die "no web publishing folders are known for Claris Server: install there by hand"
  case $extra in
    web) folders+=("$base/Web Publishing/publishing-engine/cwpc/Plugins") ;;
    api) folders+=("$base/Web Publishing/publishing-engine/wip/Plugins") ;;
  esac
done

# Every target is checked before anything is written.
for folder in "${folders[@]}"; do
  [[ -d $folder ]] || die "no folder $folder: is that part of the server installed?"
  real=$(realpath -e -- "$folder")
  inside "$base_real" "$real" || die "$folder leads outside $base (to $real): not followed"
  target=$folder/$PLUGIN_FILE
  [[ ! -L $target ]] || die "$target is a symbolic link: not followed; remove it first"
  [[ ! -e $target || -f $target ]] || die "$target is there but is not a plain file"
done

if getent group "$group" >/dev/null; then
  set_group=1
elif ((under_root && !group_given)); then
  set_group=0
  echo "note: no group $group on this machine; the copies keep the group they get (a test tree)"
else
  die "no group $group: is FileMaker Server installed? (its installer makes the group)"
fi

# --- install ---------------------------------------------------------------

describe() {
  printf '%s bytes, sha256 %s' "$(stat -c %s -- "$1")" "$(sha256sum -- "$1" | cut -d' ' -f1)"
}

temporary=""
trap '[[ -z $temporary ]] || rm -f -- "$temporary"' EXIT

for folder in "${folders[@]}"; do
  target=$folder/$PLUGIN_FILE
  temporary=$(mktemp -- "$folder/.$PLUGIN_FILE.XXXXXX")
  cp -- "$module" "$temporary"
  chmod "$MODE" -- "$temporary"
  if ((set_group)); then chgrp -- "$group" "$temporary"; fi
  if [[ ! -e $target ]]; then
    echo "installing $target"
  elif cmp -s -- "$module" "$target"; then
    echo "already installed: $target (the same file; owner and mode set again)"
  else
    echo "replacing $target ($(describe "$target")) with $module ($(describe "$module"))"
  fi
  mv -f -T -- "$temporary" "$target"
  temporary=""
done

cat <<EOF

Done. Next, in the Admin Console: Connectors > Plug-ins, enable Stratovane
for the FileMaker Script Engine$( ((${#folders[@]} > 1)) && echo " (and for Web Publishing or the Data API, where installed)").
If an older copy was loaded, restart FileMaker Server (or disable and enable
the plug-in there) so that the new file is used.
The server runs the plug-in as user fmserver (group $group): files it reads
or writes, and its log (Desktop/KVORA/SKYLOFT/LogFile.txt in the home folder
of fmserver), are that user's.
EOF
