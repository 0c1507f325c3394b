#!/usr/bin/env bash
# Builds the installed oneTBB again from Debian's source, instrumented for ThreadSanitizer, and
# prints the folder of its CMake package (for -DTBB_DIR). Kept outside the clone beside the
# other dependencies; a second call only prints the folder.
#
# The packaged library is not instrumented, so the checker sees neither a task's hand-off to a
# pool thread nor the join: every task body then "races" with the code that spawned it, and
# suppressing that hides every real race in a task as well. Built instrumented, the pool's own
# synchronisation is seen and nothing needs suppressing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/env.sh"

source_name="$(dpkg-query -W -f='${source:Package}' libtbb-dev)"
version="$(dpkg-query -W -f='${Version}' libtbb-dev)"
prefix="$ORVEL_DEPS_DIR/tbb-tsan/$version"
package="$prefix/lib/cmake/TBB"
if [ -f "$package/TBBConfig.cmake" ]; then
  echo "$package"
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Source lists of our own: the machine's apt configuration is left as it is.
mkdir -p "$work/lists/partial" "$work/src"
cat >"$work/sources.list" <<'EOF'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian-security bookworm-security main
EOF
apt_opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
          -o "Dir::State::Lists=$work/lists" -o APT::Sandbox::User=root)
echo "tbb-tsan: building $source_name $version with -fsanitize=thread" >&2
apt-get "${apt_opts[@]}" -qq update >&2
# The installed version when the archive still has it, else the release's newest: either way
# the tree builds against this library's own headers.
(cd "$work/src" && { apt-get "${apt_opts[@]}" -qq source --download-only "$source_name=$version" >&2 ||
                     apt-get "${apt_opts[@]}" -qq source --download-only "$source_name" >&2; })
# apt checked the files against the archive's signed index; dpkg-source only finds no keyring.
dpkg-source -x "$work"/src/*.dsc "$work/tbb" >/dev/null 2>&1
cmake -S "$work/tbb" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-g1 \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DTBB_SANITIZE=thread -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF \
  -DTBBMALLOC_BUILD=OFF -DTBB_DISABLE_HWLOC_AUTOMATIC_SEARCH=ON -DTBB_STRICT=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix.tmp" >/dev/null
cmake --build "$work/build" --parallel "$ORVEL_JOBS" >/dev/null
rm -rf "$prefix.tmp"
cmake --install "$work/build" >/dev/null
# The package's paths are relative to itself, so the finished tree can move into place.
rm -rf "$prefix"
mv "$prefix.tmp" "$prefix"
echo "$package"
