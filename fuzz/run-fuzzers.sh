#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time on a copy of its seed corpus.
# Usage: fuzz/run-fuzzers.sh BUILD_DIR SECONDS
# Prints each target's execution count; exits non-zero when a target finds a crash, a leak or a
# timeout (the reproducer is kept in the build folder under fuzz-artifacts/).
set -euo pipefail
if [[ $# -ne 2 ]]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/quenbry-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

status=0
found=0
for fuzzer in "$build"/fuzz/*_fuzzer; do
  [[ -x $fuzzer ]] || continue
  found=1
  name=$(basename "$fuzzer")
  seeds="$here/corpus/${name%_fuzzer}"
  corpus="$work/$name"
  mkdir -p "$corpus"
  [[ -d $seeds ]] && cp "$seeds"/* "$corpus"/
  log="$work/$name.log"
  set +e
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$artifacts/$name-" "$corpus" >"$log" 2>&1
  result=$?
  set -e
  runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' || true)
  echo "$name: ${runs:-?} executions in ${seconds}s"
  if [[ $result -ne 0 ]]; then
    echo "$name: failed (exit $result); the end of its log:" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done
if [[ $found -eq 0 ]]; then
  echo "no fuzz targets in $build/fuzz" >&2
  exit 1
fi
exit $status
