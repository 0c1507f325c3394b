#!/usr/bin/env bash
# Builds the benchmark programs, runs each comparison side by side in one process and prints one
# table of speed ratios: the peer's time over ours (above 1: we are faster). Medians of
# ORVEL_BENCH_REPETITIONS runs (default 3); ORVEL_JOBS sets the build parallelism;
# ORVEL_BENCH_ONLY=<program> runs only that program's rows. Rows whose peer is "-" have no
# peer: their own time is shown against an absolute goal.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/env.sh"
bash "$root/scripts/setup.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# target | program under the build folder | our benchmark | the peer's benchmark | goal [| counter]
# With a counter (such as peak_MiB) the row compares that counter instead of the time. The
# "times" column says what is compared: wall time, or the CPU time of all the process's threads
# for benchmarks that measure it (MeasureProcessCPUTime); each goal says on which threads.
import="dedadida_bench|dedadida/dedadida_bench"
comparisons=(
  "mathlib_bench|libs/mathlib/mathlib_bench|BM_BlendLayers/2|BM_TwoLayerFloor|>= 0.7 (Multiply; one thread)"
  "mathlib_bench|libs/mathlib/mathlib_bench|BM_BlendLayers/4|BM_TwoLayerFloor|>= 0.7 (Overlay; one thread)"
  "mathlib_bench|libs/mathlib/mathlib_bench|BM_BlendLayers/7|BM_TwoLayerFloor|>= 0.7 (ColorDodge; one thread)"
  "mathlib_bench|libs/mathlib/mathlib_bench|BM_BlendLayers/8|BM_TwoLayerFloor|>= 0.7 (ColorBurn; one thread)"
  "mathlib_bench|libs/mathlib/mathlib_bench|BM_BlendLayers/10|BM_TwoLayerFloor|>= 0.7 (SoftLight; one thread)"
  "mathlib_bench|libs/mathlib/mathlib_bench|BM_BlendLayers/11|BM_TwoLayerFloor|>= 0.7 (Difference; one thread)"
  "mathlib_bench|libs/mathlib/mathlib_bench|BM_BvhBuild/triangles:100000/threads:1/min_warmup_time:1.000|-|< 20 ms (BVH of 100k triangles on one thread: >= 5 M tris/s)"
  "mathlib_bench|libs/mathlib/mathlib_bench|BM_BvhBuild/triangles:1000000/threads:1/min_warmup_time:1.000|-|< 200 ms (BVH of 1M triangles on one thread: >= 5 M tris/s)"
  "core_bench|core/core_bench|BM_WriteDocumentCompressed|BM_RawZstdLevel3HugePages|>= 0.9 (save 4096² RGBA8, peer on huge pages as our sink; one thread)"
  "core_bench|core/core_bench|BM_WriteDocumentCompressed|BM_RawZstdLevel3|(peer on fresh 4 KiB pages: what the backing alone is worth; one thread)"
  "core_bench|core/core_bench|BM_ReadCompressedDocumentFromMemory|BM_RawZstdDecompressionHugePages|>= 0.9 (open it, peer on huge pages as our reader; one thread)"
  "core_bench|core/core_bench|BM_ReadCompressedDocumentFromMemory|BM_RawZstdDecompression|(peer on fresh 4 KiB pages; one thread)"
  "toolkit_bench|toolkit/toolkit_bench|BM_LayoutScreen|BM_LayoutScreenHarfBuzzIcu|>= 1 (one thread)"
  "toolkit_bench|toolkit/toolkit_bench|BM_LayoutScreen|BM_LayoutScreenHarfBuzzIcuScriptRuns|(peer itemises by script; one thread)"
  "toolkit_bench|toolkit/toolkit_bench|BM_RasteriseGlyphsOnly|BM_RasteriseGlyphsFreeType|>= 1 (one thread)"
  "toolkit_bench|toolkit/toolkit_bench|BM_RasteriseGlyphs|BM_RasteriseGlyphsFreeType|(with atlas packing; one thread)"
  "launcher_bench|launcher/launcher_bench|BM_StartupToFirstFrame/iterations:4|BM_BareWindowFirstFrame/iterations:4|>= 0.67 (repeat start to the first frame, at most 1.5x the bare window's; the program with its pool)"
  "launcher_bench|launcher/launcher_bench|BM_FirstStartToFirstFrame/iterations:3|BM_BareWindowFirstFrame/iterations:4|>= 0.4 (first start, fresh home, at most 2.5x the bare window's; the program with its pool)"
  "launcher_bench|launcher/launcher_bench|BM_PaintingFrame/iterations:40|BM_WholeViewFrame/iterations:40|>= 2.86 (a painting frame at most 0.35x a whole-view redraw; demo, 1920x1080; the program with its pool)"
  "launcher_bench|launcher/launcher_bench|BM_BareWindowFirstFrame/iterations:4|-|(the floor: bare window, same device, one cleared frame; ms)"
  "launcher_bench|launcher/launcher_bench|BM_ResidentMemoryAfterStartup/iterations:1|-|<= 400 MB resident after start-up (first start, 1920x1080, 15 s untouched)|resident_MB"
  "application_bench|application/application_bench|BM_OpenNoticesModal|BM_OpenNoticesModalWholeText|>= 10 (first frame of the opened notices: by page vs the whole text; one thread)"
  "paint_throughput_bench|core/paint_throughput_bench|BM_DabOurs/20/1|BM_DabLibMyPaint/20|>= 1 (dab r20, dithered 8-bit layer, one thread)"
  "paint_throughput_bench|core/paint_throughput_bench|BM_DabOurs/20/0|BM_DabLibMyPaint/20|>= 1 (dab r20, 8-bit without dithering, one thread)"
  "paint_throughput_bench|core/paint_throughput_bench|BM_DabOurs/20/1|BM_DabMemcpyFloor/20|>= 0.25 (dab r20 vs memcpy of its texels; both one thread)"
  "paint_throughput_bench|core/paint_throughput_bench|BM_DabOurs/100/1|BM_DabLibMyPaint/100|>= 1.5 (dab r100, dithered 8-bit layer, one thread)"
  "paint_throughput_bench|core/paint_throughput_bench|BM_DabOurs/100/0|BM_DabLibMyPaint/100|>= 1 (dab r100, 8-bit without dithering, one thread)"
  "paint_throughput_bench|core/paint_throughput_bench|BM_DabOurs/100/1|BM_DabMemcpyFloor/100|>= 0.25 (dab r100 vs memcpy of its texels; both one thread)"
  "paint_throughput_bench|core/paint_throughput_bench|BM_DabOurs/400/1|BM_DabLibMyPaint/400|>= 1.5 (dab r400, dithered 8-bit layer, one thread)"
  "paint_throughput_bench|core/paint_throughput_bench|BM_DabOurs/400/0|BM_DabLibMyPaint/400|>= 1 (dab r400, 8-bit without dithering, one thread)"
  "paint_throughput_bench|core/paint_throughput_bench|BM_DabOurs/400/1|BM_DabMemcpyFloor/400|>= 0.25 (dab r400 vs memcpy of its texels; both one thread)"
  "paint_throughput_bench|core/paint_throughput_bench|BM_DabCurved/20|BM_DabLibMyPaint/20|>= 1 (dab r20 on a curved sheet of 9,248 triangles, dithered 8-bit layer, one thread)"
  "paint_throughput_bench|core/paint_throughput_bench|BM_DabCurved/100|BM_DabLibMyPaint/100|>= 1.5 (dab r100 on the curved sheet of 9,248 triangles, one thread)"
  "paint_throughput_bench|core/paint_throughput_bench|BM_DabCurved/400|BM_DabLibMyPaint/400|>= 1.5 (dab r400 on the curved sheet of 9,248 triangles, one thread)"
  "paint_throughput_bench|core/paint_throughput_bench|BM_DabScan/20|BM_DabOurs/20/1|>= 0.5 (dab r20 on a curved sheet of 1,002,528 triangles at most 2x the plane's, one thread)"
  "paint_throughput_bench|core/paint_throughput_bench|BM_DabScan/100|BM_DabOurs/100/1|>= 0.5 (dab r100 on the 1M-triangle sheet at most 2x the plane's, one thread)"
  "paint_throughput_bench|core/paint_throughput_bench|BM_DabScan/400|BM_DabOurs/400/1|>= 0.5 (dab r400 on the 1M-triangle sheet at most 2x the plane's, one thread)"
  "paint_throughput_bench|core/paint_throughput_bench|BM_DabPool/400|BM_DabOurs/400/1|>= 3 (dab r400: four pool threads vs one)"
  "paint_throughput_bench|core/paint_throughput_bench|BM_ScreenBrushDab/0/0|BM_ScreenBrushDab/0/1|>= 4 (smudge r400: pool vs one thread)"
  "paint_throughput_bench|core/paint_throughput_bench|BM_ScreenBrushDab/1/0|BM_ScreenBrushDab/1/1|(smooth r400: pool vs one thread)"
  "paint_throughput_bench|core/paint_throughput_bench|BM_PaintBrushStrokeFrame/400/iterations:240|-|< 2000 us main thread per frame (r400 stroke, 4096²; the brush worker's pool not counted)"
  "fill_throughput_bench|core/fill_throughput_bench|BM_FillLayer/quads:1/threads:0|BM_FillLayer/quads:1/threads:1|>= 4 (fill 4096², one quad: pool vs one thread)"
  "fill_throughput_bench|core/fill_throughput_bench|BM_FillLayer/quads:64/threads:0|BM_FillLayer/quads:64/threads:1|>= 4 (fill 4096², 8192 triangles: pool vs one thread)"
  "paint_throughput_bench|core/paint_throughput_bench|BM_PaintBrushStrokeFrame/100/iterations:240|-|(r100 stroke, us per frame; main thread; the brush worker's pool not counted)"
  "$import|BM_SceneImportSurfaces/1000000|BM_AssimpSceneImportSurfaces/1000000|>= 2 (GLB 1M into paintable surfaces; both sides on their own threads)"
  "$import|BM_SceneImportProcess/0/100000|BM_AssimpSceneImportProcess/0/100000|>= 2 (OBJ 100k, whole process; a child process on its own threads)"
  "$import|BM_SceneImport/0/100000|BM_AssimpSceneImport/0/100000|>= 2 (OBJ 100k, in process; both sides on their own threads)"
  "$import|BM_SceneImportProcess/0/100000|BM_AssimpSceneImportProcess/0/100000|>= 1 (OBJ 100k, peak memory)|peak_MiB"
  "$import|BM_SceneImportProcess/0/1000000|BM_AssimpSceneImportProcess/0/1000000|>= 2 (OBJ 1M, whole process; a child process on its own threads)"
  "$import|BM_SceneImport/0/1000000|BM_AssimpSceneImport/0/1000000|>= 2 (OBJ 1M, in process; both sides on their own threads)"
  "$import|BM_SceneImportProcess/0/1000000|BM_AssimpSceneImportProcess/0/1000000|>= 1 (OBJ 1M, peak memory)|peak_MiB"
  "$import|BM_SceneImportProcess/1/100000|BM_AssimpSceneImportProcess/1/100000|>= 2 (binary STL 100k, whole process; a child process on its own threads)"
  "$import|BM_SceneImport/1/100000|BM_AssimpSceneImport/1/100000|>= 2 (binary STL 100k, in process; both sides on their own threads)"
  "$import|BM_SceneImportProcess/1/100000|BM_AssimpSceneImportProcess/1/100000|>= 1 (binary STL 100k, peak memory)|peak_MiB"
  "$import|BM_SceneImportProcess/1/1000000|BM_AssimpSceneImportProcess/1/1000000|>= 2 (binary STL 1M, whole process; a child process on its own threads)"
  "$import|BM_SceneImport/1/1000000|BM_AssimpSceneImport/1/1000000|>= 2 (binary STL 1M, in process; both sides on their own threads)"
  "$import|BM_SceneImportProcess/1/1000000|BM_AssimpSceneImportProcess/1/1000000|>= 1 (binary STL 1M, peak memory)|peak_MiB"
  "$import|BM_SceneImportProcess/2/100000|BM_AssimpSceneImportProcess/2/100000|>= 2 (ASCII STL 100k, whole process; a child process on its own threads)"
  "$import|BM_SceneImport/2/100000|BM_AssimpSceneImport/2/100000|>= 2 (ASCII STL 100k, in process; both sides on their own threads)"
  "$import|BM_SceneImportProcess/2/100000|BM_AssimpSceneImportProcess/2/100000|>= 1 (ASCII STL 100k, peak memory)|peak_MiB"
  "$import|BM_SceneImportProcess/2/1000000|BM_AssimpSceneImportProcess/2/1000000|>= 2 (ASCII STL 1M, whole process; a child process on its own threads)"
  "$import|BM_SceneImport/2/1000000|BM_AssimpSceneImport/2/1000000|>= 2 (ASCII STL 1M, in process; both sides on their own threads)"
  "$import|BM_SceneImportProcess/2/1000000|BM_AssimpSceneImportProcess/2/1000000|>= 1 (ASCII STL 1M, peak memory)|peak_MiB"
  "$import|BM_SceneImportProcess/3/100000|BM_AssimpSceneImportProcess/3/100000|>= 2 (GLB 100k, whole process; a child process on its own threads)"
  "$import|BM_SceneImport/3/100000|BM_AssimpSceneImport/3/100000|>= 2 (GLB 100k, in process; both sides on their own threads)"
  "$import|BM_SceneImportProcess/3/100000|BM_AssimpSceneImportProcess/3/100000|>= 1 (GLB 100k, peak memory)|peak_MiB"
  "$import|BM_SceneImportProcess/3/1000000|BM_AssimpSceneImportProcess/3/1000000|>= 2 (GLB 1M, whole process; a child process on its own threads)"
  "$import|BM_SceneImport/3/1000000|BM_AssimpSceneImport/3/1000000|>= 2 (GLB 1M, in process; both sides on their own threads)"
  "$import|BM_SceneImportProcess/3/1000000|BM_AssimpSceneImportProcess/3/1000000|>= 1 (GLB 1M, peak memory)|peak_MiB"
  "$import|BM_SceneImportProcess/4/100000|BM_AssimpSceneImportProcess/4/100000|>= 2 (binary FBX 100k, whole process; a child process on its own threads)"
  "$import|BM_SceneImport/4/100000|BM_AssimpSceneImport/4/100000|>= 2 (binary FBX 100k, in process; both sides on their own threads)"
  "$import|BM_SceneImportProcess/4/100000|BM_AssimpSceneImportProcess/4/100000|>= 1 (binary FBX 100k, peak memory)|peak_MiB"
  "$import|BM_SceneImportProcess/4/1000000|BM_AssimpSceneImportProcess/4/1000000|>= 2 (binary FBX 1M, whole process; a child process on its own threads)"
  "$import|BM_SceneImport/4/1000000|BM_AssimpSceneImport/4/1000000|>= 2 (binary FBX 1M, in process; both sides on their own threads)"
  "$import|BM_SceneImportProcess/4/1000000|BM_AssimpSceneImportProcess/4/1000000|>= 1 (binary FBX 1M, peak memory)|peak_MiB"
  "$import|BM_TexturedGltfImport/5/20000|BM_AssimpStbTexturedGltfImport/5/20000|>= 1.5 (GLB, five 2048² JPEG maps, one progressive, fifteen 512² PNG, in process; both sides on their own threads)"
  "$import|BM_TexturedGltfImportProcess/5/20000|BM_AssimpStbTexturedGltfImportProcess/5/20000|>= 1.5 (the same, whole process; a child process on its own threads)"
  "$import|BM_TexturedGltfImportSurfaces|BM_AssimpStbTexturedGltfImport/5/20000|(the same into paintable surfaces, 2048² canvases made, in process; both sides on their own threads)"
  "$import|BM_TexturedGltfImportProcess/5/20000|BM_AssimpStbTexturedGltfImportProcess/5/20000|>= 0.67 (the same, peak memory at most 1.5x the peer's)|peak_MiB"
  "$import|BM_TexturedGltfImportProcess/5/20000|BM_TexturedGltfPixelsAndGeometry|>= 0.67 (its peak memory against its 8-bit pixels and geometry)|peak_MiB"
)

