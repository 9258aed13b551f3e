#!/usr/bin/env bash
# Fails when a file includes a header of a layer above its own. The build refuses most such
# includes already (a library's include folder reaches only what it links); this also catches one
# that a wrong link in CMake would let through. Headers are included as "folder/file.h".
set -euo pipefail
cd "$(dirname "$0")/.."

# What each folder may include besides itself; tests/, bench/ and fuzz/ sit above everything.
git ls-files '*.cpp' '*.h' | xargs grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' |
  awk -F: '
    BEGIN {
      allowed["midi"] = ""
      allowed["protocol"] = ""
      allowed["smf"] = ""
      allowed["platform"] = ""
      allowed["mpu"] = "platform protocol midi"
      allowed["device"] = "platform protocol midi"
      allowed["outputs"] = "device platform protocol midi"
      allowed["live"] = "mpu platform protocol midi"
      allowed["inputs"] = "outputs device live mpu platform protocol midi"
      allowed["song"] = "smf midi"
      allowed["sequencer"] = "song mpu platform protocol midi"
      allowed["panel"] = "live mpu platform midi sequencer"
      allowed["assembly"] = "live outputs device sequencer song mpu platform protocol midi"
      allowed["player"] = "assembly live outputs device sequencer song mpu platform protocol midi"
      allowed["shell"] = "inputs panel assembly live outputs device sequencer song mpu platform protocol midi"
    }
    {
      split($1, path, "/"); from = path[1]
      if (!(from in allowed)) next
      match($0, /"[a-z_]+\//); to = substr($0, RSTART + 1, RLENGTH - 2)
      if (to == from || !(to in allowed)) next
      if (index(" " allowed[from] " ", " " to " ") == 0) {
        printf "%s:%s: %s/ may not include %s/\n", $1, $2, from, to > "/dev/stderr"
        bad = 1
      }
    }
    END { exit bad }'
