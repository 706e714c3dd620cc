# Sourced: a fresh, pre-warmed Wine prefix (and Xvfb unless asked not to) for one run.
#   wine_session_start [--no-display]   then   wine_session_stop (also on EXIT)
# Chinese system (ANSI code page 936), no window manager, no crash dialog, CJK fonts.

wine_session_stop() {
  if [[ -n "${WINEPREFIX:-}" && -d "${WINEPREFIX}" ]]; then
    WINEPREFIX="$WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
  fi
  if [[ -n "${VERIDUNE_XVFB_PID:-}" ]]; then
    kill "$VERIDUNE_XVFB_PID" >/dev/null 2>&1 || true
    unset VERIDUNE_XVFB_PID
  fi
}

wine_session_start() {
  local here
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  export WINEPREFIX
  WINEPREFIX="$(mktemp -d /tmp/veridune-wine.XXXXXX)"
  export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=zh_CN.UTF-8
  trap wine_session_stop EXIT
  if [[ "${1:-}" != "--no-display" ]]; then
    local display=99
    while [[ -e "/tmp/.X${display}-lock" ]]; do display=$((display + 1)); done
    Xvfb ":${display}" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    VERIDUNE_XVFB_PID=$!
    export DISPLAY=":${display}"
    for _ in $(seq 50); do
      xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 && break
      sleep 0.1
    done
  else
    unset DISPLAY
  fi
  wineboot -i >/dev/null 2>&1
  local reg="$WINEPREFIX/veridune-ci.reg"
  { printf '\xff\xfe'; iconv -f utf-8 -t utf-16le "$here/wine-ci.reg.txt"; } >"$reg"
  wine regedit /S "$(winepath -w "$reg")" >/dev/null 2>&1
  # A persistent server, warmed with its output redirected, so that captured pipes never wait
  # for Wine's own background processes.
  wineserver -p >/dev/null 2>&1 || true
  wine cmd /c exit 0 </dev/null >/dev/null 2>&1
}