# ORVEL_BENCH_ONLY (a substring of the program path) keeps only that program's rows.
if [[ -n "${ORVEL_BENCH_ONLY:-}" ]]; then
  kept=()
  for c in "${comparisons[@]}"; do [[ "$c" == *"$ORVEL_BENCH_ONLY"* ]] && kept+=("$c"); done
  comparisons=("${kept[@]}")
fi

targets=()
for c in "${comparisons[@]}"; do
  t="${c%%|*}"
  [[ " ${targets[*]-} " == *" $t "* ]] || targets+=("$t")
done
cmake --build "$build" --parallel "$ORVEL_JOBS" --target "${targets[@]}"

reps="${ORVEL_BENCH_REPETITIONS:-3}"
results="$(mktemp -d)"
trap 'rm -rf "$results"' EXIT
# One run per program over all of its benchmarks in the table.
declare -A filters
for c in "${comparisons[@]}"; do
  IFS='|' read -r _ program ours peer _ <<<"$c"
  filters[$program]+="${filters[$program]:+|}^${ours}(/process_time)?(/real_time|/manual_time)?\$"
  [[ "$peer" == - ]] || filters[$program]+="|^${peer}(/process_time)?(/real_time|/manual_time)?\$"
done
for program in "${!filters[@]}"; do
  echo "bench: $program" >&2
  # The JSON goes to its own file: some programs print what they import on standard output.
  "$build/$program" --benchmark_filter="${filters[$program]}" --benchmark_repetitions="$reps" \
    --benchmark_report_aggregates_only=true --benchmark_out_format=json \
    --benchmark_out="$results/$(echo "$program" | tr / _).json" >/dev/null
