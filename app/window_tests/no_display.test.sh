#!/usr/bin/env bash
# Without a display the program writes exactly one line, "Error: " and the
# reason, to standard error, and still exits with status 0.
#   no_display.test.sh <quorvane program>
set -uo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  "$program" >"$work/out" 2>"$work/err" </dev/null
status=$?

failed=0
if [ "$status" -ne 0 ]; then echo "exit status $status, not 0" >&2; failed=1; fi
lines=$(wc -l <"$work/err")
if [ "$lines" -ne 1 ]; then echo "standard error has $lines lines, not 1:" >&2; cat "$work/err" >&2; failed=1; fi
if ! head -n 1 "$work/err" | grep -q '^Error: .'; then echo "no \"Error: \" line:" >&2; cat "$work/err" >&2; failed=1; fi
if [ -s "$work/out" ]; then echo "standard output is not empty:" >&2; cat "$work/out" >&2; failed=1; fi
[ "$failed" -eq 0 ] && echo "no display: $(cat "$work/err")"
exit "$failed"
