#!/usr/bin/env bash
# quorvane.exe on a machine without the WebView2 runtime (Wine has none), its
# bootstrapper download pointed at 127.0.0.1:<port>: first a server there that
# answers every path 404, then nothing listening. Either way the program must
# end with exit status 0 and exactly one "Error: " line on standard error,
# which says the runtime is missing and why.
#   runtime_missing.test.sh <runner> <program.exe> <port> <fake server command...>
# <runner> is wine64 or a wrapper of it (cmake/toolchains/wine-run).
# The fake server prints a first line on standard output once it listens.
set -euo pipefail
wine=$1
program=$2
port=$3
shift 3

work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Wine's own diagnostics would be lines on standard error too.
export WINEDEBUG=-all

failures=0
check_run() {
  local name=$1 must_name=$2
  local status=0
  "$wine" "$program" >"$work/$name.out" 2>"$work/$name.err" || status=$?
  tr -d '\r' <"$work/$name.err" >"$work/$name.err.lf"
  local errors
  errors=$(grep -c '^Error: ' "$work/$name.err.lf" || true)
  if [ "$status" -ne 0 ]; then
    echo "$name: exit status $status, not 0" >&2
    failures=$((failures + 1))
  fi
  if [ "$errors" -ne 1 ]; then
    echo "$name: $errors lines begin with \"Error: \", not 1; standard error was:" >&2
    cat "$work/$name.err.lf" >&2
    failures=$((failures + 1))
    return
  fi
  local line
  line=$(grep '^Error: ' "$work/$name.err.lf")
  for expected in "WebView2 runtime" "$must_name"; do
    if [[ "$line" != *"$expected"* ]]; then
      echo "$name: the error line does not say \"$expected\": $line" >&2
      failures=$((failures + 1))
    fi
  done
  echo "$name: $line"
}

if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "port $port is in use: the test needs it for its fake download server" >&2
  exit 1
fi

# A server that answers 404: the download fails with that status.
mkfifo "$work/server.out"
"$@" >"$work/server.out" 2>"$work/server.err" &
server=$!
exec 4<"$work/server.out"
# Its first line says it listens: read waits for it, or for the end of a
# server that failed to start.
if ! IFS= read -r _ <&4; then
  echo "the fake server did not start:" >&2
  cat "$work/server.err" >&2
  exit 1
fi
check_run answered-404 "404"

kill "$server"
wait "$server" 2>/dev/null || true
server=""

# Nothing listening: the download fails to connect.
check_run closed-port "could not be downloaded"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "runtime missing: reported and exit status 0, both ways"
