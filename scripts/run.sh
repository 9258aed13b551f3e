#!/usr/bin/env bash
# Builds Quenbry (the window, build/release/shell/quenbry, and the terminal player,
# build/release/player/quenbry-play) and starts the window on its built-in synthesizer
# (MPU401_OUTPUT=synth unless set).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENBRY_TESTS=OFF -DQUENBRY_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target quenbry quenbry-play
export MPU401_OUTPUT=${MPU401_OUTPUT:-synth}
exec "$build/shell/quenbry" "$@"
