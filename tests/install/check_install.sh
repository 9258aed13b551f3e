#!/usr/bin/env bash
# Installs the build tree into a scratch prefix as the README's Install section does, checks that
# every file lands where the desktop looks for it, and validates the desktop entry and the
# AppStream metadata with the freedesktop tools.
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/quenbry-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

expected=(
  bin/quenbry
  bin/quenbry-play
  share/quenbry/quenbry.hlp
  share/applications/quenbry.desktop
  share/metainfo/org.quenbry.quenbry.metainfo.xml
  share/icons/hicolor/scalable/apps/quenbry.svg
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/quenbry.png")
done
status=0
for file in "${expected[@]}"; do
  if [[ ! -s $prefix/$file ]]; then
    echo "missing after install: $file" >&2
    status=1
  fi
done
for program in bin/quenbry bin/quenbry-play; do
  [[ -x $prefix/$program ]] || { echo "not executable: $program" >&2; status=1; }
done
# Each PNG is the size its folder names.
for size in 16 22 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/quenbry.png
  [[ -s $png ]] || continue
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  if [[ $width != "$size" || $height != "$size" ]]; then
    echo "icon ${size}x${size} is ${width}x${height}" >&2
    status=1
  fi
done

desktop-file-validate "$prefix/share/applications/quenbry.desktop" || status=1
appstreamcli validate --no-net "$prefix/share/metainfo/org.quenbry.quenbry.metainfo.xml" || status=1
exit $status
