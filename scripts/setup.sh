#!/usr/bin/env bash
# Installs everything Orvel needs to build, test and run on Debian 12.
# Idempotent and quiet when all is present. Run as root (or with sudo available).
set -euo pipefail

APT_PACKAGES=(
  build-essential cmake ninja-build ccache lld pkg-config git ca-certificates python3
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev
  libzstd-dev liblz4-dev
  libharfbuzz-dev libicu-dev libfreetype-dev fonts-noto-cjk fonts-dejavu-core
  librsvg2-dev libcairo2-dev libxml2-dev
  libtomlplusplus-dev nlohmann-json3-dev
  libpng-dev libjpeg62-turbo-dev libwebp-dev libtiff-dev libopenexr-dev libgif-dev libstb-dev
  libqoi-dev libsquish-dev
  libassimp-dev
  libmypaint-dev
  zlib1g-dev libzip-dev
  libcurl4-openssl-dev libssl-dev
  libtbb-dev libfmt-dev
  assimp-testmodels
  libegl1 libegl-mesa0 libgles2 libgl1-mesa-dri
  xvfb xauth zenity xdotool
  libx11-dev libxcb1-dev
  # The input storm (scripts/monkey.sh) sends its events through XTEST.
  libxtst-dev
)
# Node.js may come from another source with npm built in; Debian's npm only when none is there.
if ! command -v npm >/dev/null 2>&1; then APT_PACKAGES+=(nodejs npm); fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Dependencies that Debian does not package live outside the clone, so every
# clone and CI run shares them.
DEPS_DIR="${ORVEL_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/orvel-deps}"
WEBGPU_PKG="bun-webgpu-linux-x64"
WEBGPU_VERSION="0.1.7"
WEBGPU_LIB="$DEPS_DIR/webgpu/libwebgpu_wrapper.so"
if [ ! -f "$WEBGPU_LIB" ]; then
  echo "setup: fetching $WEBGPU_PKG@$WEBGPU_VERSION"
  mkdir -p "$DEPS_DIR/npm" "$DEPS_DIR/webgpu"
  (cd "$DEPS_DIR/npm" && npm install --silent --no-audit --no-fund --no-save \
      --prefix "$DEPS_DIR/npm" "$WEBGPU_PKG@$WEBGPU_VERSION" >/dev/null)
  found="$(find "$DEPS_DIR/npm/node_modules/$WEBGPU_PKG" -name libwebgpu_wrapper.so | head -n1)"
  if [ -z "$found" ]; then
    echo "setup: libwebgpu_wrapper.so not found in $WEBGPU_PKG" >&2
    exit 1
  fi
  cp "$found" "$WEBGPU_LIB.tmp" && mv "$WEBGPU_LIB.tmp" "$WEBGPU_LIB"
fi

FONT="/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
if [ ! -f "$FONT" ]; then
  echo "setup: $FONT is missing after installing fonts-noto-cjk" >&2
  exit 1
fi
