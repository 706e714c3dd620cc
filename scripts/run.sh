#!/usr/bin/env bash
# Runs Veridune on the given files and folders (default: a demo folder it writes).
#
# Where there is a display, the Windows program opens under Wine and scans the paths as names
# on its command line; close its window to end. Where there is none but a virtual display can
# be started, the window runs there, its picture is saved to build/run-window.png, and the
# command-line report follows. Elsewhere, or with VERIDUNE_RUN=cli, only the report is shown.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

if (($# == 0)); then
  scripts/make-demo.sh "$PWD/build/demo"
  set -- "$PWD/build/demo"
fi

cli_report() {
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)" --target veridune-cli >/dev/null
  build/release/cli/veridune-cli "$@" || true  # 1 means "found", which is no failure here
}

# A Wine prefix kept between runs: a Chinese system, no window manager, CJK fonts.
source scripts/wine-session.sh
prepare_wine() {
  wine_prefix_use "$PWD/build/wine-run"
  if [[ ! -f "$WINEPREFIX/.veridune-ready" ]]; then
    echo "preparing Wine (once)..." >&2
    rm -rf "$WINEPREFIX"
    wine_prefix_make
    touch "$WINEPREFIX/.veridune-ready"
  fi
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$(nproc)" --target veridune >/dev/null
  windows_paths=()
  for path in "$@"; do windows_paths+=("$(winepath -w "$(realpath -m "$path")")"); done
}

display_works() { [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; }

if [[ "${VERIDUNE_RUN:-}" != cli ]] && display_works; then
  prepare_wine "$@"
  wine build/windows/ui/veridune.exe "${windows_paths[@]}" >/dev/null 2>&1
  WINEPREFIX="$WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
elif [[ "${VERIDUNE_RUN:-}" != cli ]] && command -v Xvfb >/dev/null; then
  xvfb_start 1024x768
  trap 'WINEPREFIX="${WINEPREFIX:-}" wineserver -k >/dev/null 2>&1 || true; xvfb_stop' EXIT
  prepare_wine "$@"
  wine build/windows/ui/veridune.exe "${windows_paths[@]}" >/dev/null 2>&1 &
  # The scan of a few files is over long before the picture is taken.
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Veridune' >/dev/null 2>&1 && break
    sleep 0.2
  done
  sleep 3
  window=$(xdotool search --onlyvisible --name '^Veridune' | head -1)
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage build/run-window.png
  echo "The window (on a virtual display): build/run-window.png"
  echo
  cli_report "$@"
else
  cli_report "$@"
fi
