#!/usr/bin/env bash
# Builds Quenbry and runs every test: the plain build, then ThreadSanitizer and
# AddressSanitizer+UBSan builds (separate folders), then the fuzz targets for a bounded time.
# Needs no sound card, display or network: Qt runs offscreen, audio renders to files and
# MIDI ports run on a JACK dummy server that this script starts and stops itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

jobs=$(nproc)
scratch=$(mktemp -d /tmp/quenbry-test.XXXXXX)
# Qt, FluidSynth and JACK write into HOME and the XDG folders; keep the user's untouched.
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" XDG_DATA_HOME="$scratch/data"
# The tests' own files (GoogleTest's temporary folder): a second run beside this one, or a test
# that crashed in an earlier run, cannot meet them.
export TEST_TMPDIR="$scratch/tmp"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$TEST_TMPDIR"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
export JACK_NO_START_SERVER=1
export JACK_DEFAULT_SERVER="quenbry-test-$$"
export QUENBRY_SOUNDFONT_FOR_TESTS=/usr/share/sounds/sf2/TimGM6mb.sf2
# FluidSynth loads SoundFont samples on OpenMP threads; one is enough for the tests' small
# renders, and ThreadSanitizer cannot see how libgomp hands the memory over.
export OMP_NUM_THREADS=1

jackd_pid=""
jackd_long_pid=""
pulse_pid=""
cleanup() {
  [[ -n $jackd_pid ]] && kill "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null
  [[ -n $jackd_long_pid ]] && kill "$jackd_long_pid" 2>/dev/null && wait "$jackd_long_pid" 2>/dev/null
  [[ -n $pulse_pid ]] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$scratch/jackd.log" 2>&1 &
jackd_pid=$!
for _ in $(seq 50); do
  jack_lsp >/dev/null 2>&1 && break
  sleep 0.1
done
if jack_lsp >/dev/null 2>&1; then
  export QUENBRY_JACK_RUNNING=1
else
  echo "warning: the JACK dummy server did not start; port tests will be skipped" >&2
  cat "$scratch/jackd.log" >&2
fi
# A second one with the long period many setups use, for the test of where messages land in a
# cycle; the other tests use the first.
long_server="$JACK_DEFAULT_SERVER-1024"
jackd --no-realtime -n "$long_server" -d dummy -r 48000 -p 1024 >"$scratch/jackd-1024.log" 2>&1 &
jackd_long_pid=$!
for _ in $(seq 50); do
  JACK_DEFAULT_SERVER=$long_server jack_lsp >/dev/null 2>&1 && break
  sleep 0.1
done
if JACK_DEFAULT_SERVER=$long_server jack_lsp >/dev/null 2>&1; then
  export QUENBRY_JACK_SERVER_1024="$long_server"
else
  echo "warning: the second JACK dummy server did not start; its port test will be skipped" >&2
  cat "$scratch/jackd-1024.log" >&2
fi

# A PulseAudio server of the test's own, as this user, with one null sink and no real device:
# the synth output plays through FluidSynth's PulseAudio driver and a test records the sink.
mkdir -p "$XDG_RUNTIME_DIR/pulse"
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  --load="module-null-sink sink_name=quenbry_null rate=48000" \
  --load="module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse/native auth-anonymous=1" \
  >"$scratch/pulse.log" 2>&1 &
pulse_pid=$!
for _ in $(seq 50); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
if pactl info >/dev/null 2>&1; then
  export QUENBRY_PULSE_SINK=quenbry_null
else
  echo "warning: the PulseAudio server did not start; the sound server test will be skipped" >&2
  cat "$scratch/pulse.log" >&2
fi

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/sanitizers/tsan.supp"
export ASAN_OPTIONS="detect_leaks=1 abort_on_error=1 strict_string_checks=1 suppressions=$root/tests/sanitizers/asan.supp"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"

# After a failure: whether the servers the tests play to still run, and what they said, since
# the scratch folder with their logs goes when the command ends.
show_servers() {
  local pid log pid_log
  for pid_log in "$jackd_pid:jackd.log" "$jackd_long_pid:jackd-1024.log" "$pulse_pid:pulse.log"; do
    pid=${pid_log%%:*} log=${pid_log#*:}
    [[ -z $pid ]] && continue
    if kill -0 "$pid" 2>/dev/null; then echo "--- $log (running)"; else echo "--- $log (ended)"; fi
    tail -n 20 "$scratch/$log" || true
  done
}

# Each variant runs to its end even when a test fails, so the closing line counts them all.
run_variant() {
  local name=$1 sanitize=$2
  local build="$root/build/test-$name" plain
  plain=$([[ -z $sanitize ]] && echo ON || echo OFF)
  echo "=== $name build ==="
  # The GUI monkey and the slow real-time tests run in the plain build only: a sanitizer's
  # stalls are what they would measure there.
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENBRY_SANITIZE="$sanitize" \
        -DQUENBRY_BENCH="$plain" -DQUENBRY_WERROR=ON \
        -DQUENBRY_MONKEY_TEST="$plain" -DQUENBRY_REALTIME_TESTS="$plain" >/dev/null
  cmake --build "$build" -j"$jobs"
  echo "=== $name tests ==="
  local log="$scratch/ctest-$name.log" status=0
  (cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 300) | tee "$log" || status=$?
  local total failed skipped
  total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log")
  failed=$(sed -n 's/.* \([0-9]*\) tests\{0,1\} failed out of [0-9]*$/\1/p' "$log")
  skipped=$(grep -c '^[[:space:]]*[0-9]* - .* (Skipped)$' "$log" || true)
  if [[ -z $total || -z $failed ]]; then
    echo "ctest gave no summary for the $name build" >&2
    failed_variants+=("$name")
    return
  fi
  if (( status != 0 || failed != 0 )); then
    failed_variants+=("$name")
    show_servers
    # Named again at the very end: a CI log is often read from its tail.
    while IFS= read -r line; do
      failed_tests+=("$name: $line")
    done < <(sed -n '/^The following tests FAILED:/,/^[^[:space:]]/s/^[[:space:]]\{1,\}[0-9]\{1,\} - \(.*\)$/\1/p' "$log")
  fi
  total_passed=$((total_passed + total - failed - skipped))
  total_failed=$((total_failed + failed))
  total_skipped=$((total_skipped + skipped))
}
total_passed=0 total_failed=0 total_skipped=0
failed_variants=() failed_tests=()

echo "=== layers ==="
"$root/scripts/check-includes.sh"
echo "=== format ==="
"$root/scripts/check-format.sh"

run_variant plain ""
run_variant tsan thread
run_variant asan address

echo "=== fuzz (bounded) ==="
fuzz_build="$root/build/test-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUENBRY_GUI=OFF -DQUENBRY_TESTS=OFF -DQUENBRY_BENCH=OFF -DQUENBRY_FUZZ=ON >/dev/null
cmake --build "$fuzz_build" -j"$jobs"
"$root/fuzz/run-fuzzers.sh" "$fuzz_build" "${QUENBRY_FUZZ_SECONDS:-30}"

if (( ${#failed_variants[@]} > 0 )); then
  echo "failed in: ${failed_variants[*]}"
  for line in "${failed_tests[@]}"; do echo "  failed: $line"; done
else
  echo "all test variants passed"
fi
echo "quenbry: $total_passed passed, $total_failed failed, $total_skipped skipped"
(( ${#failed_variants[@]} == 0 ))
