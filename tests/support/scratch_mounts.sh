# Sourced by the test scripts that make mounts, after setting emulator (empty for a native
# CLI): a scratch folder $work whose mounts (each added to mounted) are undone, newest first,
# and which is removed on exit; fail MESSAGE; native PATH, the path as the CLI under test takes
# it (its Windows form under an emulator).
work=$(mktemp -d)
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" 2>/dev/null || true; done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }
native() { if [[ -n "$emulator" ]]; then winepath -w "$1"; else echo "$1"; fi; }
