#!/usr/bin/env bash
# Installs what building, running and testing Veridune needs on Debian 12, if it is missing:
# everything a build step, script or test calls, so that a minimal Debian 12 (debootstrap
# --variant=minbase, plus git) runs the README's commands (scripts/check-minimal-debian.sh).
# usage: scripts/install-deps.sh [--bench] [--package] [--minimal-debian]
# It also cross-builds libtsk and its container libraries for the Windows build
# (scripts/build-windows-tsk.sh, once, cached).
set -euo pipefail

packages=(
  cmake ninja-build g++ git pkg-config
  g++-mingw-w64-x86-64-posix
  wine64 wine xvfb xdotool x11-utils imagemagick fonts-wqy-microhei locales
  googletest libbenchmark-dev nlohmann-json3-dev libcli11-dev
  clang-14 libclang-rt-14-dev clang-format-14
  libssl-dev python3 python3-pefile unzip nsis-common
  e2fsprogs mount
  libtsk-dev sleuthkit dosfstools mtools ntfs-3g exfatprogs genisoimage fdisk
  ewf-tools qemu-utils
  openssl osslsigncode
  dpkg-dev make xz-utils bzip2
)
for option in "$@"; do
  case $option in
    # What bench/compare.sh times against (CI does not need these).
    --bench) packages+=(hyperfine yara time openssl ripgrep linux-perf) ;;
    # What scripts/package.sh and scripts/check-reproducible.sh use.
    --package) packages+=(dpkg-dev lintian diffoscope-minimal) ;;
    # What scripts/check-minimal-debian.sh uses.
    --minimal-debian) packages+=(debootstrap) ;;
    *) echo "install-deps.sh: unknown option $option" >&2; exit 2 ;;
  esac
done
if [[ "${VERIDUNE_EXTRA_PACKAGES:-}" != "" ]]; then
  read -r -a extra <<<"$VERIDUNE_EXTRA_PACKAGES"
  packages+=("${extra[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} > 0)); then
  echo "installing: ${missing[*]}" >&2
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

# Wine needs the glibc locale to open files with Chinese names.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf8$'; then
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi

# The Windows lister's libtsk and container libraries, cross-built once from Debian's sources
# (cached in /opt/veridune).
"$(dirname "$0")/build-windows-tsk.sh"
