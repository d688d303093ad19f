#!/usr/bin/env bash
# The configure-time check of the platform base address, as a table: which
# addresses a release build refuses, and that other builds keep the sandbox's.
#   platform_address.test.sh <cmake program>
set -uo pipefail
cmake=$1
check="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/platform_address.cmake"

# release  address  expected (accept / refuse)
cases=(
  "ON|https://platform.example.com|accept"
  "ON|https://platform.example.com:8443|accept"
  "ON|http://platform.example.com|refuse"
  "ON|http://127.0.0.1:18480|refuse"
  "ON|https://127.0.0.1:18480|refuse"
  "ON|https://127.1.2.3|refuse"
  "ON|https://localhost:18480|refuse"
  "ON|https://LOCALHOST|refuse"
  "ON|https://app.localhost|refuse"
  "ON|https://0.0.0.0:443|refuse"
  "ON|https://127.example.com|accept"
  "ON|https://localhost.example.com|accept"
  "ON|ftp://platform.example.com|refuse"
  "ON|HTTPS://platform.example.com|refuse"
  "ON|https://|refuse"
  "ON|https://platform.example.com/|refuse"
  "ON|https://platform.example.com/api|refuse"
  "ON|https://user@platform.example.com|refuse"
  "ON|https://platform.example.com?x=1|refuse"
  "ON| https://platform.example.com|refuse"
  "ON|platform.example.com|refuse"
  "ON||refuse"
  "OFF|http://127.0.0.1:18480|accept"
  "OFF|https://127.0.0.1:18480|accept"
  "OFF|https://platform.example.com|accept"
)

failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r release address expected <<<"$entry"
  if "$cmake" -DADDRESS="$address" -DRELEASE="$release" -P "$check" >/dev/null 2>&1; then
    got=accept
  else
    got=refuse
  fi
  if [ "$got" != "$expected" ]; then
    echo "release=$release '$address': $got, expected $expected" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "platform address: ${#cases[@]} cases as expected"
exit "$failed"
