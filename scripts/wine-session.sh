# Sourced: Wine and a virtual display as every script and test of ours sets them up.
#   wine_session_start [--no-display]   then   wine_session_stop (also on EXIT, before the
#       caller's own trap): a fresh, pre-warmed prefix in /tmp (and Xvfb unless asked not to)
#       for one run
#   wine_prefix_use DIR; wine_prefix_make; wine_server_warm:   the pieces, for a prefix of
#       one's own (scripts/run.sh keeps one between runs; the zip test unpacks into one)
#   xvfb_start [WIDTHxHEIGHT]   then   xvfb_stop:   a virtual display on a free number
#       (status 1, with a message, when Xvfb gives none)
# Chinese system (ANSI code page 936), no window manager, no crash dialog, CJK fonts.

# The environment every Wine process of ours runs in, with its prefix at DIR.
wine_prefix_use() {
  export WINEPREFIX="$1" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    LC_ALL=zh_CN.UTF-8
}

# Makes the prefix of wine_prefix_use: Wine's own setup, then our registry settings.
wine_prefix_make() {
  local here reg
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  reg="$WINEPREFIX/veridune-ci.reg"
  { printf '\xff\xfe'; iconv -f utf-8 -t utf-16le "$here/wine-ci.reg.txt"; } >"$reg"
  wine regedit /S "$(winepath -w "$reg")" >/dev/null 2>&1
}

# A persistent server, warmed with its output redirected, so that captured pipes never wait
# for Wine's own background processes.
wine_server_warm() {
  wineserver -p >/dev/null 2>&1 || true
  wine cmd /c exit 0 </dev/null >/dev/null 2>&1
}

# Xvfb picks the number itself (-displayfd): a lock file in /tmp says nothing of a display
# of another root or container, which shares the abstract socket of the same number.
xvfb_start() {
  local number_file number
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${1:-1280x800}x24" -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  VERIDUNE_XVFB_PID=$!
  for _ in $(seq 100); do
    [[ -s "$number_file" ]] && break
    kill -0 "$VERIDUNE_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  number=$(tr -d '[:space:]' <"$number_file")
  rm -f "$number_file"
  if [[ ! "$number" =~ ^[0-9]+$ ]]; then
    echo "xvfb_start: Xvfb gave no display number (is it installed, and can it start here?)" >&2
    xvfb_stop
    return 1
  fi
  export DISPLAY=":$number"
  for _ in $(seq 50); do
    xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 && break
    sleep 0.1
  done
}

xvfb_stop() {
  if [[ -n "${VERIDUNE_XVFB_PID:-}" ]]; then
    kill "$VERIDUNE_XVFB_PID" >/dev/null 2>&1 || true
    unset VERIDUNE_XVFB_PID
  fi
}

wine_session_stop() {
  if [[ -n "${WINEPREFIX:-}" && -d "${WINEPREFIX}" ]]; then
    WINEPREFIX="$WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
  fi
  xvfb_stop
}

# Runs wine_session_stop on exit, before what the caller had set for the exit already.
wine_session_stop_on_exit() {
  local previous=""
  _wine_session_trap_command() { previous=${3:-}; }
  eval "_wine_session_trap_command $(trap -p EXIT)"
  unset -f _wine_session_trap_command
  case "$previous" in
    wine_session_stop | "wine_session_stop; "*) ;;
    "") trap wine_session_stop EXIT ;;
    *) trap "wine_session_stop; $previous" EXIT ;;
  esac
}

wine_session_start() {
  wine_prefix_use "$(mktemp -d /tmp/veridune-wine.XXXXXX)"
  wine_session_stop_on_exit
  if [[ "${1:-}" != "--no-display" ]]; then
    xvfb_start || return 1
  else
    unset DISPLAY
  fi
  wine_prefix_make
  wine_server_warm
}
