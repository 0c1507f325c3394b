#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each briefly from its seed corpus.
# ORVEL_FUZZ_SECONDS sets the time per target (default 20).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/env.sh"
bash "$root/scripts/setup.sh"
# Instrumented like the sanitizer suite, so sized like it.
if [ -z "$ORVEL_JOBS_GIVEN" ]; then ORVEL_JOBS="$(orvel_jobs "$ORVEL_SANITIZE_JOB_MB")"; fi

build="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVEL_FUZZ=ON -DORVEL_BUILD_TESTS=OFF -DORVEL_BUILD_BENCHMARKS=OFF >/dev/null
if [ ! -d "$build/fuzzers" ]; then
  echo "fuzz-smoke: no fuzz targets"
  exit 0
fi
cmake --build "$build" --parallel "$ORVEL_JOBS" --target orvel_fuzzers

seconds="${ORVEL_FUZZ_SECONDS:-20}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for spec in "$build"/fuzzers/*.txt; do
  binary="$(sed -n 1p "$spec")"
  corpus="$(sed -n 2p "$spec")"
  rss_limit="$(sed -n 3p "$spec")"
  read -r -a options <<<"$(sed -n 4p "$spec")"
  work="$(mktemp -d)"
  # Run on a copy so the committed seeds never change.
  if [ -d "$corpus" ]; then cp -r "$corpus"/. "$work"/; fi
  echo "fuzz-smoke: $(basename "$binary") for ${seconds}s"
  "$binary" -max_total_time="$seconds" -rss_limit_mb="${rss_limit:-2048}" -timeout=10 -print_final_stats=0 "${options[@]}" "$work" \
    >"$work.log" 2>&1 || { tail -n 60 "$work.log"; rm -rf "$work" "$work.log"; exit 1; }
  rm -rf "$work" "$work.log"
done
