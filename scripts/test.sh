#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
#   scripts/test.sh              optimised build with debug info, in build/release; then lists the
#                                program's functions that only tests call (scripts/test_only_callers.py)
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer, in build/asan
#   scripts/test.sh --thread     ThreadSanitizer over the threaded painting tests only, in build/tsan,
#                                against a pool library built instrumented (scripts/tbb-tsan.sh)
# After the mode, one of these runs a part only (.ci/run overlaps them):
#   --build-only                 build, run nothing
#   --no-journeys / --journeys   the optimised build's tests without the journeys / the journeys only
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/env.sh"

mode=release
if [ "${1:-}" = "--sanitize" ]; then
  mode=asan
  shift
  if [ -z "$ORVEL_JOBS_GIVEN" ]; then ORVEL_JOBS="$(orvel_jobs "$ORVEL_SANITIZE_JOB_MB")"; fi
fi

if [ "${1:-}" = "--thread" ]; then
  mode=tsan
  shift
fi
part=all
tests_of_targets=()
case "${1:-}" in
  --build-only) part=build; shift ;;
  --no-journeys) part=no-journeys; shift ;;
  --journeys) part=journeys; shift ;;
esac

bash "$root/scripts/setup.sh"

if [ "$mode" = tsan ]; then
  if [ -z "$ORVEL_JOBS_GIVEN" ]; then ORVEL_JOBS="$(orvel_jobs "$ORVEL_SANITIZE_JOB_MB")"; fi
  build="$root/build/tsan"
  # The scripted stroke tests (core_paint_stroke) and the paint brush worker's own (core_tool):
  # the targets whose tests start threads of their own; the rest gains nothing here.
  targets=(core_paint_stroke_tests core_tool_tests)
  tbb_dir="$(bash "$root/scripts/tbb-tsan.sh")"
  # Line tables only: reports keep files and lines, and the tree stays a fraction of the size.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DORVEL_SANITIZE=thread -DORVEL_BUILD_BENCHMARKS=OFF -DTBB_DIR="$tbb_dir" >/dev/null
  echo "test: tsan build of ${targets[*]} with $ORVEL_JOBS jobs"
  cmake --build "$build" --parallel "$ORVEL_JOBS" --target "${targets[@]}"
  if [ "$part" = build ]; then exit 0; fi
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp}"
  # One process per test through ctest, the longest first from the kept times: in fixed shards the
  # dab loop's minutes-long tests fell to one or two shards, which ran long after the others ended.
  labels="${targets[*]/%_tests/}"
  tests_of_targets=(-L "^(${labels// /|})\$")
else
  build="$root/build/$mode"
  args=(-S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  if [ "$mode" = asan ]; then
    args+=("${ORVEL_ASAN_CMAKE_ARGS[@]}")
  fi
  cmake "${args[@]}" >/dev/null
  echo "test: $mode build and tests with $ORVEL_JOBS jobs"
  cmake --build "$build" --parallel "$ORVEL_JOBS"
  if [ "$part" = build ]; then exit 0; fi
  if [ "$mode" = release ] && [ "$part" != journeys ]; then
    # Functions of the program that only tests call: read from the optimised build's objects.
    python3 "$root/scripts/test_only_callers.py" "$build"
  fi
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
tests=(ctest --test-dir "$build" --output-on-failure --parallel "$ORVEL_JOBS" --no-tests=error)
# CTest starts the longest tests first when it knows their times from an earlier run: the times
# are kept outside the clone, as the compiler cache is, so a fresh clone's first run has them.
costs="$ORVEL_TEST_TIMES_DIR/$mode.txt"
mkdir -p "$build/Testing/Temporary" "$ORVEL_TEST_TIMES_DIR"
if [ -f "$costs" ] && [ ! -f "$build/Testing/Temporary/CTestCostData.txt" ]; then
  cp "$costs" "$build/Testing/Temporary/CTestCostData.txt"
fi
keep_costs() { cp "$build/Testing/Temporary/CTestCostData.txt" "$costs" 2>/dev/null || true; }
trap keep_costs EXIT
# A test that fails is run once more, alone: the window tests start real programs on a machine
# the other tests load, and the sanitizers' runtimes can fail in the GL driver at exit. Both
# runs' output stays in the log; a test that fails twice fails the run.
run_tests() {
  if "${tests[@]}" "$@"; then return 0; fi
  echo "test: the failed tests once more, one at a time:"
  ctest --test-dir "$build" --output-on-failure --rerun-failed --parallel 1 --no-tests=error
}
if [ $# -eq 0 ] && [ "$mode" = release ]; then
  # The journeys drive the real program at a person's pace, a few side by side: they run after
  # the rest, so that no other test loads the machine under them (a window on a loaded machine
  # can look still before it has read its input).
  if [ "$part" != journeys ]; then run_tests -LE '^journey$'; fi
  if [ "$part" != no-journeys ]; then run_tests -L '^journey$'; fi
else
  run_tests "${tests_of_targets[@]}" "$@"
fi
