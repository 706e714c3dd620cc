#!/usr/bin/env bash
# Cross-builds The Sleuth Kit's library for the Windows lister (fs_lister/ in the windows
# presets): libtsk static, the C/C++ library alone, with mingw-w64 (x86_64-w64-mingw32, posix
# threads, as cmake/mingw-w64-x86_64.cmake), from Debian's source package of the very version
# of libtsk-dev installed, so that both listers read disks with the same TSK. Without libewf,
# libvhdi, libvmdk, afflib and zlib: the Windows lister opens raw and split raw images.
# Cached: nothing is done when PREFIX holds a build of that version (its stamp file). The
# source is fetched with apt's lists and cache in a folder of their own, the system's apt
# sources untouched (Debian's mirror, deb-src). About a minute on four cores.
# usage: scripts/build-windows-tsk.sh [PREFIX]   (default: /opt/veridune/mingw-w64-tsk, which
# the windows presets look in: VERIDUNE_WINDOWS_TSK)
set -euo pipefail
prefix=${1:-/opt/veridune/mingw-w64-tsk}
host=x86_64-w64-mingw32
version=$(dpkg-query -W -f='${source:Version}' libtsk-dev)
stamp=$prefix/veridune-tsk-version
if [[ -f $prefix/lib/libtsk.a && -f $stamp && $(cat "$stamp") == "$version" ]]; then
  exit 0
fi
sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)

started=$(date +%s)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. /etc/os-release
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/source"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat >"$work/apt/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian $VERSION_CODENAME main
deb-src [signed-by=$keyring] http://deb.debian.org/debian $VERSION_CODENAME-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $VERSION_CODENAME-security main
EOF
apt_options=(-qq -o "Dir::Etc::SourceList=$work/apt/sources.list"
  -o Dir::Etc::SourceParts=/nonexistent -o "Dir::State::Lists=$work/apt/lists"
  -o "Dir::Cache=$work/apt/cache" -o Debug::NoLocking=1 -o "APT::Sandbox::User=$(id -un)")
echo "build-windows-tsk: sleuthkit $version for $host into $prefix" >&2
apt-get "${apt_options[@]}" update
(cd "$work/source" && apt-get "${apt_options[@]}" source --download-only "sleuthkit=$version")
# apt checked the files against the mirror's signed lists; dpkg-source has no keyring for the
# maintainer's own signature and would only warn.
dpkg-source -x "$work/source/sleuthkit_${version#*:}.dsc" "$work/sleuthkit" >/dev/null 2>&1

mkdir "$work/build"
cd "$work/build"
# No debug information, and no build folder in what is compiled: the package presets'
# programs are the same bytes from any folder. regex is for fiwalk alone, which is not built.
flags="-O2 -ffile-prefix-map=$work/="
"$work/sleuthkit/configure" --host=$host CC=$host-gcc-posix CXX=$host-g++-posix \
  CFLAGS="$flags" CXXFLAGS="$flags" --prefix="$prefix" --disable-shared --enable-static \
  --disable-java --disable-cppunit --without-afflib --without-zlib --without-libewf \
  --without-libvhdi --without-libvmdk ac_cv_search_regexec="none required" >configure.log 2>&1 ||
  { tail -20 configure.log >&2; exit 1; }
make -C tsk -j "${VERIDUNE_JOBS:-4}" >make.log 2>&1 || { tail -30 make.log >&2; exit 1; }
"${sudo_cmd[@]}" rm -rf "$prefix"
{ "${sudo_cmd[@]}" make -C tsk install && "${sudo_cmd[@]}" make install-nobase_includeHEADERS; } \
  >install.log 2>&1 || { tail -20 install.log >&2; exit 1; }
echo "$version" | "${sudo_cmd[@]}" tee "$stamp" >/dev/null
echo "build-windows-tsk: done in $(($(date +%s) - started)) s" >&2
