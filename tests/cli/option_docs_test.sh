#!/usr/bin/env bash
# Every option of veridune-cli --help is in the man page and in the bash completion, and
# neither names an option the program does not have.
# Usage: option_docs_test.sh CLI MAN_PAGE COMPLETION
set -euo pipefail
cli=$1 man_page=$2 completion=$3
options() { grep -oE -- '(^|[ ,\[(])--?[a-zA-Z0-9][a-zA-Z0-9-]*' | sed 's/^[ ,\[(]//' | sort -u; }
# The option column of --help: "  -j,--jobs INT ...".
from_help=$("$cli" --help | grep -E '^  -' | awk '{print $1}' | tr ',' '\n' | sort -u)
# The tags of the OPTIONS section: the line after each ".TP", "\-" read as "-".
from_man=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$man_page" | awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' |
  sed 's/\\-/-/g; s/"[^"]*"//g; s/\\f[BIR]//g' | options)
# The words offered for "-".
from_completion=$(tr '\n' ' ' <"$completion" | grep -oE "compgen -W '--[^']*'" |
  sed "s/^compgen -W //; s/'//g" | tr ' ' '\n' | grep -E '^-' | sort -u)
status=0
compare() {
  if [[ "$2" != "$from_help" ]]; then
    echo "the $1 differs from --help (< --help, > $1):"
    diff <(echo "$from_help") <(echo "$2") || true
    status=1
  fi
}
compare "man page" "$from_man"
compare completion "$from_completion"
((status == 0)) && echo "help, man page and completion name the same $(wc -l <<<"$from_help") options"
exit $status
