#!/usr/bin/env bash
# Installs the build into a scratch root and checks what lands there: exactly
# the program, its desktop entry, its AppStream metadata and its icon in every
# hicolor size, each named after the application id, each PNG of the size its
# folder says, the entry and the metadata valid and pointing at each other and
# at the installed program.
#   install_layout.test.sh <cmake program> <build directory> <application id> <project version>
set -uo pipefail
cmake=$1
build=$2
id=$3
version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root

if ! DESTDIR=$root "$cmake" --install "$build" --prefix /usr >"$work/install.log" 2>&1; then
  echo "cmake --install failed:" >&2; cat "$work/install.log" >&2; exit 1
fi

failed=0
fail() { echo "$*" >&2; failed=1; }

sizes=(16 24 32 48 64 128 256)
expected=(
  usr/bin/quorvane
  "usr/share/applications/$id.desktop"
  "usr/share/metainfo/$id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$id.svg"
)
for size in "${sizes[@]}"; do expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png"); done

# Nothing more and nothing less: a test program or a developer tool must not ship.
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort) \
  >"$work/diff" || { fail "installed files differ from the expected ones (< expected, > installed):"; cat "$work/diff" >&2; }

# PNG: the width and height are the big-endian words at bytes 16 and 20.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'; }
for size in "${sizes[@]}"; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$png" ] || continue
  got=$(png_size "$png")
  [ "$got" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done
svg=$root/usr/share/icons/hicolor/scalable/apps/$id.svg
[ -f "$svg" ] && ! grep -q '<svg' "$svg" && fail "the scalable icon is not an SVG"

desktop=$root/usr/share/applications/$id.desktop
metainfo=$root/usr/share/metainfo/$id.metainfo.xml
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" >"$work/desktop.log" 2>&1 ||
    { fail "desktop-file-validate:"; cat "$work/desktop.log" >&2; }
  entry() { sed -n "s/^$1=//p" "$desktop"; }
  [ "$(entry Icon)" = "$id" ] || fail "the desktop entry's Icon is '$(entry Icon)', not '$id'"
  exec_program=$(entry Exec | cut -d' ' -f1)
  [ -x "$root/usr/bin/$exec_program" ] || fail "the desktop entry's Exec '$exec_program' is not an installed program"
fi
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net "$metainfo" >"$work/metainfo.log" 2>&1 ||
    { fail "appstreamcli validate:"; cat "$work/metainfo.log" >&2; }
  tag() { sed -n "s|.*<$1[^>]*>\(.*\)</$1>.*|\1|p" "$metainfo"; }
  [ "$(tag id)" = "$id" ] || fail "the metadata's id is '$(tag id)', not '$id'"
  [ "$(tag launchable)" = "$id.desktop" ] || fail "the metadata launches '$(tag launchable)', not '$id.desktop'"
  [ -x "$root/usr/bin/$(tag binary)" ] || fail "the metadata's binary '$(tag binary)' is not an installed program"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata has no release $version"
fi

[ "$failed" -eq 0 ] && echo "install layout: ${#expected[@]} files as expected, entry and metadata valid"
exit "$failed"
