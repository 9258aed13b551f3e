#!/usr/bin/env bash
# Runs the GUI monkey on a virtual X display of its own with a window manager, so that the window
# is placed, framed, focused and exposed as on a desktop. Exit 77 (skipped) without Xvfb.
#   run_monkey.sh MONKEY_PROGRAM
set -uo pipefail
monkey=$1
if ! command -v Xvfb >/dev/null; then
  echo "gui monkey: Xvfb is not installed; skipped (scripts/install-deps.sh installs it)"
  exit 77
fi
scratch=$(mktemp -d /tmp/quenbry-monkey-display.XXXXXX)
xvfb_pid="" wm_pid=""
cleanup() {
  [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# -displayfd: the server picks a free display number and writes it once it accepts clients.
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s $scratch/display ]] && break
  sleep 0.1
done
exec 3>&-
if [[ ! -s $scratch/display ]]; then
  echo "gui monkey: Xvfb did not start"
  cat "$scratch/xvfb.log"
  exit 1
fi
export DISPLAY=":$(head -n1 "$scratch/display")"
export QT_QPA_PLATFORM=xcb
if command -v openbox >/dev/null; then
  openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
  wm_pid=$!
  sleep 0.5
else
  echo "gui monkey: openbox is not installed; running without a window manager"
fi
"$monkey"
