#!/usr/bin/env bash
# Checks what Windows will see in quorvane.exe's resources. With a built
# program, reads the resources linked into it back out of its .rsrc section;
# without one, compiles the resource script with mingw-w64's windres and reads
# the compiled resources back.
#   resources.test.sh <windres> <work directory> [quorvane.exe]
set -euo pipefail
windres=$1
work=$2
program=${3:-}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mkdir -p "$work"

if [ -n "$program" ]; then
  # windres reads a linked program's resource section like an object's.
  "$windres" --input-format=coff -i "$program" -O rc >"$work/quorvane.decompiled.rc"
else
  # No mingw C compiler needed; the host's preprocessor is enough for a script
  # without includes.
  (cd "$here" && "$windres" --preprocessor=cpp -i quorvane.rc -O coff -o "$work/quorvane_res.o")
  (cd "$here" && "$windres" --preprocessor=cpp -i quorvane.rc -O res -o "$work/quorvane.res")
  "$windres" -i "$work/quorvane.res" -O rc >"$work/quorvane.decompiled.rc"
fi

failures=0
expect() {
  if ! grep -qF -- "$1" "$work/quorvane.decompiled.rc"; then
    echo "missing from the compiled resources: $1" >&2
    failures=$((failures + 1))
  fi
}

expect 'FILEVERSION 1, 0, 0, 0'
expect 'BLOCK "000004b0"'
expect 'VALUE "CompanyName", "quorvane"'
expect 'VALUE "FileDescription", "quorvane"'
expect 'VALUE "ProductName", "quorvane"'
expect 'VALUE "ProductVersion", "1.0.0"'
expect 'VALUE "Translation", 0x0, 1200'
expect '1 24 /* RT_MANIFEST */'
expect 'name=""quorvane"" version=""1.0.0.0"" processorArchitecture=""*""'
expect 'name=""Microsoft.Windows.Common-Controls"" version=""6.0.0.0""'
expect '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}'
expect '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}'
expect '{1f676c76-80e1-4239-95bb-83d0f6d0da78}'
expect '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'
expect '>true</dpiAware>'
expect '>permonitorv2,system</dpiAwareness>'
expect 'level=""asInvoker"" uiAccess=""false""'
expect '0, 1, 6,'  # one icon group of six images
for dimension in '\000\000' '\200\200' '\100\100' '\060\060' '\040\040' '\020\020'; do
  expect "\"$dimension\\000\\000\", 1, 32,"  # 256 (as 0), 128, 64, 48, 32, 16 at 32 bits
done

# Each image is stored as PNG: its data in the .ico starts with the PNG signature.
ico="$here/icons/quorvane.ico"
for entry in 0 1 2 3 4 5; do
  offset=$(od -An -tu4 -j $((6 + 16 * entry + 12)) -N4 "$ico" | tr -d ' ')
  signature=$(od -An -tx1 -j "$offset" -N8 "$ico" | tr -d ' \n')
  if [ "$signature" != "89504e470d0a1a0a" ]; then
    echo "icon image $entry is not stored as PNG (starts $signature)" >&2
    failures=$((failures + 1))
  fi
done

if [ -n "$program" ]; then
  # The icon images themselves, byte for byte: each image of the .ico is an
  # RT_ICON in the program's resource section.
  objcopy="${windres%windres}objcopy"
  "$objcopy" -O binary --only-section=.rsrc "$program" "$work/rsrc.bin"
  od -An -tx1 -v "$work/rsrc.bin" | tr -d ' \n' >"$work/rsrc.hex"
  for entry in 0 1 2 3 4 5; do
    size=$(od -An -tu4 -j $((6 + 16 * entry + 8)) -N4 "$ico" | tr -d ' ')
    offset=$(od -An -tu4 -j $((6 + 16 * entry + 12)) -N4 "$ico" | tr -d ' ')
    image=$(od -An -tx1 -v -j "$offset" -N "$size" "$ico" | tr -d ' \n')
    if ! grep -qF "$image" "$work/rsrc.hex"; then
      echo "icon image $entry is not in the program as the .ico holds it" >&2
      failures=$((failures + 1))
    fi
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "windows resources: ${program:+read back from $program and }checked"
