#!/usr/bin/env bash
# Makes the downloads in dist/ from a clean checkout:
#   veridune-VERSION-windows-x64.zip   the window and the CLI for Windows (scripts/make-windows-zip.sh)
#   veridune-cli_VERSION_amd64.deb     the CLI for Debian 12, with its man page and bash completion
#   SHA256SUMS                         of both
# The same commit gives the same bytes wherever and whenever it is built
# (scripts/check-reproducible.sh): SOURCE_DATE_EPOCH is the time of the last commit, the
# binaries hold no build folder and no link time, and the archives are ordered and dated.
# VERIDUNE_ALLOW_DIRTY=1 packages uncommitted changes too (for trying the script only).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --package

if [[ -n "$(git status --porcelain)" && "${VERIDUNE_ALLOW_DIRTY:-}" != 1 ]]; then
  echo "package.sh: the checkout has uncommitted changes; packages are made from commits" >&2
  git status --short >&2
  exit 2
fi
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
umask 022
jobs=$(nproc)
rm -rf dist build/package-linux build/package-windows build/package
mkdir -p dist build/package

echo "== the CLI for Linux"
# Debian's own build flags: hardening (PIE, bind-now, fortify, stack protector), no debug info.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g DEB_CFLAGS_MAINT_STRIP=-g
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  CFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" cmake --preset package-linux >/dev/null
cmake --build --preset package-linux -j "$jobs" --target veridune-cli veridune-fs-lister
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/package-linux/CMakeCache.txt)

echo "== veridune-cli_${version}_amd64.deb"
deb=build/package/deb
root=$deb/debian/veridune-cli
mkdir -p "$deb/debian"
cp packaging/debian/control "$deb/debian/control"
DESTDIR="$PWD/$root" cmake --install build/package-linux --prefix /usr --strip >/dev/null
cat >"$deb/debian/changelog" <<CHANGELOG
veridune ($version) unstable; urgency=medium

  * Release $version.

 -- $(sed -n 's/^Maintainer: //p' packaging/debian/control)  $(date -R -d "@$SOURCE_DATE_EPOCH")
CHANGELOG
doc=$root/usr/share/doc/veridune-cli
install -D -m 0644 packaging/debian/copyright "$doc/copyright"
gzip -9n <"$deb/debian/changelog" >"$doc/changelog.gz"
gzip -9n "$root/usr/share/man/man1/veridune-cli.1"
mkdir -p "$root/DEBIAN"
(cd "$deb" && dpkg-shlibdeps -Tdebian/veridune-cli.substvars debian/veridune-cli/usr/bin/veridune-cli \
  debian/veridune-cli/usr/lib/veridune/veridune-fs-lister &&
  dpkg-gencontrol -pveridune-cli -Tdebian/veridune-cli.substvars -Pdebian/veridune-cli)
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root/usr/bin/veridune-cli" "$root/usr/lib/veridune/veridune-fs-lister"
find "$root" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +
dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$root" \
  "dist/veridune-cli_${version}_amd64.deb" >/dev/null
echo "lintian:"
lintian --fail-on error --tag-display-limit 0 "dist/veridune-cli_${version}_amd64.deb" | sed 's/^/  /'

echo "== the window and the CLI for Windows"
cmake --preset package-windows >/dev/null
cmake --build --preset package-windows -j "$jobs" --target veridune veridune-cli veridune-fs-lister
scripts/make-windows-zip.sh "$version" build/package-windows/ui/veridune.exe \
  build/package-windows/cli/veridune-cli.exe build/package-windows/fs_lister/veridune-fs-lister.exe \
  "dist/veridune-${version}-windows-x64.zip"

(cd dist && sha256sum "veridune-${version}-windows-x64.zip" "veridune-cli_${version}_amd64.deb" >SHA256SUMS)
echo "== dist/"
cat dist/SHA256SUMS
