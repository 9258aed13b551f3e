#!/usr/bin/env bash
# Renders the main window, a song playing and its keys lit, into the README's picture. Runs the
# real program stack on Qt's offscreen platform, so it needs no display and makes no sound.
#
#   scripts/render-window-picture.sh [--tool PATH] [OUTPUT]
#
# Without --tool it builds quenbry-screenshot in build/dev first (configure that folder as the
# README says). OUTPUT defaults to docs/quenbry-window.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=""
if [[ ${1:-} == --tool ]]; then
  tool=$2
  shift 2
fi
output=${1:-$root/docs/quenbry-window.png}
if [[ -z $tool ]]; then
  cmake --build "$root/build/dev" --target quenbry-screenshot >/dev/null
  tool=$root/build/dev/tools/quenbry-screenshot
fi
mkdir -p "$(dirname "$output")"
QT_QPA_PLATFORM=offscreen "$tool" "$output"
# A PNG file starts with these eight bytes.
if [[ $(head -c 8 "$output" | od -An -tx1 | tr -d ' \n') != 89504e470d0a1a0a ]]; then
  echo "render-window-picture: $output is not a PNG file" >&2
  exit 1
fi
