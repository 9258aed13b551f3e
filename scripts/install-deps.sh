#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when they are missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev fonts-dejavu-core
  # libjack-jackd2-dev on the same line as libfluidsynth-dev, or apt picks the older JACK headers.
  libfluidsynth-dev libjack-jackd2-dev timgm6mb-soundfont
  librtmidi-dev libasound2-dev jackd2
  # A sound server for the synth output's test: the server, and parec to record its null sink.
  pulseaudio pulseaudio-utils
  # The synthesizer plays on the sound server through a stream of its own.
  libpulse-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  xvfb xauth
  # The test command validates the desktop entry and the AppStream metadata.
  desktop-file-utils appstream
  # The GUI monkey's window manager on the virtual display.
  openbox
  # The dialogs read the window manager's name and set their window type on Qt's X connection.
  libxcb1-dev
)

missing=()
for p in "${packages[@]}"; do
  [[ $p == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing Debian packages: ${missing[*]}"
sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
