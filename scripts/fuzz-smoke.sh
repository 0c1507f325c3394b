#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each briefly from its seed corpus.
# ORVEL_FUZZ_SECONDS sets the time per target (default 20); --build-only builds and runs nothing.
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
if [ "${1:-}" = "--build-only" ]; then exit 0; fi

seconds="${ORVEL_FUZZ_SECONDS:-20}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Targets run side by side, as many as the memory holds at libFuzzer's default limit: run
# one after another they cost a CI run five minutes of one busy core.
parallel="$(orvel_jobs 2048)"
if [ -n "$ORVEL_JOBS_GIVEN" ] && [ "$ORVEL_JOBS_GIVEN" -lt "$parallel" ]; then parallel="$ORVEL_JOBS_GIVEN"; fi
results="$(mktemp -d)"
trap 'rm -rf "$results"' EXIT

run_target() {
  local spec="$1" binary corpus rss_limit name work options
  binary="$(sed -n 1p "$spec")"
  corpus="$(sed -n 2p "$spec")"
  rss_limit="$(sed -n 3p "$spec")"
  read -r -a options <<<"$(sed -n 4p "$spec")"
  name="$(basename "$binary")"
  work="$(mktemp -d)"
  # Run on a copy so the committed seeds never change.
  if [ -d "$corpus" ]; then cp -r "$corpus"/. "$work"/; fi
  if "$binary" -max_total_time="$seconds" -rss_limit_mb="${rss_limit:-2048}" -timeout=10 -print_final_stats=0 \
      "${options[@]}" "$work" >"$results/$name.log" 2>&1; then
    rm -f "$results/$name.log"
  else
    mv "$results/$name.log" "$results/$name.failed"
  fi
  rm -rf "$work"
}

running=0
for spec in "$build"/fuzzers/*.txt; do
  echo "fuzz-smoke: $(basename "$(sed -n 1p "$spec")") for ${seconds}s"
  run_target "$spec" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then wait -n || true; running=$((running - 1)); fi
done
wait
failed=0
for log in "$results"/*.failed; do
  [ -e "$log" ] || continue
  echo "fuzz-smoke: $(basename "$log" .failed) failed:"
  tail -n 60 "$log"
  failed=1
done
exit "$failed"
