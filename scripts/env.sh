# Shared build environment for the scripts: ccache (keyed on paths relative to the clone, so
# that every clone of the project reuses the same objects) and the tests' last times, outside the clone.
root="${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
export ORVEL_TEST_TIMES_DIR="${ORVEL_TEST_TIMES_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/orvel-test-times}"
export ORVEL_DEPS_DIR="${ORVEL_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/orvel-deps}"

# Parallel jobs: no more than the cores, and no more than the memory that is free now can
# hold at the heaviest translation unit's peak (scripts/build-cost.sh measures it; every
# unit is kept under 1 GB). ORVEL_JOBS, when set, wins.
#   orvel_jobs MB   prints the job count for units peaking at MB megabytes
orvel_jobs() {
  local per_job_mb="$1" cores avail_kb by_memory
  cores="$(nproc)"
  avail_kb="$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || true)"
  by_memory="$cores"
  if [ -n "$avail_kb" ]; then by_memory=$(( avail_kb / 1024 / per_job_mb )); fi
  if [ "$by_memory" -lt 1 ]; then by_memory=1; fi
  if [ "$by_memory" -lt "$cores" ]; then echo "$by_memory"; else echo "$cores"; fi
}
# The optimised build's heaviest unit, and the sanitizer build's (instrumented code at -O1
# takes more).
ORVEL_JOB_MB="${ORVEL_JOB_MB:-1024}"
ORVEL_SANITIZE_JOB_MB="${ORVEL_SANITIZE_JOB_MB:-1536}"
ORVEL_JOBS_GIVEN="${ORVEL_JOBS:-}"
ORVEL_JOBS="${ORVEL_JOBS:-$(orvel_jobs "$ORVEL_JOB_MB")}"

# The sanitizer build's configuration (scripts/test.sh --sanitize, scripts/build-cost.sh
# --sanitize): -O1 keeps the checked tests quick, line tables keep the reports' files and lines.
# Its tests run in shards of a few cases per process: a checked process takes about a second
# to start and to look for leaks at its end, more than most cases run.
ORVEL_ASAN_CMAKE_ARGS=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DORVEL_SANITIZE=address,undefined
                       -DORVEL_BUILD_BENCHMARKS=OFF -DORVEL_TESTS_PER_SHARD=6)
