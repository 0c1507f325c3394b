# Shared build environment for the scripts: ccache outside the clone, keyed on paths
# relative to the clone so that every clone of the project reuses the same objects.
root="${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
export ORVEL_DEPS_DIR="${ORVEL_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/orvel-deps}"
ORVEL_JOBS="${ORVEL_JOBS:-$(nproc)}"
