#!/usr/bin/env bash
# Builds the tree from clean (no compiler cache) and prints the ten heaviest translation
# units by peak memory and by compile time, then the totals. Fails when a unit passes
# 1 GB of peak memory or 60 s of compile time (CPU time: wall time under parallel load
# measures the neighbours).
#   scripts/build-cost.sh              optimised build with debug info, in build/cost
#   scripts/build-cost.sh --sanitize   the sanitizer build's flags, in build/cost-asan
# Target names after the options limit the build to them (and what they need).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/env.sh"

mode=release
build="$root/build/cost"
args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  mode=asan
  build="$root/build/cost-asan"
  args=("${ORVEL_ASAN_CMAKE_ARGS[@]}")
  if [ -z "$ORVEL_JOBS_GIVEN" ]; then ORVEL_JOBS="$(orvel_jobs "$ORVEL_SANITIZE_JOB_MB")"; fi
  shift
fi
targets=()
for target in "$@"; do targets+=(--target "$target"); done
limit_mb=1024
limit_s=60

bash "$root/scripts/setup.sh"
rm -rf "$build"
mkdir -p "$build"
log="$build/unit-cost.txt"
: >"$log"
# Every compile goes through this in place of ccache: one line per unit, "seconds cpu KB source".
launcher="$build/measure-unit"
cat >"$launcher" <<WRAPPER
#!/usr/bin/env bash
source=""
previous=""
for arg in "\$@"; do
  if [ "\$previous" = "-c" ]; then source="\$arg"; fi
  previous="\$arg"
done
exec /usr/bin/time -a -o "$log" -f "%e %U %S %M \${source#$root/}" "\$@"
WRAPPER
chmod +x "$launcher"

cmake -S "$root" -B "$build" -G Ninja "${args[@]}" -DCCACHE_PROGRAM="$launcher" >/dev/null
started=$(date +%s)
cmake --build "$build" --parallel "$ORVEL_JOBS" "${targets[@]}" >/dev/null
wall=$(( $(date +%s) - started ))

# Columns: peak MB, CPU s, wall s, unit.
table="$(awk '$1 ~ /^[0-9.]+$/ && NF >= 5 {
  printf "%8.0f %8.1f %8.1f  %s\n", $4 / 1024, $2 + $3, $1, $5 }' "$log")"
echo "build-cost: $mode build, $ORVEL_JOBS jobs, clean, no compiler cache"
echo
echo "Heaviest by peak memory:"
echo "    peak MB    CPU s   wall s  unit"
sort -k1,1nr <<<"$table" | sed -n 1,10p
echo
echo "Heaviest by compile time:"
echo "    peak MB    CPU s   wall s  unit"
sort -k2,2nr <<<"$table" | sed -n 1,10p
echo
awk -v wall="$wall" '{ n++; cpu += $2; if ($1 > peak) peak = $1 }
  END { printf "Total: %d units, %.0f s of compile CPU time, build wall time %d s, largest peak %.0f MB\n",
        n, cpu, wall, peak }' <<<"$table"

over="$(awk -v mb="$limit_mb" -v s="$limit_s" '$1 > mb || $2 > s' <<<"$table")"
if [ -n "$over" ]; then
  echo
  echo "Units above ${limit_mb} MB or ${limit_s} s:"
  echo "$over"
  exit 1
fi
