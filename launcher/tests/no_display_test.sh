#!/usr/bin/env bash
# Without any display the program must say why it cannot start, fail, and not hang.
set -u
orvel="$1"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 30 "$orvel" >"$out" 2>&1
status=$?
if [ "$status" -eq 124 ]; then echo "orvel hung without a display"; exit 1; fi
if [ "$status" -eq 0 ]; then echo "orvel reported success without a display"; cat "$out"; exit 1; fi
if ! grep -q '^Failed to initialize SDL3 platform: .' "$out"; then
  echo "missing failure line:"; cat "$out"; exit 1
fi
if grep -q 'SDL3Application quit' "$out"; then echo "quit printed without a platform"; exit 1; fi
echo "ok: $(cat "$out")"
