#!/usr/bin/env bash
# scripts/scan-secrets on small trees made here: a clean run passes; a cookie planted in a log,
# in a binary file or as UTF-16LE text fails and names the file without printing the cookie;
# a missing expected output fails rather than passing on nothing.
set -uo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
scan="$repo/scripts/scan-secrets"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A needle from the shared list, and a cookie built around it at run time so
# that no file of the repository holds a planted cookie.
needle="$(grep -v '^#' "$repo/tests/secrets/test_cookies.txt" | grep -m1 .)"
cookie="sid=${needle}-self-test-$$"

failures=0
check() {  # name, expected exit status, tree, extra scanner arguments...
  local name="$1" expected="$2" tree="$3"
  shift 3
  local output status
  output="$("$scan" --root "$tree" "$@" 2>&1)"
  status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAIL $name: exit $status, expected $expected"
    printf '%s\n' "$output" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
  if grep -qF -e "$needle" <<<"$output"; then
    echo "FAIL $name: the scanner printed the cookie"
    failures=$((failures + 1))
  fi
  LAST_OUTPUT="$output"
}

# A tree shaped like a finished run: three ctest logs, the browser tests' log
# and a screenshot, the window test's store with a protected cookie.
clean_tree() {
  local tree="$1"
  for preset in ci asan tsan; do
    mkdir -p "$tree/build/$preset/Testing/Temporary"
    printf 'Start testing\n1/1 Test: backend.Ok\nTest Passed.\n' \
      >"$tree/build/$preset/Testing/Temporary/LastTest.log"
  done
  mkdir -p "$tree/artifacts/e2e" "$tree/artifacts/window/worker-flow-data/storage"
  printf 'TAP version 13\nok 1 - adds an account\n' >"$tree/artifacts/e2e/node-test.log"
  printf '\x89PNG\r\n\x1a\n\x00\x00binary' >"$tree/artifacts/e2e/01-empty-light.png"
  # WebKit keeps local storage values as UTF-16LE in SQLite.
  printf 'SQLite format 3\x00' >"$tree/artifacts/window/worker-flow-data/storage/local.db"
  printf 'q\0v\0-\0e\0n\0c\0001\0:\0A\0B\0' >>"$tree/artifacts/window/worker-flow-data/storage/local.db"
}

utf16() {
  local text="$1" i
  for ((i = 0; i < ${#text}; i++)); do printf '%s\0' "${text:i:1}"; done
}

clean_tree "$work/clean"
check "clean tree" 0 "$work/clean"

clean_tree "$work/log"
printf 'GET /info Cookie: %s\n' "$cookie" >>"$work/log/build/asan/Testing/Temporary/LastTest.log"
check "cookie in a ctest log" 1 "$work/log"
if ! grep -q 'build/asan/Testing/Temporary/LastTest.log' <<<"$LAST_OUTPUT"; then
  echo "FAIL cookie in a ctest log: the file is not named"
  failures=$((failures + 1))
fi

clean_tree "$work/binary"
{ printf '\x00\x01\xff'; printf '%s' "$cookie"; printf '\x00\xfe'; } >"$work/binary/artifacts/e2e/02-dialog.png"
check "cookie inside a binary file" 1 "$work/binary"

clean_tree "$work/wide"
utf16 "$cookie" >>"$work/wide/artifacts/window/worker-flow-data/storage/local.db"
check "cookie as UTF-16LE in the page store" 1 "$work/wide"

clean_tree "$work/e2elog"
printf 'not ok 3 - output held %s\n' "$cookie" >>"$work/e2elog/artifacts/e2e/node-test.log"
check "cookie in the browser tests' log" 1 "$work/e2elog"

clean_tree "$work/nolog"
rm "$work/nolog/build/tsan/Testing/Temporary/LastTest.log"
check "a configuration's log is missing" 1 "$work/nolog"
check "the same tree without that configuration" 0 "$work/nolog" --presets "ci asan"

clean_tree "$work/noe2e"
rm -r "$work/noe2e/artifacts/e2e"
check "browser tests' log missing" 1 "$work/noe2e"
check "browser tests not run" 0 "$work/noe2e" --no-e2e

clean_tree "$work/plain"
rm -r "$work/plain/artifacts/window/worker-flow-data"
mkdir -p "$work/plain/artifacts/window/worker-flow-data"
printf 'no protected cookie here\n' >"$work/plain/artifacts/window/worker-flow-data/local.db"
check "store without a protected cookie" 1 "$work/plain"
check "window tests not run" 0 "$work/plain" --no-window

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "scan-secrets self-test: all checks passed"
