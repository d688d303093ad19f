#!/bin/sh
# Every bound operation is named in the backend's doc, in backticks: usage: <generator> <doc>
set -eu
generator=$1
doc=$2
missing=0
for name in $("$generator" --operations); do
  if ! grep -q "\`$name[(\`]" "$doc"; then
    echo "$doc does not name the bound operation $name (as \`$name\` or \`$name(...)\`)" >&2
    missing=1
  fi
done
exit $missing
