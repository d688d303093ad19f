#!/usr/bin/env bash
# `quorvane --version` writes "quorvane <version>" and nothing else, exits 0,
# and opens no window: without a display it would otherwise say "Error: ".
#   version.test.sh <quorvane program> <project version>
set -uo pipefail
program=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  "$program" --version >"$work/out" 2>"$work/err" </dev/null
status=$?

failed=0
if [ "$status" -ne 0 ]; then echo "exit status $status, not 0" >&2; failed=1; fi
if [ "$(cat "$work/out")" != "quorvane $version" ]; then
  echo "standard output is not \"quorvane $version\":" >&2; cat "$work/out" >&2; failed=1
fi
if [ "$(wc -l <"$work/out")" -ne 1 ]; then echo "standard output is not one line" >&2; failed=1; fi
if [ -s "$work/err" ]; then echo "standard error is not empty:" >&2; cat "$work/err" >&2; failed=1; fi
# Nothing kept: the version is answered before the data folder is touched.
if [ -e "$work/data" ]; then echo "the data folder was created" >&2; failed=1; fi
[ "$failed" -eq 0 ] && echo "version: $(cat "$work/out")"
exit "$failed"
