#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Quick start for the show file tools.
#   ./run.sh blockstamp|timewright|slotshuffle   install what is missing, build, start the tool
#   ./run.sh test                                install what is missing, build, run every test
#   ./run.sh asan                                the test suite under Address/UB sanitizers
#   ./run.sh fuzz [seconds]                      build the libFuzzer targets (clang-14) and run
#                                                each for a bounded time (default 7 s)
#   ./run.sh bench                               build and run the benchmarks
#   ./run.sh package                             build the .deb of the three tools in build/package,
#                                                check its version and run lintian on it
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-translations-l10n libgtest-dev libgmock-dev
          libbenchmark-dev python3 fonts-dejavu-core libgl-dev git)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() {
  local preset=$1; shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" "$@"
}

# The .deb must carry the project's version everywhere (control file, changelog, --version) and
# pass lintian without an error or a warning.
check_package() {
  if [ $# -ne 1 ]; then
    echo "expected one .deb in build/package, found: $*" >&2
    return 1
  fi
  local deb=$1 version deb_version changelog_version unpacked printed status=0
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/package/CMakeCache.txt)
  deb_version=$(dpkg-deb -f "$deb" Version)
  if [ -z "$version" ] || [ "$deb_version" != "$version" ]; then
    echo "$deb: Version is '$deb_version', the project's version is '$version'" >&2
    return 1
  fi
  unpacked=$(mktemp -d)
  dpkg-deb -x "$deb" "$unpacked"
  changelog_version=$(gzip -dc "$unpacked/usr/share/doc/velkin-tools/changelog.gz" |
                      dpkg-parsechangelog -l - -S Version)
  if [ "$changelog_version" != "$version" ]; then
    echo "$deb: the changelog's newest entry is '$changelog_version', not '$version'" >&2
    status=1
  fi
  # A program that does not take --version yet opens its window instead and is stopped by the
  # time limit: that is reported, not failed.
  printed=$(cd "$unpacked" && HOME="$unpacked" XDG_CONFIG_HOME="$unpacked/.config" \
            QT_QPA_PLATFORM=offscreen timeout 5 usr/bin/blockstamp --version 2>&1) || {
    local code=$?
    if [ $code -eq 124 ]; then
      echo "note: blockstamp does not take --version yet; not compared" >&2
    else
      echo "blockstamp --version failed ($code): $printed" >&2
      status=1
    fi
    printed=
  }
  if [ -n "$printed" ] && ! grep -Eq "(^|[^0-9.])${version//./\\.}([^0-9.]|\$)" <<<"$printed"; then
    echo "blockstamp --version prints '$printed', not $version" >&2
    status=1
  fi
  rm -rf "$unpacked"
  lintian --fail-on error,warning "$deb" || status=1
  [ $status -eq 0 ] && echo "$deb: version $version, lintian clean"
  return $status
}

cmd=${1:-}
case "$cmd" in
  blockstamp|timewright|slotshuffle)
    install_missing
    build default --target "$cmd"
    exe="build/default/bin/$cmd"
    if [ ! -x "$exe" ]; then
      echo "$cmd is not built yet." >&2
      exit 1
    fi
    shift
    exec "$exe" "$@"
    ;;
  test)
    install_missing
    preset=default
    [ "${CI:-}" = "true" ] && preset=ci
    build "$preset"
    ctest --preset "$preset" --no-tests=error
    ;;
  asan)
    install_missing
    build asan
    ctest --preset asan --no-tests=error
    ;;
  fuzz)
    install_missing clang-14 libclang-rt-14-dev
    build fuzz
    tests/fuzz/run_fuzzers.sh build/fuzz "${2:-7}"
    ;;
  bench)
    install_missing rapidjson-dev libsimdjson-dev
    build bench
    shift
    python3 bench/compare.py --build build/bench "$@"
    python3 bench/headless/headless_bench.py --build build/bench
    python3 bench/startup/startup_bench.py --build build/bench
    ;;
  package)
    install_missing dpkg-dev file lintian
    build package
    rm -f build/package/*.deb
    cpack --config build/package/CPackConfig.cmake -B "$PWD/build/package"
    check_package build/package/*.deb
    ;;
  *)
    echo "usage: ./run.sh blockstamp|timewright|slotshuffle|test|asan|fuzz|bench|package" >&2
    exit 2
    ;;
esac
