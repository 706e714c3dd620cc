#!/usr/bin/env bash
# Takes the help page's screenshots for docs/: as it opens, and after a few seconds of
# scrolling. Needs the Windows build (cmake --preset windows && cmake --build --preset windows).
set -euo pipefail
cd "$(dirname "$0")/../../.."
host=build/windows/tests/ui/help/help_page_host.exe
out=${1:-docs}
mkdir -p "$out"
source scripts/wine-session.sh
set +e  # the session's start steps may answer non-zero on success
wine_session_start
set -e
# The stand-in window sits at 40,40; its frame under Wine is 486 x 253 pixels at 96 DPI.
shot() { import -window root -crop 486x253+40+40 +repage "$1"; }
wine "$host" --exit-after 12000 >/dev/null 2>&1 &
host_pid=$!
sleep 1.5
shot "$out/help-page.png"
sleep 7
shot "$out/help-page-scrolled.png"
wait "$host_pid"
wine_session_stop