done

python3 - "$results" "${comparisons[@]}" <<'PY'
import json, sys, os
folder, rows = sys.argv[1], sys.argv[2:]
times = {}
for name in os.listdir(folder):
    with open(os.path.join(folder, name)) as f:
        data = json.load(f)
    for b in data.get("benchmarks", []):
        key = (name, b["run_name"].removesuffix("/real_time").removesuffix("/manual_time").removesuffix("/process_time"))
        # The median where there are repetitions, else the single run.
        if b.get("aggregate_name") == "median" or (b.get("run_type") == "iteration" and key not in times):
            # A benchmark that measures its process's CPU time is compared by it, else by wall time.
            cpu = "/process_time" in b["run_name"] and "/real_time" not in b["run_name"]
            times[key] = b["cpu_time"] if cpu else b["real_time"]
            times[key + ("measure",)] = "CPU, all threads" if cpu else "wall"
            for counter in ("peak_MiB", "resident_MB"):
                if counter in b:
                    times[key + (counter,)] = b[counter]
print(f"{'comparison':84} {'times':>16} {'ours':>10} {'peer':>10} {'ratio':>7}  goal")
for row in rows:
    _, program, ours, peer, goal, *counter = row.split("|")
    key = program.replace("/", "_") + ".json"
    a, b = times.get((key, ours, *counter)), times.get((key, peer, *counter))
    measure = counter[0] if counter else times.get((key, ours, "measure"), "")
    if peer == "-":
        print(f"{ours:84} {measure:>16} {a:10.3f} {'-':>10} {'-':>7}  {goal}" if a is not None else f"{ours:84} {'missing':>16}")
        continue
    label = f"{ours} vs {peer}" + (f" ({counter[0]})" if counter else "")
    if a is None or b is None:
        print(f"{label:84} {'missing':>16}")
        continue
    print(f"{label:84} {measure:>16} {a:10.3f} {b:10.3f} {b / a:7.2f}  {goal}")
PY
