#!/usr/bin/env bash
# Cross-builds The Sleuth Kit's library for the Windows lister (fs_lister/ in the windows
# presets): libtsk static, the C/C++ library alone, with the containers' libraries it reads E01,
# VHD and VMDK through (libewf, libvhdi, libvmdk, and zlib for compressed E01), with mingw-w64
# (x86_64-w64-mingw32, posix threads, as cmake/mingw-w64-x86_64.cmake), each from Debian's
# source package of the very version installed for Linux's libtsk, so that both listers read
# disks with the same code. Cached: nothing is done when PREFIX holds a build of those
# versions (its stamp file). The sources are fetched with apt's lists and cache in a folder of
# their own, the system's apt sources untouched (Debian's mirror, deb-src). About four minutes
# on four cores, once.
# usage: scripts/build-windows-tsk.sh [PREFIX]   (default: /opt/veridune/mingw-w64-tsk, which
# the windows presets look in: VERIDUNE_WINDOWS_TSK)
set -euo pipefail
prefix=${1:-/opt/veridune/mingw-w64-tsk}
host=x86_64-w64-mingw32
jobs=${VERIDUNE_JOBS:-4}
# Source package=the binary package (Debian 12's names) whose source version is built.
sources=(zlib=zlib1g libewf=libewf2 libvhdi=libvhdi1 libvmdk=libvmdk1 sleuthkit=libtsk-dev)
wanted=()
for pair in "${sources[@]}"; do
  wanted+=("${pair%%=*}=$(dpkg-query -W -f='${source:Version}' "${pair#*=}")")
done
stamp=$prefix/veridune-tsk-versions
if [[ -f $prefix/lib/libtsk.a && -f $stamp && $(cat "$stamp") == "${wanted[*]}" ]]; then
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
echo "build-windows-tsk: ${wanted[*]} for $host into $prefix" >&2
apt-get "${apt_options[@]}" update
(cd "$work/source" && apt-get "${apt_options[@]}" source --download-only "${wanted[@]}")
for source in "${wanted[@]}"; do
  name=${source%%=*} version=${source#*=}
  # apt checked the files against the mirror's signed lists; dpkg-source has no keyring for
  # the maintainer's own signature and would only warn.
  dpkg-source -x "$work/source/${name}_${version#*:}.dsc" "$work/$name" >/dev/null 2>&1
done

# Everything is staged in one folder, where each library finds those before it.
stage=$work/stage
mkdir -p "$stage/lib" "$stage/include" "$work/shim"
# No debug information, and no build folder in what is compiled: the package presets'
# programs are the same bytes from any folder.
flags="-O2 -ffile-prefix-map=$work/="
log() { "$@" >>"$work/build.log" 2>&1 || { tail -30 "$work/build.log" >&2; exit 1; }; }

(cd "$work/zlib" &&
  log env CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib CFLAGS="$flags" \
    ./configure --static --prefix="$stage" &&
  log make -j "$jobs" libz.a && cp libz.a "$stage/lib/" && cp zlib.h zconf.h "$stage/include/")

# libyal's libraries name a few Windows headers in capitals, which mingw-w64's are not.
for header in Synchapi Processthreadsapi Threadpoolapiset; do
  echo "#include <${header,,}.h>" >"$work/shim/$header.h"
done
# Built in their source folders (their generated headers are found only there); Debian's
# patches leave the autotools' files older than their inputs, which must not be remade.
no_autotools=(ACLOCAL=: AUTOCONF=: AUTOHEADER=: AUTOMAKE=:)
for name in libewf libvhdi libvmdk; do
  (cd "$work/$name" &&
    log ./configure --host=$host CC=$host-gcc-posix CFLAGS="$flags" \
      CPPFLAGS="-I$stage/include -I$work/shim" LDFLAGS="-L$stage/lib" --prefix="$stage" \
      --disable-shared --enable-static --enable-winapi --disable-nls --disable-python \
      --without-libfuse --without-openssl --without-bzip2 --with-zlib="$stage" &&
    log make -j "$jobs" "${no_autotools[@]}" && log make "${no_autotools[@]}" install)
done

# TSK apart from its source: no host pkg-config (its sqlite3 is TSK's own), no regex (for
# fiwalk alone, which is not built).
mkdir "$work/tsk-build" "$work/no-pkg-config"
(cd "$work/tsk-build" &&
  log "$work/sleuthkit/configure" --host=$host CC=$host-gcc-posix CXX=$host-g++-posix \
    CFLAGS="$flags" CXXFLAGS="$flags" CPPFLAGS="-I$stage/include" LDFLAGS="-L$stage/lib" \
    LIBS=-lrpcrt4 PKG_CONFIG_LIBDIR="$work/no-pkg-config" PKG_CONFIG_PATH= \
    --prefix="$stage" --disable-shared --enable-static --disable-java --disable-cppunit \
    --without-afflib --with-zlib="$stage" --with-libewf="$stage" --with-libvhdi="$stage" \
    --with-libvmdk="$stage" ac_cv_search_regexec="none required" &&
  log make -C tsk -j "$jobs" && log make -C tsk install && log make install-nobase_includeHEADERS)
for library in ewf vhdi vmdk; do
  grep -q "^#define HAVE_LIB${library^^} 1" "$work/tsk-build/tsk/tsk_config.h" ||
    { echo "build-windows-tsk: libtsk was configured without lib$library" >&2; exit 1; }
done

"${sudo_cmd[@]}" rm -rf "$prefix"
"${sudo_cmd[@]}" mkdir -p "$prefix"
"${sudo_cmd[@]}" cp -a "$stage/lib" "$stage/include" "$prefix/"
echo "${wanted[*]}" | "${sudo_cmd[@]}" tee "$stamp" >/dev/null
echo "build-windows-tsk: done in $(($(date +%s) - started)) s" >&2
