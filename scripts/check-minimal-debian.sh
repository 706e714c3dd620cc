#!/usr/bin/env bash
# The README's two commands on a minimal Debian 12, and the Debian package on a fresh one.
#
#   scripts/check-minimal-debian.sh [--deb FILE] [WORK_FOLDER]    as root
#                                          default WORK_FOLDER: build/minimal-debian
#
# 1. debootstrap --variant=minbase bookworm (plus git) into WORK_FOLDER/base, from the mirror of
#    this machine's apt sources.
# 2. In a copy of it, from a clean clone of the last commit: scripts/test.sh, then
#    scripts/run.sh (no display: the window on a virtual one and the CLI's report), then
#    scripts/package.sh.
# 3. In another fresh copy: apt-get install of the .deb made in 2, then veridune-cli --version,
#    man veridune-cli and a scan of the demo folder.
# Slow (everything is built from nothing: 10 minutes on two quiet cores with the packages in this
# machine's apt cache, much longer where they are downloaded or the machine is busy), so it is
# run by hand before a release, not by scripts/test.sh. Logs: WORK_FOLDER/*.log. Exit status 0
# when every step passed. This machine's apt cache is lent to the roots to spare downloads.
# --deb FILE: only step 3, with that package. A base made before (WORK_FOLDER/base with its
# .veridune-complete mark) is used again.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ $(id -u) -ne 0 ]]; then
  echo "check-minimal-debian.sh: needs root (debootstrap, chroot, mounts)" >&2
  exit 2
fi
scripts/install-deps.sh --minimal-debian
repo=$PWD
deb=
if [[ "${1:-}" == --deb ]]; then
  deb=$(realpath "$2")
  shift 2
fi
work=$(realpath -m "${1:-build/minimal-debian}")
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
mirror=${mirror:-http://deb.debian.org/debian}

# Every mount below work, deepest first; nothing is removed while anything is still mounted.
unmount_all() {
  local target
  while read -r target; do umount -l "$target" 2>/dev/null || true; done < <(
    findmnt -rn -o TARGET | awk -v w="$work/" 'index($0, w) == 1' | sort -r)
  if findmnt -rn -o TARGET | awk -v w="$work/" 'index($0, w) == 1' | grep -q .; then
    echo "check-minimal-debian.sh: mounts below $work remain; remove them by hand" >&2
    return 1
  fi
}
trap unmount_all EXIT
unmount_all
[[ -f "$work/base/.veridune-complete" ]] || rm -rf --one-file-system "$work/base"
rm -rf --one-file-system "$work/readme-root" "$work/package-root"
mkdir -p "$work/debootstrap-cache"

# /tmp stays the root's own folder, as in an installed Debian 12 (no tmpfs there): under Wine
# the one-file-system test tells a tmpfs from the tree around it only when that tree is in
# /tmp on the root file system.
prepare_root() {
  local root=$1
  cp -a "$work/base" "$root"
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --rbind /dev "$root/dev"
  mount --make-rslave "$root/dev"
  mount --bind /var/cache/apt/archives "$root/var/cache/apt/archives"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
}
in_root() {
  local root=$1
  shift
  env -i HOME=/root TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    chroot "$root" /bin/bash -c "$*"
}
step() { echo "== $* ($(date -u +%H:%M:%S))"; }

if [[ ! -f "$work/base/.veridune-complete" ]]; then
  step "debootstrap --variant=minbase --include=git bookworm from $mirror"
  debootstrap --variant=minbase --include=git --cache-dir="$work/debootstrap-cache" bookworm \
    "$work/base" "$mirror" >"$work/debootstrap.log" 2>&1 || { tail -20 "$work/debootstrap.log"; exit 1; }
  touch "$work/base/.veridune-complete"
fi

status=0
if [[ -z "$deb" ]]; then
readme=$work/readme-root
prepare_root "$readme"
git clone -q --no-local "$repo" "$readme/root/veridune"
step "scripts/test.sh in a clean clone (log: $work/test.log)"
if in_root "$readme" 'cd /root/veridune && scripts/test.sh' >"$work/test.log" 2>&1; then
  echo "passed: $(grep -E 'tests passed' "$work/test.log" | tr '\n' ';')"
else
  echo "FAILED: scripts/test.sh"; tail -30 "$work/test.log"; status=1
fi
step "scripts/run.sh (log: $work/run.log)"
if in_root "$readme" 'cd /root/veridune && scripts/run.sh' >"$work/run.log" 2>&1; then
  grep -E '^Examined|window' "$work/run.log" | sed 's/^/  /'
else
  echo "FAILED: scripts/run.sh"; tail -30 "$work/run.log"; status=1
fi
step "scripts/package.sh (log: $work/package.log)"
if in_root "$readme" 'cd /root/veridune && scripts/package.sh' >"$work/package.log" 2>&1; then
  sed -n '/^== dist/,$p' "$work/package.log" | sed 's/^/  /'
else
  echo "FAILED: scripts/package.sh"; tail -30 "$work/package.log"; exit 1
fi
deb=$(ls "$readme"/root/veridune/dist/veridune-cli_*_amd64.deb)
fi

step "$(basename "$deb") in a fresh root (log: $work/deb.log)"
package=$work/package-root
prepare_root "$package"
cp "$deb" "$package/root/veridune-cli.deb"
cp scripts/make-demo.sh "$package/root/"
# The demo is made of Wine's programs, which that root does not have: those of this machine.
mkdir -p "$package/root/demo-programs"
for name in winver.exe notepad.exe write.exe whoami.exe version.dll hostname.exe; do
  cp "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/$name" "$package/root/demo-programs/"
done
if in_root "$package" 'set -e
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends man-db ./root/veridune-cli.deb >/dev/null
  echo "\$ veridune-cli --version"; veridune-cli --version
  echo "\$ man veridune-cli | head -8"; MANWIDTH=80 man veridune-cli 2>/dev/null | head -8
  /root/make-demo.sh /root/demo /root/demo-programs
  echo "\$ veridune-cli /root/demo"; rc=0; veridune-cli /root/demo || rc=$?
  echo "exit status $rc"; test $rc = 1' >"$work/deb.log" 2>&1; then
  sed 's/^/  /' "$work/deb.log"
else
  echo "FAILED: the .deb"; tail -30 "$work/deb.log"; status=1
fi
((status == 0)) && echo "minimal Debian 12: every step passed"
exit $status
