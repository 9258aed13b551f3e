#!/usr/bin/env bash
# Builds Quenbry (the window, build/release/shell/quenbry, and the terminal player,
# build/release/player/quenbry-play) and starts the window. It plays on the output chosen in
# Options > MIDI Output (the built-in synthesizer at first), unless MPU401_OUTPUT is set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENBRY_TESTS=OFF -DQUENBRY_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target quenbry quenbry-play
exec "$build/shell/quenbry" "$@"
