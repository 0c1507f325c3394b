#!/bin/bash
# The built-in asset generator writes the same bytes on every run.
set -euo pipefail
generator="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$generator" "$work/first"
"$generator" "$work/second"
diff -r "$work/first" "$work/second"
for file in demo/mesh.glb demo/normal_map.jpg demo/color.webp builtin/HDRI/machine_shop_01_1k.exr; do
  test -s "$work/first/$file" || { echo "missing $file"; exit 1; }
done
for kind in Alpha Decal HDRI Stencil; do
  test -n "$(ls -A "$work/first/builtin/$kind")" || { echo "no $kind files"; exit 1; }
done
